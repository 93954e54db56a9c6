// The exit codes a deployment system reads from a silent run: the codes of Windows Installer, which
// such systems already know how to take.
#pragma once

#include <windows.h>

#include "ops/u_Define.h"

namespace app {

constexpr DWORD EXIT_REMOVED = ERROR_SUCCESS;                          // 0: every trace gone
constexpr DWORD EXIT_RESTART_REQUIRED = ERROR_SUCCESS_REBOOT_REQUIRED; // 3010: the rest goes at restart
constexpr DWORD EXIT_FAILED = ERROR_INSTALL_FAILURE;                   // 1603: something remains, or an error
constexpr DWORD EXIT_ANOTHER_RUNNING = ERROR_INSTALL_ALREADY_RUNNING;  // 1618: another copy is running
constexpr DWORD EXIT_INVALID_ARGUMENTS = ERROR_INVALID_PARAMETER;      // 87: the command line is not understood
static_assert(EXIT_RESTART_REQUIRED == 3010 && EXIT_FAILED == 1603 && EXIT_ANOTHER_RUNNING == 1618 &&
              EXIT_INVALID_ARGUMENTS == 87);

inline DWORD ExitCodeFor(u_Define::TRemovalEnd end) {
    switch (end) {
    case u_Define::TRemovalEnd::Complete:
        return EXIT_REMOVED;
    case u_Define::TRemovalEnd::CompleteAtRestart:
        return EXIT_RESTART_REQUIRED;
    case u_Define::TRemovalEnd::Incomplete:
        break;
    }
    return EXIT_FAILED;
}

} // namespace app
