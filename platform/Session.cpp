#include "platform/Session.h"

#include "platform/BindByName.h"
#include "platform/SystemLibrary.h"

namespace platform {

namespace {

// WTSGetActiveConsoleSessionId's answer while no session is attached to the console (as between a
// user's logging off and the next session's start).
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

using QueryUserTokenFunction = BOOL(WINAPI*)(ULONG, PHANDLE);

// From wtsapi32.h, which the program does not import: the session list's entry, and the states of a
// session that has a user.
struct SessionInfo {
    DWORD SessionId;
    LPWSTR WinStationName;
    int State;
};
constexpr int kSessionActive = 0;
constexpr int kSessionDisconnected = 4;

using EnumerateSessionsFunction = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, SessionInfo**, DWORD*);
using FreeMemoryFunction = void(WINAPI*)(PVOID);

} // namespace

bool ReadWindowStationFlags(DWORD& flags) {
    USEROBJECTFLAGS read = {};
    DWORD needed = 0;
    if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &read, sizeof read, &needed))
        return false;
    flags = read.dwFlags;
    return true;
}

bool ReadSessionId(DWORD& session) {
    DWORD read = 0;
    if (!::ProcessIdToSessionId(::GetCurrentProcessId(), &read))
        return false;
    session = read;
    return true;
}

TokenHandle ConsoleUserToken(DWORD* error, const ConsoleUserNames& names) {
    DWORD failure = ERROR_SUCCESS;
    TokenHandle token;
    const DWORD session = ::WTSGetActiveConsoleSessionId();
    if (session == kNoConsoleSession) {
        failure = ERROR_NO_SUCH_LOGON_SESSION;
    } else {
        // Not imported, and loaded from the System folder by its full path: a library of that name in
        // the program's own folder (a download folder, say) is never loaded in its place.
        const ModuleHandle library(LoadSystemLibrary(std::wstring(names.module.begin(), names.module.end()).c_str()));
        QueryUserTokenFunction queryUserToken = nullptr;
        if (!library)
            failure = ERROR_MOD_NOT_FOUND;
        else if (!BindByName(library.get(), names.queryUserToken, queryUserToken))
            failure = ERROR_PROC_NOT_FOUND;
        else if (!queryUserToken(session, token.put()))
            failure = ::GetLastError() != ERROR_SUCCESS ? ::GetLastError() : static_cast<DWORD>(ERROR_NO_TOKEN);
    }
    if (failure != ERROR_SUCCESS)
        token.reset();
    if (error != nullptr)
        *error = failure;
    return token;
}

std::vector<SessionUser> LoggedOnUsers() {
    const ModuleHandle library(LoadSystemLibrary(L"wtsapi32.dll"));
    EnumerateSessionsFunction enumerate = nullptr;
    FreeMemoryFunction freeMemory = nullptr;
    QueryUserTokenFunction queryToken = nullptr;
    if (!library || !BindByName(library.get(), "WTSEnumerateSessionsW", enumerate) ||
        !BindByName(library.get(), "WTSFreeMemory", freeMemory) ||
        !BindByName(library.get(), "WTSQueryUserToken", queryToken))
        return {};
    SessionInfo* sessions = nullptr;
    DWORD count = 0;
    if (!enumerate(nullptr, 0, 1, &sessions, &count) || sessions == nullptr)
        return {};
    std::vector<SessionUser> users;
    for (DWORD i = 0; i < count; ++i) {
        if (sessions[i].State != kSessionActive && sessions[i].State != kSessionDisconnected)
            continue;
        SessionUser session;
        if (!queryToken(sessions[i].SessionId, session.token.put()) || !session.token)
            continue;
        session.user = TokenUserSid(session.token.get());
        if (!session.user.empty())
            users.push_back(std::move(session));
    }
    freeMemory(sessions);
    return users;
}

} // namespace platform
