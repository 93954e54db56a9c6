// Which user a process or thread acts as: access tokens, the user in one, privileges switched on for
// a scope, and acting as a token's user for a scope.
#pragma once

#include <windows.h>

#include "platform/Accounts.h"
#include "platform/Handles.h"

#include <functional>
#include <string>

namespace platform {

// The token of the process that owns window, opened as the shell's folder functions need it (to query
// and impersonate) and to duplicate. Empty when there is no window or its token cannot be opened.
// SeDebugPrivilege is on while the process and its token are opened, and as it was before afterwards.
TokenHandle OpenWindowOwnerToken(HWND window);
// This process's own token, opened to query.
TokenHandle OpenOwnToken();
// The SID of the token's user; empty when it cannot be read.
Sid TokenUserSid(HANDLE token);
// Enables a privilege (SE_DEBUG_NAME, ...) in this process's token for the life of the object and puts
// its earlier state back when the object ends, on every path. A privilege the token does not hold
// stays off; Enabled() tells.
class PrivilegeScope {
public:
    explicit PrivilegeScope(const char* privilege);
    ~PrivilegeScope();
    PrivilegeScope(const PrivilegeScope&) = delete;
    PrivilegeScope& operator=(const PrivilegeScope&) = delete;

    bool Enabled() const { return enabled_; }

private:
    TokenHandle token_;
    TOKEN_PRIVILEGES previous_ = {};
    bool changed_ = false;
    bool enabled_ = false;
};

// Where a failure is told that no caller can carry: a hive that an owner unloaded as it ended and that
// stays loaded, a thread that cannot stop acting as another user. The program writes it to its log;
// without a scope it goes nowhere. note serves for the life of the object, then the one before again.
using FailureNote = std::function<void(const std::string& line)>;
class FailureNoteScope {
public:
    explicit FailureNoteScope(FailureNote note);
    ~FailureNoteScope();
    FailureNoteScope(const FailureNoteScope&) = delete;
    FailureNoteScope& operator=(const FailureNoteScope&) = delete;

private:
    FailureNote previous_;
};
// Tells line where the scope above says; never throws.
void NoteFailure(const std::string& line) noexcept;

// The calling thread acts as the token's user for the life of the object, and as the process's own
// user again when it ends (RevertToSelf), on every path. Without a token, or when the system refuses,
// nothing changes; Active() tells, and Error() gives the system's refusal. A thread that cannot be
// itself again would go on as the user, or as whoever it acts as: Microsoft says to end the process
// then, and it ends at once, with ERROR_INSTALL_FAILURE (1603, the code deployment systems read as a
// failure), after one line told through NoteFailure. revert is RevertToSelf but in tests.
class ImpersonationScope {
public:
    using RevertFunction = BOOL(WINAPI*)();
    explicit ImpersonationScope(HANDLE token, RevertFunction revert = ::RevertToSelf);
    ~ImpersonationScope();
    ImpersonationScope(const ImpersonationScope&) = delete;
    ImpersonationScope& operator=(const ImpersonationScope&) = delete;

    bool Active() const { return active_; }
    DWORD Error() const { return error_; }

private:
    bool active_ = false;
    DWORD error_ = 0;
    RevertFunction revert_;
};
// Whether the calling thread acts as another user now, through an ImpersonationScope.
bool ThreadActsAsAnotherUser();

} // namespace platform
