#include "platform/Sessions.h"

#include "platform/BindByName.h"

#include <string>

namespace platform {

namespace {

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
using QueryUserTokenFunction = BOOL(WINAPI*)(ULONG, PHANDLE);

// Loaded by its full path: a library looked for by name alone may come from the program's own folder.
ModuleHandle LoadSystemLibrary(const wchar_t* name) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    return ModuleHandle(::LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str()));
}

} // namespace

std::vector<SessionUser> LoggedOnUsers() {
    const ModuleHandle library = LoadSystemLibrary(L"wtsapi32.dll");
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
