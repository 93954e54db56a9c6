// What the look after the removal tells of each trace of the product, why one is left on purpose, and
// how the run ended.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace u_Define {

// What the look after the removal found of one trace of the product.
enum class TTraceState { Gone, QueuedForRestart, Remains };
struct TTraceOutcome {
    std::string Trace; // a path, or a registry key with its value name; code page 949
    TTraceState State = TTraceState::Gone;
    DWORD Error = 0; // with Remains: the Windows error that keeps it there; otherwise 0
    // With Remains: why, where the program left it on purpose or the error alone does not tell; "" else.
    std::string Reason = {};
};
using TTraceOutcomes = std::vector<TTraceOutcome>;

// The reasons a trace is left on purpose; their texts (ReasonText) are the Reason of its outcome.
enum class TReason {
    // A user's folder that lies outside their profile folder, and no token to act as the user there.
    OutsideProfile,
    // A link: what it leads to is not the product's.
    Link,
    // A link on the way to it: the place cannot be reached without following it.
    LinkOnTheWay,
    // A registry key that holds a link somewhere below it: the link stays, and so does every key above it.
    LinkInside,
    // Not the entry its folder lists: swapped while the program worked, or a link its listing did not show.
    Changed,
    // The user's token could not be acted as: their places are left untouched.
    NotAsTheUser,
    // A rename queued for the next start of Windows puts a file at its path (an updater's pending replace)
    // after its deletion, or into the folder before its deletion.
    PutBackAtRestart,
    // A folder deeper than the walk goes (platform::kDeepestFolder below its root, or a path longer than
    // Windows names): it stays, and so does every folder above it.
    TooDeep,
    // A profile with only NTUSER.MAN: the system never saves it back, and it is not changed here.
    MandatoryProfile,
    // A person's profile whose hive cannot be read.
    HiveNotLoaded,
    // A profile whose NTUSER.DAT, as its folder lists it, is a link, a folder or a file with another name
    // too: it is not loaded.
    HiveNotPlain,
    // A hive file whose name led to another file once the hive was loaded than when it was proven plain.
    HiveSwapped,
    // A person's profile whose folders in its hive cannot be read.
    FoldersUnread,
    // A hive of ours that cannot be unloaded.
    HiveStaysLoaded,
    // A hive of ours that a run which was stopped left loaded, seen by the report.
    StaleHive,
    // A file of the 64-bit System folder, which a 32-bit program reaches only with redirection turned off.
    SystemFolderUnreached,
    // The control, or a folder on its path, may be replaced by a user: regsvr32 does not load it.
    ControlReplaceable,
    // regsvr32 /u did not finish the control's unregistration: ended at its time limit, reported a failure
    // (Error: its exit code), or could not be started (Error: why).
    UnregistrationStopped,
    UnregistrationFailed,
    UnregistrationNotStarted,
};
// The reason's text for the log and the end's list (code page 949).
const char* ReasonText(TReason reason);

// How a run ended: every trace gone, gone but for what is queued for the next start of Windows, or
// something remains.
enum class TRemovalEnd { Complete, CompleteAtRestart, Incomplete };
TRemovalEnd RemovalEnd(const TTraceOutcomes& outcomes);

} // namespace u_Define
