#include "ops/u_Define.h"

#include "platform/FileSystem.h"

#include <sddl.h>

namespace u_Define {

const char* const PROFILE_LIST_KEY = "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";

namespace {

constexpr char kOrdinaryAccount[] = "S-1-5-21-";
constexpr char kProfileFolderValue[] = "ProfileImagePath";
constexpr char kHiveFile[] = "NTUSER.DAT";
constexpr char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kDesktopValue[] = "Desktop";
constexpr char kProgramsValue[] = "Programs";
constexpr char kUserProfileVariable[] = "%USERPROFILE%";

std::string Number(DWORD value) {
    char text[16];
    ::wsprintfA(text, "%lu", static_cast<unsigned long>(value));
    return text;
}

// A text value as stored, REG_SZ or REG_EXPAND_SZ alike, not expanded; false when missing or not text.
bool ReadText(HKEY key, const char* name, std::string& text) {
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    std::string data(size + 1, '\0');
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return false;
    data.resize(size);
    text = data.substr(0, data.find('\0'));
    return true;
}

std::string ExpandEnvironment(const std::string& text) {
    const DWORD size = ::ExpandEnvironmentStringsA(text.c_str(), nullptr, 0);
    if (size == 0)
        return {};
    std::string expanded(size, '\0');
    if (::ExpandEnvironmentStringsA(text.c_str(), expanded.data(), size) == 0)
        return {};
    return expanded.substr(0, expanded.find('\0'));
}

bool StartsWithIgnoringCase(const std::string& text, std::size_t at, const char* prefix) {
    const std::size_t length = std::string(prefix).size();
    return text.size() >= at + length &&
           ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, text.c_str() + at, static_cast<int>(length), prefix,
                            static_cast<int>(length)) == CSTR_EQUAL;
}

// %USERPROFILE% is the profile's own folder: expanded by the system it would be the folder of the
// account this program runs as (SYSTEM's, under a deployment system). Every other variable is the
// machine's (%SystemDrive%, %SystemRoot%) and is left to the system.
std::string UserFolder(HKEY shellFolders, const char* name, const std::string& profileFolder) {
    std::string text;
    if (!ReadText(shellFolders, name, text) || text.empty())
        return {};
    std::string replaced;
    for (std::size_t i = 0; i < text.size();) {
        if (StartsWithIgnoringCase(text, i, kUserProfileVariable)) {
            replaced += profileFolder;
            i += sizeof kUserProfileVariable - 1;
        } else {
            replaced += text[i++];
        }
    }
    const std::string folder = ExpandEnvironment(replaced);
    // Only an existing folder with a drive: anything else would be taken relative to the current folder.
    if (folder.size() < 3 || folder[1] != ':' || !platform::FolderExists(folder))
        return {};
    return platform::AddTrailingBackslash(folder);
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

TAllUserProfiles::TAllUserProfiles() : TAllUserProfiles(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY) {}

TAllUserProfiles::TAllUserProfiles(HKEY listRoot, const std::string& listKey) {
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
        std::string folder;
        if (::RegOpenKeyExA(list.get(), name, 0, KEY_READ, entry.put()) != ERROR_SUCCESS ||
            !ReadText(entry.get(), kProfileFolderValue, folder) || (folder = ExpandEnvironment(folder)).empty()) {
            skipped_.push_back(std::string(name) + ": no profile folder");
            continue;
        }
        Add(name, folder);
    }
}

void TAllUserProfiles::Add(const std::string& sid, const std::string& profileFolder) {
    // A user who is logged on has their hive loaded by the system: the file is in use then, and the
    // loaded hive is the one that counts.
    platform::RegistryKey loggedOn;
    platform::LoadedHive loaded;
    HKEY root = nullptr;
    if (::RegOpenKeyExA(HKEY_USERS, sid.c_str(), 0, KEY_READ, loggedOn.put()) == ERROR_SUCCESS) {
        root = loggedOn.get();
    } else {
        DWORD error = 0;
        loaded = platform::LoadHive(LOADED_HIVE_PREFIX + sid, platform::AddTrailingBackslash(profileFolder) + kHiveFile,
                                    &error);
        if (!loaded) {
            skipped_.push_back(sid + ": its hive cannot be loaded (error " + Number(error) + ")");
            return;
        }
        root = loaded.get();
    }
    platform::RegistryKey shellFolders;
    const LONG opened = ::RegOpenKeyExA(root, kShellFoldersKey, 0, KEY_READ, shellFolders.put());
    if (opened != ERROR_SUCCESS) {
        // The hive, if we loaded it, is unloaded again as loaded ends here.
        skipped_.push_back(sid + ": its shell folders cannot be read (error " + Number(opened) + ")");
        return;
    }
    TUserProfile profile;
    profile.Name = sid;
    profile.DesktopFolder = UserFolder(shellFolders.get(), kDesktopValue, profileFolder);
    profile.ProgramsFolder = UserFolder(shellFolders.get(), kProgramsValue, profileFolder);
    profile.RegistryRoot = root;
    profile.Token = nullptr;
    profiles_.push_back(std::move(profile));
    if (loggedOn)
        loggedOnHives_.push_back(std::move(loggedOn));
    else
        loadedHives_.push_back(std::move(loaded));
}

} // namespace u_Define
