// RedirectionGuard: a process mitigation of Windows 11 and of Windows 10 22H2 with its updates, under
// which the system refuses to follow, for this process, a junction that a user who is not an
// administrator made. It guards every path the program opens by name, beyond what the walker proves
// by handle.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

enum class GuardState {
    On,           // asked for, and the system reads it back as on
    NotConfirmed, // the system said yes but does not read it back as on (Wine says yes to every policy)
    Refused,      // the system has the call but not this policy, or refused it: error
    Missing,      // the system has no SetProcessMitigationPolicy (before Windows 8)
};

struct RedirectionGuard {
    GuardState state = GuardState::Missing;
    DWORD error = 0;
};

// Turns RedirectionGuard on for this process where the system has it. The functions are bound by name:
// older systems lack them.
RedirectionGuard TurnOnRedirectionGuard();

// One line for the log on what came of it.
std::string RedirectionGuardNote(const RedirectionGuard& guard);

} // namespace platform
