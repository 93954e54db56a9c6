// The downloaded ActiveX control: unregistered by regsvr32 where no user can replace it, then deleted
// with its companion files.
#pragma once

#include <windows.h>

#include "ops/Places.h"
#include "ops/Traces.h"
#include "platform/SystemProgram.h"

#include <optional>
#include <string>

namespace u_Define {

// How long regsvr32 may take to unregister the control before it is ended with everything it started.
constexpr DWORD UNREGISTRATION_LIMIT_MS = 30000;

// What the control's removal tells: how regsvr32 ran, for the log (nothing when it was not started),
// and what remains that the look afterwards cannot see (the control's unregistration unfinished).
struct TControlRemoval {
    std::optional<platform::ProgramRun> Unregistration;
    TTraceOutcomes Remains;
};

// Unregisters the downloaded ActiveX control and deletes it with its companion files, those of the
// System folder in every folder of SystemFolders() that a walk reaches. What is in use is queued for
// the next start. regsvr32 loads the control only when no user can replace it or a folder on its path
// (ControlNoUserCanReplace); otherwise the control and its information file stay, named with why. An
// unregistration that did not finish (UnregistrationRemains) leaves the control named among what
// remains, even when its file goes. limitMs: UNREGISTRATION_LIMIT_MS, shorter only in tests.
TControlRemoval RemoveActiveXControl(DWORD limitMs = UNREGISTRATION_LIMIT_MS);
// Whether only the system's own accounts can change the file at control and every folder from its
// root down to it (platform/FolderSecurity.h): only then may its code run with this program's rights.
bool ControlNoUserCanReplace(const TPlace& control);
// What regsvr32's run tells of the unregistration of control (its path, for the end's list): nothing
// when it ended by itself with exit code 0; otherwise the control, remaining with why.
std::optional<TTraceOutcome> UnregistrationRemains(const std::string& control, const platform::ProgramRun& run);

// The Windows folder, set by RemoveActiveXControl at the start of each call; the control's paths and
// regsvr32's argument are built from it. Lives until the program ends.
extern std::string WindowsFolderPath;

} // namespace u_Define
