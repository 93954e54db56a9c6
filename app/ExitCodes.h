// The exit codes a deployment system, or a script, reads from any run, with its window or without:
// the codes of Windows Installer, which such systems already know how to take.
#pragma once

#include <windows.h>

#include "ops/Traces.h"

namespace app {

constexpr DWORD EXIT_REMOVED = ERROR_SUCCESS;                          // 0: every trace gone
constexpr DWORD EXIT_RESTART_REQUIRED = ERROR_SUCCESS_REBOOT_REQUIRED; // 3010: the rest goes at restart
constexpr DWORD EXIT_FAILED = ERROR_INSTALL_FAILURE;                   // 1603: something remains, or an error
constexpr DWORD EXIT_ANOTHER_RUNNING = ERROR_INSTALL_ALREADY_RUNNING;  // 1618: another copy is running
// 1602: the user answered No to the confirmation; nothing was removed. Windows Installer's "the user
// cancelled", which deployment systems read as no failure of the package.
constexpr DWORD EXIT_DECLINED = ERROR_INSTALL_USEREXIT;
constexpr DWORD EXIT_INVALID_ARGUMENTS = ERROR_INVALID_PARAMETER; // 87: the command line is not understood
// /?: no run at all. Not 0, which a detection rule reads as "nothing of the product here", nor 1.
constexpr DWORD EXIT_USAGE_SHOWN = EXIT_INVALID_ARGUMENTS;
// Stopped before anything was looked at or removed: the code page cannot be had, or the system lacks
// the safe library search an elevated run needs. Also with a window, and for /REPORT: 1603 says "not
// done", where 0 or 1 would be read as what a report found.
constexpr DWORD EXIT_REFUSED_TO_START = EXIT_FAILED;
static_assert(EXIT_RESTART_REQUIRED == 3010 && EXIT_FAILED == 1603 && EXIT_ANOTHER_RUNNING == 1618 &&
              EXIT_DECLINED == 1602 && EXIT_INVALID_ARGUMENTS == 87);

// The end of a removal, as the look after the stages found it.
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

// The report's codes (/REPORT), as a requirement rule of a deployment system reads them: it looked and
// found nothing of the product on the computer, or it looked and found something (a trace that cannot
// be read counts as there). Every other end of a report (refused, another run, a bad switch, an error)
// is one of the codes above, never these two.
constexpr DWORD EXIT_REPORT_NOTHING_FOUND = 0;
constexpr DWORD EXIT_REPORT_FOUND = 1;

inline DWORD ReportExitCodeFor(u_Define::TRemovalEnd end) {
    return end == u_Define::TRemovalEnd::Complete ? EXIT_REPORT_NOTHING_FOUND : EXIT_REPORT_FOUND;
}

} // namespace app
