#include "platform/Hive.h"

#include "platform/KoreanText.h"
#include "platform/Token.h"

namespace platform {

void NoteHiveStaysLoaded(const std::string& name, LONG error) noexcept {
    try {
        NoteFailure("a hive of this program stays loaded (error " + std::to_string(error) + "): HKEY_USERS\\" + name);
    } catch (...) {
    }
}

// Loading and unloading a hive take both privileges, which even an administrator's token holds
// disabled.
LoadedHive LoadHive(const std::string& name, const std::wstring& file, DWORD* error, HiveUnloader unload) {
    LONG result = ERROR_PRIVILEGE_NOT_HELD;
    {
        const PrivilegeScope backup(SE_BACKUP_NAME);
        const PrivilegeScope restore(SE_RESTORE_NAME);
        if (backup.Enabled() && restore.Enabled())
            result = ::RegLoadKeyW(HKEY_USERS, WideFromKorean(name).c_str(), file.c_str());
    }
    if (result != ERROR_SUCCESS) {
        if (error != nullptr)
            *error = static_cast<DWORD>(result);
        return {};
    }
    RegistryKey root;
    result = ::RegOpenKeyExA(HKEY_USERS, name.c_str(), 0, KEY_READ, root.put());
    LoadedHive hive(name, std::move(root), unload);
    if (result != ERROR_SUCCESS) {
        if (error != nullptr)
            *error = static_cast<DWORD>(result);
        if (const LONG unloaded = hive.Unload(); unloaded != ERROR_SUCCESS)
            NoteHiveStaysLoaded(name, unloaded);
        return {};
    }
    return hive;
}

LONG UnloadHive(const std::string& name, HiveUnloader unload) noexcept {
    // Five tries, 200 ms apart: long enough for a service that glanced at the hive to let go, short
    // enough that a hive held for good costs the run under a second.
    constexpr int kTries = 5;
    constexpr DWORD kPauseMs = 200;
    const PrivilegeScope backup(SE_BACKUP_NAME);
    const PrivilegeScope restore(SE_RESTORE_NAME);
    LONG result = ERROR_SUCCESS;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        result = unload(HKEY_USERS, name.c_str());
        if (result != ERROR_ACCESS_DENIED && result != ERROR_SHARING_VIOLATION)
            break;
        if (attempt < kTries)
            ::Sleep(kPauseMs);
    }
    return result;
}

} // namespace platform
