// The users logged on to the machine, each in a session of their own, and their tokens.
#pragma once

#include <windows.h>

#include "platform/Accounts.h"
#include "platform/Handles.h"

#include <vector>

namespace platform {

struct SessionUser {
    Sid user;
    TokenHandle token; // the user's primary token, to act as them
};

// The user of every session that has one (connected or not), with their token from the Remote Desktop
// Services functions (WTSEnumerateSessionsW, WTSQueryUserToken, bound by name from the System folder's
// wtsapi32.dll). Only a process running as SYSTEM is given a session's token (it takes
// SeTcbPrivilege); any other gets none, and then the list is empty. Wine lists no sessions.
std::vector<SessionUser> LoggedOnUsers();

} // namespace platform
