#include "platform/Session.h"

#include "platform/BindByName.h"
#include "platform/SystemLibrary.h"

namespace platform {

namespace {

// WTSGetActiveConsoleSessionId's answer while no session is attached to the console (as between a
// user's logging off and the next session's start).
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

using QueryUserTokenFunction = BOOL(WINAPI*)(ULONG, PHANDLE);

} // namespace

bool ReadWindowStationFlags(DWORD& flags) {
    USEROBJECTFLAGS read = {};
    DWORD needed = 0;
    if (!::GetUserObjectInformationW(::GetProcessWindowStation(), UOI_FLAGS, &read, sizeof read, &needed))
        return false;
    flags = read.dwFlags;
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

} // namespace platform
