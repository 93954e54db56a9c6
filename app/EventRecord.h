// The one record every run leaves in the Application event log, with or without /LOG, so that
// monitoring keys on it as on Windows Installer's own events: source "untsal", a type and an event ID
// per end, and insertion strings that each say what they are ("exit code: 1603").
//
// No source is registered and no message file named: the program runs from a cache or a share that
// goes away, it removes and must not add a key of its own, and registering needs administrator rights.
// ReportEventW takes a source nobody registered and the system files its event in the Application log
// under that name (RegisterEventSourceW); Event Viewer then says "The description for Event ID ...
// cannot be found" and shows the strings, which is why each one reads on its own.
#pragma once

#include <windows.h>

#include "ops/u_Define.h"

#include <optional>
#include <string>
#include <vector>

namespace app {

constexpr wchar_t EVENT_SOURCE[] = L"untsal";

// The event IDs, one per end.
constexpr WORD EVENT_REMOVED = 1000;          // 0: every trace gone
constexpr WORD EVENT_RESTART_REQUIRED = 1001; // 3010
constexpr WORD EVENT_NOT_DONE = 1002;         // 1603: something remains, or the run stopped
constexpr WORD EVENT_ANOTHER_RUN = 1003;      // 1618
constexpr WORD EVENT_DECLINED = 1004;         // 1602: the user answered No
constexpr WORD EVENT_REFUSED = 1005;          // 87 or 1603: refused before it looked at anything
constexpr WORD EVENT_REPORT_NOTHING = 1010;   // /REPORT 0
constexpr WORD EVENT_REPORT_FOUND = 1011;     // /REPORT 1

// How the run went, as its event names it.
enum class TEventMode {
    Window,
    Silent,
    Report,       // /REPORT, with its box or without
    NotUnderstood // a command line refused with 87: no mode was taken
};

// The look's outcomes, counted.
struct TTraceCounts {
    std::size_t Gone = 0; // the report's absent
    std::size_t Queued = 0;
    std::size_t Remaining = 0; // the report's present
};
TTraceCounts CountOutcomes(const u_Define::TTraceOutcomes& outcomes);

// What the run's end knows when it ends.
struct TRunFacts {
    TEventMode Mode = TEventMode::Window;
    // Stopped before it looked at anything: the command line, the log, the guard, the code page, the
    // library search.
    bool Refused = false;
    std::string Profiles;               // a SID, "all users", or "" while not decided
    std::optional<TTraceCounts> Counts; // none: the run did not come to its look
    std::wstring LogPath;               // as /LOG gave it; "" without
    bool LogOpen = false;               // false: the log was refused, or could not be made
    std::string Version;                // as the log's header reads it; "" without one
};

struct TEventRecord {
    WORD Type = EVENTLOG_INFORMATION_TYPE;
    WORD Id = EVENT_REMOVED;
    std::vector<std::wstring> Strings;
};

// The record of the run that ended with exitCode.
TEventRecord RunEvent(const TRunFacts& facts, DWORD exitCode);

// Writes record to the Application log under EVENT_SOURCE: 0, or the Windows error it failed with.
DWORD WriteEvent(const TEventRecord& record);

} // namespace app
