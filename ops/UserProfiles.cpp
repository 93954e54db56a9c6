#include "ops/Profiles.h"

#include "ops/Places.h"
#include "platform/FileNames.h"
#include "platform/FileWalk.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"
#include "platform/UserPath.h"
#include "platform/RegistryKeys.h"
#include "platform/WindowsView.h"

#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace u_Define {

const char* const PROFILE_LIST_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

namespace {

// A person's account: of the machine or its domain, or of Microsoft Entra ID.
constexpr char kLocalAccount[] = "S-1-5-21-";
constexpr char kEntraAccount[] = "S-1-12-1-";
// LocalSystem, LocalService, NetworkService: the system's, with profiles of their own.
constexpr const char* kSystemAccounts[] = {"S-1-5-18", "S-1-5-19", "S-1-5-20"};
constexpr char kSystemAccount[] = ": a system account, no person's profile";
constexpr char kSetAside[] = ": a profile Windows set aside, not in use";
constexpr char kNoPerson[] = ": no person's account";
constexpr char kNoSid[] = ": not an account's SID";
constexpr char kListUnreadable[] = "the list of profiles cannot be read: no user's places or trust are looked at";
constexpr char kNoProfileFolder[] = "no profile folder: the user's places and trust are not looked at";
constexpr char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kUsersRoot[] = "HKEY_USERS\\";
constexpr char kValueSeparator[] = " : ";
constexpr wchar_t kHiveFile[] = L"NTUSER.DAT";
constexpr wchar_t kMandatoryHiveFile[] = L"NTUSER.MAN";
constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
constexpr wchar_t kDesktopValue[] = L"Desktop";
constexpr wchar_t kProgramsValue[] = L"Programs";
constexpr char kProfileFolderVariable[] =
    "names a variable other than %SystemDrive% and %SystemRoot%: the user's places and trust are not looked at";
// A user's shell folder value that is not looked at, and why.
constexpr char kFolderValueVariable[] = "names a variable other than %USERPROFILE%: not looked at";
constexpr char kFolderValueNotText[] = "not text: the shell takes no folder from it, and it is not looked at";
constexpr char kFolderValueEmpty[] = "empty: the shell takes no folder from it, and it is not looked at";
constexpr char kFolderValueUnread[] = "cannot be read: not looked at";

// The system writes the list of profiles in its own view of the registry. A 32-bit program on 64-bit
// Windows asks for it: its own view is reached, one name at a time, through the keys the 32-bit view
// shares with it, and Wine makes those links, which the opener does not follow.
REGSAM SystemView() {
    return platform::IsWindows64() ? KEY_WOW64_64KEY : 0;
}

TTraceOutcome Remains(const std::string& trace, DWORD error, const std::string& reason) {
    return {trace, TTraceState::Remains, error, reason};
}

// A text value as stored, REG_SZ or REG_EXPAND_SZ alike, not expanded: ERROR_SUCCESS; ERROR_INVALID_DATATYPE
// for a value that is not text; otherwise the error that keeps it from being read (ERROR_FILE_NOT_FOUND:
// there is none). UTF-16 from the registry on: a user's folders may hold any character.
LONG ReadText(HKEY key, const wchar_t* name, std::wstring& text) {
    DWORD type = 0, size = 0;
    if (const LONG queried = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size); queried != ERROR_SUCCESS)
        return queried;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATATYPE;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (const LONG read = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
        read != ERROR_SUCCESS)
        return read;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATATYPE;
    text = data.substr(0, std::min<std::size_t>(data.find(L'\0'), size / sizeof(wchar_t)));
    return ERROR_SUCCESS;
}

// A path whose start names a drive or a network share: anything else would be taken relative to the
// current folder.
bool IsFullPath(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.rfind(L"\\\\", 0) == 0;
}

std::wstring WithBackslash(std::wstring path) {
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path;
}

bool IsVariable(const std::wstring& name, const std::wstring& variable) {
    if (name.size() != variable.size())
        return false;
    const auto upper = [](wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; };
    for (std::size_t i = 0; i < name.size(); ++i)
        if (upper(name[i]) != upper(variable[i]))
            return false;
    return true;
}

// The system writes ProfileImagePath with its own variables (%SystemDrive%\Users\...). Expanded by
// ExpandEnvironmentStrings they would be this process's, which whoever started it shapes, and an
// administrator's HKEY_CURRENT_USER\Environment among them: here %SystemRoot% is the system's Windows
// folder (GetSystemWindowsDirectoryW) and %SystemDrive% its drive, in any case, and nothing else is
// expanded. False for any other variable, or a "%" that opens none.
bool ExpandWithSystemValues(const std::wstring& text, std::wstring& expanded) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(buffer, MAX_PATH + 1);
    const std::wstring root =
        length == 0 || length > MAX_PATH ? std::wstring() : platform::WithoutTrailingBackslashes(buffer);
    const bool onADrive = root.size() >= 3 && root[1] == L':' && root[2] == L'\\';
    expanded.clear();
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != L'%') {
            expanded += text[at++];
            continue;
        }
        const std::size_t end = text.find(L'%', at + 1);
        if (end == std::wstring::npos)
            return false;
        const std::wstring name = text.substr(at + 1, end - at - 1);
        if (IsVariable(name, L"SystemRoot") && onADrive)
            expanded += root;
        else if (IsVariable(name, L"SystemDrive") && onADrive)
            expanded += root.substr(0, 2);
        else
            return false;
        at = end + 1;
    }
    return true;
}

// The profile folder an entry of the list names, made whole with the system's own values and without
// a trailing backslash; L"" when there is none to take, and why.
std::wstring ListedProfileFolder(HKEY entry, std::string& why) {
    std::wstring text, folder;
    if (ReadText(entry, kProfileFolderValue, text) != ERROR_SUCCESS || text.empty()) {
        why = kNoProfileFolder;
        return {};
    }
    if (!ExpandWithSystemValues(text, folder)) {
        why = kProfileFolderVariable;
        return {};
    }
    if (!IsFullPath(folder)) {
        why = kNoProfileFolder;
        return {};
    }
    return platform::WithoutTrailingBackslashes(folder);
}

// A shell folder as the shell finds it for a user (Known Folders): the value of its name under "User
// Shell Folders" in the user's hive; without one, its default below its parent folder, or below the
// profile folder for one without a parent.
struct TShellFolder {
    const wchar_t* Value;
    const wchar_t* Parent; // nullptr: the profile folder
    const wchar_t* Below;
};
constexpr TShellFolder kShellFolders[] = {
    {L"Desktop", nullptr, L"Desktop"},
    {L"AppData", nullptr, L"AppData\\Roaming"},
    {L"Start Menu", L"AppData", L"Microsoft\\Windows\\Start Menu"},
    {L"Programs", L"Start Menu", L"Programs"},
};

// %USERPROFILE% is the profile's own folder: expanded by the system it would be the folder of the
// account this program runs as (SYSTEM's, under a deployment system). Any other variable would be
// expanded for this process too, not for the user, and such a folder is not looked at; nor one whose
// value is empty or no text, which the shell would not take either. A value that is not there is the
// shell's default. The folder is taken as text: what the user wrote there is asked of the file system
// only by the walk from inside their profile folder, or as the user (ProfilePlace). Asking it here, as
// this program, would make SYSTEM connect to whatever server the user named, with the computer's
// account. L"" when not looked at: failure then names the value, with why.
std::wstring UserFolder(HKEY shellFolders, const wchar_t* name, const std::wstring& profileFolder,
                        const std::string& valuesKey, TTraceOutcome& failure) {
    const TShellFolder* known = nullptr;
    for (const TShellFolder& folder : kShellFolders)
        if (std::wstring(folder.Value) == name)
            known = &folder;
    std::wstring text;
    const LONG read = ReadText(shellFolders, name, text);
    if (read == ERROR_FILE_NOT_FOUND && known != nullptr) {
        const std::wstring parent = known->Parent == nullptr
                                        ? WithBackslash(profileFolder)
                                        : UserFolder(shellFolders, known->Parent, profileFolder, valuesKey, failure);
        return parent.empty() ? std::wstring() : WithBackslash(parent + known->Below);
    }
    const std::string trace = valuesKey + kValueSeparator + platform::KoreanShownFromWide(name);
    if (read != ERROR_SUCCESS) {
        failure = read == ERROR_INVALID_DATATYPE ? Remains(trace, 0, kFolderValueNotText)
                                                 : Remains(trace, static_cast<DWORD>(read), kFolderValueUnread);
        return {};
    }
    if (text.empty()) {
        failure = Remains(trace, 0, kFolderValueEmpty);
        return {};
    }
    const std::wstring replaced = platform::WithProfileFolder(text, profileFolder);
    if (replaced.find(L'%') != std::wstring::npos) {
        failure = Remains(trace, 0, kFolderValueVariable);
        return {};
    }
    return WithBackslash(replaced);
}

// Why an entry of the list is not taken, for the log; "" for a person's account, which is.
std::string WhyNotTaken(const std::string& name) {
    for (const char* prefix : {kLocalAccount, kEntraAccount}) {
        if (name.rfind(prefix, 0) != 0)
            continue;
        // Entries such as "S-1-5-21-...-1001.bak", left by a profile the system could not load, are no SID.
        PSID sid = nullptr;
        if (!::ConvertStringSidToSidA(name.c_str(), &sid))
            return name.size() > 4 && name.compare(name.size() - 4, 4, ".bak") == 0 ? kSetAside : kNoSid;
        ::LocalFree(sid);
        return {};
    }
    for (const char* system : kSystemAccounts)
        if (name == system)
            return kSystemAccount;
    return kNoPerson;
}

// The profile's hive file as its folder lists it, reached by the walker from the profile folder: the
// user owns that folder and may put a link, a folder or a second name of another file where the hive
// file belongs. Only a plain file with this one name is loaded, by the name the walker proved; the file
// stays open meanwhile.
struct THiveFile {
    std::wstring Path;      // the hive file to load; L"" when there is none to load
    bool Mandatory = false; // only NTUSER.MAN
    TTraceOutcome Failure;  // Remains when neither
    platform::FileHandle Held;
    std::unique_ptr<platform::FolderChain> Walk; // to the profile folder, held with the file
};

THiveFile FindHiveFile(const std::wstring& profileFolder) {
    THiveFile hive;
    const std::wstring hiveFile = profileFolder + L"\\" + kHiveFile;
    hive.Walk = std::make_unique<platform::FolderChain>(platform::Reach(profileFolder, profileFolder));
    const platform::FolderChain& walk = *hive.Walk;
    if (!walk.Step()) {
        hive.Failure =
            Remains(platform::KoreanShownFromWide(hiveFile), walk.Step().error, ReasonText(TReason::HiveNotLoaded));
        return hive;
    }
    const platform::WalkedFolder& folder = walk.Target();
    platform::ListedEntry entry;
    const platform::WalkStep found = folder.Find(kHiveFile, entry);
    if (found.result == platform::WalkResult::Missing) {
        // A mandatory profile: the system loads it read-only and never saves it back, and an
        // administrator made it so on purpose. It is not changed here either.
        platform::ListedEntry mandatory;
        if (folder.Find(kMandatoryHiveFile, mandatory) && !mandatory.IsFolder()) {
            hive.Mandatory = true;
            hive.Failure = Remains(platform::KoreanShownFromWide(profileFolder + L"\\" + kMandatoryHiveFile), 0,
                                   ReasonText(TReason::MandatoryProfile));
            return hive;
        }
        hive.Failure =
            Remains(platform::KoreanShownFromWide(hiveFile), found.error, ReasonText(TReason::HiveNotLoaded));
        return hive;
    }
    if (!found) {
        hive.Failure =
            Remains(platform::KoreanShownFromWide(hiveFile), found.error, ReasonText(TReason::HiveNotLoaded));
        return hive;
    }
    const platform::WalkStep opened = entry.IsFolder() ? platform::WalkStep{platform::WalkResult::Changed, 0}
                                                       : folder.OpenFile(entry, FILE_READ_ATTRIBUTES, hive.Held);
    if (!opened || platform::NameCount(hive.Held.get()) != 1) {
        const bool failed = opened.result == platform::WalkResult::Failed;
        hive.Failure = Remains(platform::KoreanShownFromWide(hiveFile), failed ? opened.error : 0,
                               failed ? ReasonText(TReason::HiveNotLoaded) : ReasonText(TReason::HiveNotPlain));
        hive.Held.reset();
        return hive;
    }
    hive.Path = folder.PathOf(entry);
    return hive;
}

// RegLoadKeyW takes the hive file by its path, and the profile folder is its user's: between the proof
// and the load the name may have been given another file. Once loaded, the name in the folder proven
// before (by its handle) must still lead to the file held open since the proof, by volume and file ID,
// with its one name. A swap and a swap back inside that moment are not seen here.
bool StillTheProvenFile(const THiveFile& hive) {
    if (!hive.Walk || !hive.Walk->Step() || !hive.Held)
        return false;
    const platform::WalkedFolder& folder = hive.Walk->Target();
    platform::ListedEntry entry;
    platform::FileHandle again;
    BY_HANDLE_FILE_INFORMATION held = {}, now = {};
    return folder.Find(kHiveFile, entry) && !entry.IsFolder() && folder.OpenFile(entry, FILE_READ_ATTRIBUTES, again) &&
           ::GetFileInformationByHandle(hive.Held.get(), &held) && ::GetFileInformationByHandle(again.get(), &now) &&
           held.dwVolumeSerialNumber == now.dwVolumeSerialNumber && held.nFileIndexHigh == now.nFileIndexHigh &&
           held.nFileIndexLow == now.nFileIndexLow && platform::NameCount(again.get()) == 1;
}

} // namespace

std::wstring ProfileFolderOf(const std::string& sid) {
    platform::RegistryKey entry;
    if (sid.empty() ||
        !platform::OpenKeyPath(HKEY_LOCAL_MACHINE, platform::WideFromKorean(std::string(PROFILE_LIST_KEY) + "\\" + sid),
                               KEY_READ | SystemView(), platform::KeyCreation::Never, entry))
        return {};
    std::string why;
    return ListedProfileFolder(entry.get(), why);
}

std::wstring ShellFolderInHive(HKEY userRoot, std::uint32_t csidl, const std::wstring& profileFolder) {
    const wchar_t* value =
        csidl == CSIDL_DESKTOPDIRECTORY ? kDesktopValue : (csidl == CSIDL_PROGRAMS ? kProgramsValue : nullptr);
    platform::RegistryKey shellFolders;
    // The user writes their hive: a link on the way is not followed.
    if (value == nullptr || profileFolder.empty() ||
        !platform::OpenKeyPath(userRoot, kShellFoldersKey, KEY_READ, platform::KeyCreation::Never, shellFolders))
        return {};
    TTraceOutcome failure;
    return UserFolder(shellFolders.get(), value, profileFolder, {}, failure);
}

TAllUserProfiles::TAllUserProfiles() : TAllUserProfiles(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY) {}

TAllUserProfiles::TAllUserProfiles(HKEY listRoot, const std::string& listKey, platform::HiveUnloader unload,
                                   platform::HiveLoader load)
    : sessions_(platform::LoggedOnUsers()), unload_(unload), load_(load) {
    platform::RegistryKey list;
    const platform::WalkStep opened = platform::OpenKeyPath(
        listRoot, platform::WideFromKorean(listKey), KEY_READ | SystemView(), platform::KeyCreation::Never, list);
    if (!opened) {
        notReached_.push_back(Remains(kMachineRoot + listKey, opened.error, kListUnreadable));
        return;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        const LONG result = ::RegEnumKeyExA(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS)
            continue;
        if (const std::string why = WhyNotTaken(name); !why.empty()) {
            notTaken_.push_back(name + why);
            continue;
        }
        platform::RegistryKey entry;
        std::string why = kNoProfileFolder;
        const std::wstring folder = platform::OpenKeyPath(list.get(), platform::WideFromKorean(name),
                                                          KEY_READ | SystemView(), platform::KeyCreation::Never, entry)
                                        ? ListedProfileFolder(entry.get(), why)
                                        : std::wstring();
        if (folder.empty()) {
            notReached_.push_back(
                Remains(kMachineRoot + listKey + "\\" + name + kValueSeparator + "ProfileImagePath", 0, why));
            continue;
        }
        entries_.push_back({name, folder});
    }
}

TOpenedProfile TAllUserProfiles::Open(const TProfileEntry& entry) const {
    TOpenedProfile opened;
    const std::string& sid = entry.Sid;
    THiveFile hive = FindHiveFile(entry.ProfileFolder);
    if (hive.Mandatory) {
        opened.failure_ = hive.Failure;
        return opened;
    }
    // A user who is logged on has their hive loaded by the system: the file is in use then, and the
    // loaded hive is the one that counts.
    HKEY root = nullptr;
    if (::RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_READ, opened.loggedOn_.put()) == ERROR_SUCCESS) {
        root = opened.loggedOn_.get();
    } else {
        if (hive.Path.empty()) {
            opened.failure_ = hive.Failure;
            return opened;
        }
        DWORD error = 0;
        opened.loaded_ = load_(LOADED_HIVE_PREFIX + sid, hive.Path, &error, unload_);
        if (!opened.loaded_) {
            opened.failure_ =
                Remains(platform::KoreanShownFromWide(hive.Path), error, ReasonText(TReason::HiveNotLoaded));
            return opened;
        }
        // Not the file proven: unloaded again by Close, which names it if it stays.
        if (!StillTheProvenFile(hive)) {
            opened.failure_ = Remains(platform::KoreanShownFromWide(hive.Path), 0, ReasonText(TReason::HiveSwapped));
            return opened;
        }
        root = opened.loaded_.get();
    }
    hive.Held.reset();
    hive.Walk.reset();
    const std::string usersRoot = std::string(kUsersRoot) + sid + "\\";
    platform::RegistryKey shellFolders;
    // The user writes their hive: a link on the way is not followed, and the folders stay unread.
    const platform::WalkStep read =
        platform::OpenKeyPath(root, kShellFoldersKey, KEY_READ, platform::KeyCreation::Never, shellFolders);
    if (!read) {
        opened.failure_ = Remains(usersRoot + platform::KoreanShownFromWide(kShellFoldersKey), read.error,
                                  ReasonText(TReason::FoldersUnread));
        return opened;
    }
    TUserProfile& profile = opened.profile_;
    profile.Name = sid;
    profile.ProfileFolder = entry.ProfileFolder;
    profile.RegistryRoot = root;
    const std::string valuesKey = usersRoot + platform::KoreanShownFromWide(kShellFoldersKey);
    for (const auto& [value, folder] :
         {std::pair{kDesktopValue, &profile.DesktopFolder}, std::pair{kProgramsValue, &profile.ProgramsFolder}}) {
        TTraceOutcome failure;
        *folder = UserFolder(shellFolders.get(), value, entry.ProfileFolder, valuesKey, failure);
        if (folder->empty())
            opened.foldersNotLookedAt_.push_back(failure);
    }
    // A user logged on in a session of their own is acted as in their places, with their token.
    for (const platform::SessionUser& session : sessions_) {
        if (session.token && platform::SidText(session.user) == sid) {
            profile.Token = session.token.get();
            break;
        }
    }
    return opened;
}

std::optional<TTraceOutcome> TOpenedProfile::Close() {
    profile_ = {};
    loggedOn_.reset();
    if (!loaded_)
        return std::nullopt;
    const std::string name = loaded_.Name();
    const LONG unloaded = loaded_.Unload();
    if (unloaded == ERROR_SUCCESS)
        return std::nullopt;
    return Remains(kUsersRoot + name, static_cast<DWORD>(unloaded), ReasonText(TReason::HiveStaysLoaded));
}

// A user writes their own shell folders, and may point them anywhere: a folder of the machine, a path
// through a junction, a server of theirs. Where it lies is told from the text alone: inside the profile
// folder (which only the system names) the walk from there meets every link on the way; anything else
// is reached only with the user's own rights, and without their token not at all, not even to ask
// whether it exists. What is no plain path of a drive or a share (a pipe, a device, a stream, a
// relative path) is never walked, not even as the user.
TPlaceReach ProfilePlace(const TUserProfile& profile, const std::wstring& folder, const std::string& name,
                         TPlace& place) {
    if (folder.empty())
        return TPlaceReach::Unresolved;
    const platform::UserPath judged = platform::JudgeUserPath(folder, profile.ProfileFolder);
    place.Path = WithBackslash(judged.whole.empty() ? folder : judged.whole) + platform::WideFromKorean(name);
    switch (judged.place) {
    case platform::UserPathPlace::Inside:
        place.Root = profile.ProfileFolder;
        return TPlaceReach::Reached;
    case platform::UserPathPlace::Outside:
        if (profile.Token == nullptr)
            break;
        place.Root = judged.root;
        return TPlaceReach::Reached;
    case platform::UserPathPlace::NotPlain:
        break;
    }
    return TPlaceReach::OutsideProfile;
}

} // namespace u_Define
