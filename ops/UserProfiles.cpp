#include "ops/u_Define.h"

#include "platform/FileWalk.h"
#include "platform/KoreanText.h"
#include "platform/PathCompare.h"
#include "platform/RegistryKeys.h"
#include "platform/WindowsView.h"

#include <sddl.h>

#include <algorithm>
#include <iterator>

namespace u_Define {

const char* const PROFILE_LIST_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
const char* const REASON_MANDATORY_PROFILE = "a mandatory profile, which is kept unchanged";
const char* const REASON_HIVE_NOT_LOADED = "the user's hive cannot be loaded: their places and trust are not looked at";
const char* const REASON_FOLDERS_UNREAD = "the user's folders cannot be read: their places and trust are not looked at";
const char* const REASON_HIVE_STAYS_LOADED = "stays loaded: the user would log on with a temporary profile";
const char* const REASON_HIVE_NOT_PLAIN =
    "not a plain file with one name in the profile folder: the user's hive is not loaded, their places and "
    "trust are not looked at";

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

// The system writes the list of profiles in its own view of the registry. A 32-bit program on 64-bit
// Windows asks for it: its own view is reached, one name at a time, through the keys the 32-bit view
// shares with it, and Wine makes those links, which the opener does not follow.
REGSAM SystemView() {
    return platform::IsWindows64() ? KEY_WOW64_64KEY : 0;
}

// A text value as stored, REG_SZ or REG_EXPAND_SZ alike, not expanded; false when missing or not
// text. UTF-16 from the registry on: a user's folders may hold any character.
bool ReadText(HKEY key, const wchar_t* name, std::wstring& text) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    text = data.substr(0, std::min<std::size_t>(data.find(L'\0'), size / sizeof(wchar_t)));
    return true;
}

std::wstring ExpandEnvironment(const std::wstring& text) {
    const DWORD size = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::wstring expanded(size, L'\0');
    if (::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), size) == 0)
        return {};
    return expanded.substr(0, expanded.find(L'\0'));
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

// %USERPROFILE% is the profile's own folder: expanded by the system it would be the folder of the
// account this program runs as (SYSTEM's, under a deployment system). Any other variable would be
// expanded for this process too, not for the user, and such a folder is not looked at; why says so.
// The folder is taken as text: what the user wrote there is asked of the file system only by the walk
// from inside their profile folder, or as the user (ProfilePlace). Asking it here, as this program,
// would make SYSTEM connect to whatever server the user named, with the computer's account.
std::wstring UserFolder(HKEY shellFolders, const wchar_t* name, const std::wstring& profileFolder, std::string& why) {
    std::wstring text;
    if (!ReadText(shellFolders, name, text) || text.empty())
        return {};
    const std::wstring replaced = platform::WithProfileFolder(text, profileFolder);
    if (replaced.find(L'%') != std::wstring::npos) {
        why = "names a variable other than %USERPROFILE%: not looked at";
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

TTraceOutcome Remains(const std::string& trace, DWORD error, const std::string& reason) {
    return {trace, TTraceState::Remains, error, reason};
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
};

THiveFile FindHiveFile(const std::wstring& profileFolder) {
    THiveFile hive;
    const std::wstring hiveFile = profileFolder + L"\\" + kHiveFile;
    const platform::FolderWalk walk(profileFolder, profileFolder, platform::FolderUse::Look);
    if (!walk.Step()) {
        hive.Failure = Remains(platform::KoreanShownFromWide(hiveFile), walk.Step().error, REASON_HIVE_NOT_LOADED);
        return hive;
    }
    const platform::WalkedFolder& folder = walk.Folder();
    platform::ListedEntry entry;
    const platform::WalkStep found = folder.Find(kHiveFile, entry);
    if (found.result == platform::WalkResult::Missing) {
        // A mandatory profile: the system loads it read-only and never saves it back, and an
        // administrator made it so on purpose. It is not changed here either.
        platform::ListedEntry mandatory;
        if (folder.Find(kMandatoryHiveFile, mandatory) && !mandatory.IsFolder()) {
            hive.Mandatory = true;
            hive.Failure = Remains(platform::KoreanShownFromWide(profileFolder + L"\\" + kMandatoryHiveFile), 0,
                                   REASON_MANDATORY_PROFILE);
            return hive;
        }
        hive.Failure = Remains(platform::KoreanShownFromWide(hiveFile), found.error, REASON_HIVE_NOT_LOADED);
        return hive;
    }
    if (!found) {
        hive.Failure = Remains(platform::KoreanShownFromWide(hiveFile), found.error, REASON_HIVE_NOT_LOADED);
        return hive;
    }
    const platform::WalkStep opened =
        entry.IsFolder() ? platform::WalkStep{platform::WalkResult::Changed, 0} : folder.OpenFile(entry, hive.Held);
    FILE_STANDARD_INFO standard = {};
    if (!opened || !::GetFileInformationByHandleEx(hive.Held.get(), FileStandardInfo, &standard, sizeof standard) ||
        standard.NumberOfLinks != 1) {
        const bool failed = opened.result == platform::WalkResult::Failed;
        hive.Failure = Remains(platform::KoreanShownFromWide(hiveFile), failed ? opened.error : 0,
                               failed ? REASON_HIVE_NOT_LOADED : REASON_HIVE_NOT_PLAIN);
        hive.Held.reset();
        return hive;
    }
    hive.Path = folder.PathOf(entry);
    return hive;
}

} // namespace

std::wstring ProfileFolderOf(const std::string& sid) {
    platform::RegistryKey entry;
    std::wstring folder;
    if (sid.empty() ||
        !platform::OpenKeyPath(HKEY_LOCAL_MACHINE, platform::WideFromKorean(std::string(PROFILE_LIST_KEY) + "\\" + sid),
                               KEY_READ | SystemView(), platform::KeyCreation::Never, entry) ||
        !ReadText(entry.get(), kProfileFolderValue, folder))
        return {};
    // Written by the system with the machine's variables (%SystemDrive%), which are this process's too.
    folder = platform::WithoutTrailingBackslashes(ExpandEnvironment(folder));
    return IsFullPath(folder) ? folder : std::wstring();
}

TAllUserProfiles::TAllUserProfiles() : TAllUserProfiles(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY) {}

TAllUserProfiles::TAllUserProfiles(HKEY listRoot, const std::string& listKey, platform::HiveUnloader unload)
    : sessions_(platform::LoggedOnUsers()), unload_(unload) {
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
        std::wstring folder;
        if (!platform::OpenKeyPath(list.get(), platform::WideFromKorean(name), KEY_READ | SystemView(),
                                   platform::KeyCreation::Never, entry) ||
            !ReadText(entry.get(), kProfileFolderValue, folder) || (folder = ExpandEnvironment(folder)).empty() ||
            !IsFullPath(folder)) {
            notReached_.push_back(Remains(kMachineRoot + listKey + "\\" + name + kValueSeparator + "ProfileImagePath",
                                          0, kNoProfileFolder));
            continue;
        }
        entries_.push_back({name, platform::WithoutTrailingBackslashes(folder)});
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
        opened.loaded_ = platform::LoadHive(LOADED_HIVE_PREFIX + sid, hive.Path, &error, unload_);
        if (!opened.loaded_) {
            opened.failure_ = Remains(platform::KoreanShownFromWide(hive.Path), error, REASON_HIVE_NOT_LOADED);
            return opened;
        }
        root = opened.loaded_.get();
    }
    hive.Held.reset();
    const std::string usersRoot = std::string(kUsersRoot) + sid + "\\";
    platform::RegistryKey shellFolders;
    // The user writes their hive: a link on the way is not followed, and the folders stay unread.
    const platform::WalkStep read =
        platform::OpenKeyPath(root, kShellFoldersKey, KEY_READ, platform::KeyCreation::Never, shellFolders);
    if (!read) {
        opened.failure_ =
            Remains(usersRoot + platform::KoreanShownFromWide(kShellFoldersKey), read.error, REASON_FOLDERS_UNREAD);
        return opened;
    }
    TUserProfile& profile = opened.profile_;
    profile.Name = sid;
    profile.ProfileFolder = entry.ProfileFolder;
    profile.RegistryRoot = root;
    for (const auto& [value, folder] :
         {std::pair{kDesktopValue, &profile.DesktopFolder}, std::pair{kProgramsValue, &profile.ProgramsFolder}}) {
        std::string why;
        *folder = UserFolder(shellFolders.get(), value, entry.ProfileFolder, why);
        if (!why.empty())
            opened.foldersNotLookedAt_.push_back(Remains(usersRoot + platform::KoreanShownFromWide(kShellFoldersKey) +
                                                             kValueSeparator + platform::KoreanShownFromWide(value),
                                                         0, why));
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
    return Remains(kUsersRoot + name, static_cast<DWORD>(unloaded), REASON_HIVE_STAYS_LOADED);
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
