#include "platform/Token.h"

#include <string>
#include <utility>
#include <vector>

namespace platform {

TokenHandle OpenWindowOwnerToken(HWND window) {
    DWORD processId = 0;
    if (window == nullptr || ::GetWindowThreadProcessId(window, &processId) == 0 || processId == 0)
        return {};
    // Windows refuses an administrator's elevated process another account's process and its token
    // unless SeDebugPrivilege is on; an elevated administrator holds it, off. It is on just for the
    // opening and back as it was afterwards. (Wine grants what is asked: it cannot show the refusal.)
    const PrivilegeScope debugging(SE_DEBUG_NAME);
    const ProcessHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    TokenHandle token;
    if (!process || !::OpenProcessToken(process.get(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()))
        return {};
    return token;
}

TokenHandle OpenOwnToken() {
    TokenHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return {};
    return token;
}

Sid TokenUserSid(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
    if (size < sizeof(TOKEN_USER))
        return {};
    // TOKEN_USER points into the same buffer; aligned for it.
    std::vector<TOKEN_USER> buffer(size / sizeof(TOKEN_USER) + 1);
    if (!::GetTokenInformation(token, ::TokenUser, buffer.data(),
                               static_cast<DWORD>(buffer.size() * sizeof(TOKEN_USER)), &size))
        return {};
    const PSID sid = buffer.front().User.Sid;
    if (sid == nullptr || !::IsValidSid(sid))
        return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    return Sid(bytes, bytes + ::GetLengthSid(sid));
}

PrivilegeScope::PrivilegeScope(const char* privilege) {
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!::LookupPrivilegeValueA(nullptr, privilege, &wanted.Privileges[0].Luid) ||
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token_.put()))
        return;
    DWORD size = 0;
    // Succeeds also when the token lacks the privilege; only ERROR_SUCCESS afterwards means it is on.
    if (!::AdjustTokenPrivileges(token_.get(), FALSE, &wanted, sizeof previous_, &previous_, &size))
        return;
    changed_ = true;
    enabled_ = ::GetLastError() == ERROR_SUCCESS;
}

PrivilegeScope::~PrivilegeScope() {
    // previous_ lists only what the call changed: nothing when the privilege was on already.
    if (changed_ && previous_.PrivilegeCount > 0)
        ::AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
}

namespace {

FailureNote& CurrentFailureNote() {
    static FailureNote note;
    return note;
}

// How deep the calling thread is in ImpersonationScopes that took. A plain count, not thread_local:
// the program has one thread (nothing in it starts another; its statics are built without locks for
// the same reason, cmake/UntsalDefaults.cmake), and thread_local would link the runtime's emulated
// thread-local storage into it.
int actingDepth = 0;

} // namespace

FailureNoteScope::FailureNoteScope(FailureNote note)
    : previous_(std::exchange(CurrentFailureNote(), std::move(note))) {}

FailureNoteScope::~FailureNoteScope() {
    CurrentFailureNote() = std::move(previous_);
}

void NoteFailure(const std::string& line) noexcept {
    try {
        if (CurrentFailureNote())
            CurrentFailureNote()(line);
    } catch (...) {
        // Nowhere left to tell it.
    }
}

ImpersonationScope::ImpersonationScope(HANDLE token, RevertFunction revert) : revert_(revert) {
    active_ = token != nullptr && ::ImpersonateLoggedOnUser(token);
    if (token != nullptr && !active_)
        error_ = ::GetLastError();
    if (active_)
        ++actingDepth;
}

ImpersonationScope::~ImpersonationScope() {
    if (!active_)
        return;
    if (revert_()) {
        --actingDepth;
        return;
    }
    const DWORD error = ::GetLastError();
    NoteFailure("this thread cannot stop acting as another user (error " + std::to_string(error) +
                "): the run ends here, before anything more is done");
    ::TerminateProcess(::GetCurrentProcess(), ERROR_INSTALL_FAILURE);
    // TerminateProcess does not return for the calling process; should it, nothing more may run.
    ::ExitProcess(ERROR_INSTALL_FAILURE);
}

bool ThreadActsAsAnotherUser() {
    return actingDepth > 0;
}

} // namespace platform
