// The sessions of the machine, as far as the program needs them: whether this process's screen can be
// seen at all, who is logged on at the machine's console, and the users logged on in any session.
#pragma once

#include <windows.h>

#include "platform/Token.h"
#include "platform/Handles.h"

#include <string>
#include <vector>

namespace platform {

// The flags of this process's window station (GetUserObjectInformationW, UOI_FLAGS): WSF_VISIBLE when
// what it shows can be seen. A service's window station in session 0 has no visible surface. False
// when they cannot be read.
bool ReadWindowStationFlags(DWORD& flags);

// The Remote Desktop Services session this process runs in (ProcessIdToSessionId). False when it
// cannot be read.
bool ReadSessionId(DWORD& session);

// Where the console user's token is asked for. Only tests name other places.
struct ConsoleUserNames {
    std::string module = "wtsapi32.dll"; // loaded from the System folder only, by its full path
    std::string queryUserToken = "WTSQueryUserToken";
};

// The session attached to the machine's own screen and keyboard (WTSGetActiveConsoleSessionId), and
// the token of the user logged on there (WTSQueryUserToken: only the LocalSystem account with
// SE_TCB_NAME may have it). Empty when there is no such user or the token cannot be had; error then
// says why: ERROR_NO_TOKEN when nobody is logged on there, ERROR_NO_SUCH_LOGON_SESSION when no session
// is attached to the console, ERROR_MOD_NOT_FOUND or ERROR_PROC_NOT_FOUND when the system lacks the
// function.
TokenHandle ConsoleUserToken(DWORD* error = nullptr, const ConsoleUserNames& names = {});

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
