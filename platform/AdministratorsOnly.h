// Security for what the program makes where others could reach it (its log file, its machine-wide
// guard): SYSTEM and the Administrators group may use it, nobody else.
#pragma once

#include <windows.h>

#include <vector>

namespace platform {

// A security descriptor with a protected DACL (nothing inherited from the folder or namespace above)
// that grants access to SYSTEM and to the Administrators group, and no entry for anyone else; with
// the Administrators group as its owner when asked. It points into itself: not copied, not moved.
class AdministratorsOnly {
public:
    AdministratorsOnly(DWORD access, bool administratorsOwn);
    AdministratorsOnly(const AdministratorsOnly&) = delete;
    AdministratorsOnly& operator=(const AdministratorsOnly&) = delete;

    // Null when it could not be built; then nothing is to be made with it.
    SECURITY_ATTRIBUTES* Attributes() { return built_ ? &attributes_ : nullptr; }

private:
    bool built_ = false;
    std::vector<BYTE> system_, administrators_, acl_;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
};

// The SID of a well-known account or group (WinLocalSystemSid, WinBuiltinAdministratorsSid, ...);
// empty when it cannot be made.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type);

} // namespace platform
