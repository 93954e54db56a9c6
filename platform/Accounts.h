// Accounts as the system names them: the security identifier (SID) of a user or group, the system's
// own accounts, and a SID's text.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace platform {

// A SID, copied out of a token or made from its text.
using Sid = std::vector<BYTE>;

// The system's own accounts: SYSTEM, Administrators and TrustedInstaller (the service SID Windows gives
// its own files to). Made once; an entry is empty when it could not be made.
const std::array<Sid, 3>& SystemAccounts();

bool SameSid(const Sid& left, const Sid& right);
// The SID as text ("S-1-5-21-..."), the name of the user's hive under HKEY_USERS; "" when it cannot be
// converted.
std::string SidText(const Sid& sid);

} // namespace platform
