#include "platform/RedirectionGuard.h"

#include "platform/BindByName.h"

namespace platform {

namespace {

using SetPolicyFunction = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);
using GetPolicyFunction = BOOL(WINAPI*)(HANDLE, PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

std::string Number(DWORD value) {
    char text[16];
    ::wsprintfA(text, "%lu", static_cast<unsigned long>(value));
    return text;
}

} // namespace

RedirectionGuard TurnOnRedirectionGuard() {
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    SetPolicyFunction setPolicy = nullptr;
    GetPolicyFunction getPolicy = nullptr;
    if (kernel == nullptr || !BindByName(kernel, "SetProcessMitigationPolicy", setPolicy))
        return {GuardState::Missing, 0};
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY policy = {};
    policy.EnforceRedirectionTrust = 1;
    if (!setPolicy(ProcessRedirectionTrustPolicy, &policy, sizeof policy))
        return {GuardState::Refused, ::GetLastError()};
    // A yes is taken only when the system reads the policy back as on: a stub answers yes to anything.
    PROCESS_MITIGATION_REDIRECTION_TRUST_POLICY readBack = {};
    if (!BindByName(kernel, "GetProcessMitigationPolicy", getPolicy) ||
        !getPolicy(::GetCurrentProcess(), ProcessRedirectionTrustPolicy, &readBack, sizeof readBack))
        return {GuardState::NotConfirmed, ::GetLastError()};
    return {readBack.EnforceRedirectionTrust != 0 ? GuardState::On : GuardState::NotConfirmed, 0};
}

std::string RedirectionGuardNote(const RedirectionGuard& guard) {
    switch (guard.state) {
    case GuardState::On:
        return "RedirectionGuard: on";
    case GuardState::NotConfirmed:
        return "RedirectionGuard: asked for, not confirmed by the system (error " + Number(guard.error) + ")";
    case GuardState::Refused:
        return "RedirectionGuard: not available on this system (error " + Number(guard.error) + ")";
    case GuardState::Missing:
        break;
    }
    return "RedirectionGuard: not available on this system (no process mitigation policies)";
}

} // namespace platform
