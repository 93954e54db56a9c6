#include "ops/u_Define.h"

#include "platform/FileWalk.h"
#include "platform/KoreanText.h"

#include <sddl.h>

#include <algorithm>
#include <iterator>

namespace u_Define {

const char* const PROFILE_LIST_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

namespace {

constexpr char kOrdinaryAccount[] = "S-1-5-21-";
constexpr wchar_t kHiveFile[] = L"NTUSER.DAT";
constexpr wchar_t kShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t kProfileFolderValue[] = L"ProfileImagePath";
constexpr wchar_t kDesktopValue[] = L"Desktop";
constexpr wchar_t kProgramsValue[] = L"Programs";
constexpr wchar_t kUserProfileVariable[] = L"%USERPROFILE%";
constexpr std::size_t kUserProfileVariableLength = std::size(kUserProfileVariable) - 1;

std::string Number(DWORD value) {
    char text[16];
    ::wsprintfA(text, "%lu", static_cast<unsigned long>(value));
    return text;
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

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A path whose start names a drive or a network share: anything else would be taken relative to the
// current folder.
bool IsFullPath(const std::wstring& path) {
    return (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') || path.rfind(L"\\\\", 0) == 0;
}

// %USERPROFILE% is the profile's own folder: expanded by the system it would be the folder of the
// account this program runs as (SYSTEM's, under a deployment system). Any other variable would be
// expanded for this process too, not for the user, and such a folder is not taken; why says so, for
// the log.
std::wstring UserFolder(HKEY shellFolders, const wchar_t* name, const std::wstring& profileFolder, std::string& why) {
    std::wstring text;
    if (!ReadText(shellFolders, name, text) || text.empty())
        return {};
    std::wstring replaced;
    for (std::size_t i = 0; i < text.size();) {
        if (text.size() - i >= kUserProfileVariableLength &&
            ::CompareStringOrdinal(text.c_str() + i, static_cast<int>(kUserProfileVariableLength), kUserProfileVariable,
                                   static_cast<int>(kUserProfileVariableLength), TRUE) == CSTR_EQUAL) {
            replaced += profileFolder;
            i += kUserProfileVariableLength;
        } else {
            replaced += text[i++];
        }
    }
    if (replaced.find(L'%') != std::wstring::npos) {
        why = ", which names a variable other than %USERPROFILE%";
        return {};
    }
    if (!IsFullPath(replaced) || !IsFolder(replaced))
        return {};
    if (replaced.back() != L'\\')
        replaced += L'\\';
    return replaced;
}

bool IsOrdinaryAccount(const std::string& name) {
    // Entries such as "S-1-5-21-...-1001.bak", left by a profile the system could not load, are no SID.
    PSID sid = nullptr;
    if (name.rfind(kOrdinaryAccount, 0) != 0 || !::ConvertStringSidToSidA(name.c_str(), &sid))
        return false;
    ::LocalFree(sid);
    return true;
}

} // namespace

std::wstring ProfileFolderOf(const std::string& sid) {
    platform::RegistryKey entry;
    std::wstring folder;
    if (sid.empty() ||
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(PROFILE_LIST_KEY) + "\\" + sid).c_str(), 0, KEY_READ,
                        entry.put()) != ERROR_SUCCESS ||
        !ReadText(entry.get(), kProfileFolderValue, folder))
        return {};
    // Written by the system with the machine's variables (%SystemDrive%), which are this process's too.
    folder = platform::WithoutTrailingBackslashes(ExpandEnvironment(folder));
    return IsFullPath(folder) ? folder : std::wstring();
}

TAllUserProfiles::TAllUserProfiles() : TAllUserProfiles(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY) {}

TAllUserProfiles::TAllUserProfiles(HKEY listRoot, const std::string& listKey) : sessions_(platform::LoggedOnUsers()) {
    platform::RegistryKey list;
    if (::RegOpenKeyExA(listRoot, listKey.c_str(), 0, KEY_READ, list.put()) != ERROR_SUCCESS) {
        skipped_.push_back("the list of profiles cannot be read");
        return;
    }
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        const LONG result = ::RegEnumKeyExA(list.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        if (result != ERROR_SUCCESS || !IsOrdinaryAccount(name))
            continue;
        platform::RegistryKey entry;
        std::wstring folder;
        if (::RegOpenKeyExA(list.get(), name, 0, KEY_READ, entry.put()) != ERROR_SUCCESS ||
            !ReadText(entry.get(), kProfileFolderValue, folder) || (folder = ExpandEnvironment(folder)).empty()) {
            skipped_.push_back(std::string(name) + ": no profile folder");
            continue;
        }
        Add(name, platform::WithoutTrailingBackslashes(folder));
    }
}

void TAllUserProfiles::Add(const std::string& sid, const std::wstring& profileFolder) {
    // A user who is logged on has their hive loaded by the system: the file is in use then, and the
    // loaded hive is the one that counts.
    platform::RegistryKey loggedOn;
    platform::LoadedHive loaded;
    HKEY root = nullptr;
    if (::RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_READ, loggedOn.put()) == ERROR_SUCCESS) {
        root = loggedOn.get();
    } else {
        DWORD error = 0;
        const std::string hiveFile = platform::KoreanFromWide(profileFolder + L"\\" + kHiveFile);
        if (hiveFile.empty()) {
            skipped_.push_back(sid + ": its profile folder has a name code page 949 cannot write");
            return;
        }
        loaded = platform::LoadHive(LOADED_HIVE_PREFIX + sid, hiveFile, &error);
        if (!loaded) {
            skipped_.push_back(sid + ": its hive cannot be loaded (error " + Number(error) + ")");
            return;
        }
        root = loaded.get();
    }
    platform::RegistryKey shellFolders;
    const LONG opened = ::RegOpenKeyExW(root, kShellFoldersKey, 0, KEY_READ, shellFolders.put());
    if (opened != ERROR_SUCCESS) {
        // The hive, if we loaded it, is unloaded again as loaded ends here.
        skipped_.push_back(sid + ": its shell folders cannot be read (error " + Number(opened) + ")");
        return;
    }
    TUserProfile profile;
    profile.Name = sid;
    profile.ProfileFolder = profileFolder;
    std::string why;
    profile.DesktopFolder = UserFolder(shellFolders.get(), kDesktopValue, profileFolder, why);
    if (!why.empty())
        skipped_.push_back(sid + ": its desktop folder" + why);
    why.clear();
    profile.ProgramsFolder = UserFolder(shellFolders.get(), kProgramsValue, profileFolder, why);
    if (!why.empty())
        skipped_.push_back(sid + ": its Start-menu folder" + why);
    profile.RegistryRoot = root;
    // A user logged on in a session of their own is acted as in their places, with their token.
    for (platform::SessionUser& session : sessions_) {
        if (session.token && platform::SidText(session.user) == sid) {
            profile.Token = session.token.get();
            tokens_.push_back(std::move(session.token));
            break;
        }
    }
    profiles_.push_back(std::move(profile));
    if (loggedOn)
        loggedOnHives_.push_back(std::move(loggedOn));
    else
        loadedHives_.push_back(std::move(loaded));
}

} // namespace u_Define
