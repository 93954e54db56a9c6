// Which user a process runs as: its access token and the security identifier (SID) of the user in it.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <string>
#include <vector>

namespace platform {

// A SID, copied out of a token.
using Sid = std::vector<BYTE>;

// The token of the process that owns window, opened as the shell's folder functions need it (to query
// and impersonate) and to duplicate. Empty when there is no window or its token cannot be opened.
TokenHandle OpenWindowOwnerToken(HWND window);
// This process's own token, opened to query.
TokenHandle OpenOwnToken();
// The SID of the token's user; empty when it cannot be read.
Sid TokenUserSid(HANDLE token);
bool SameSid(const Sid& left, const Sid& right);
// The SID as text ("S-1-5-21-..."), the name of the user's hive under HKEY_USERS; "" when it cannot be
// converted.
std::string SidText(const Sid& sid);

} // namespace platform
