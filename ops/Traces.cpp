/*
 * Turns outcomes into what the user is told: a fixed text for each reason, and one verdict for the
 * whole run. The two are independent: the verdict rests on each outcome's State alone, so a trace
 * left on purpose counts as remaining just like one kept by an error.
 */
#include "ops/Traces.h"

namespace u_Define {

const char* ReasonText(TReason reason) {
    switch (reason) {
    case TReason::OutsideProfile:
        return "outside the profile";
    case TReason::Link:
        return "a link; what it leads to is not the product's";
    case TReason::LinkOnTheWay:
        return "reached only through a link, which is not followed";
    case TReason::LinkInside:
        return "holds a registry link, which is left as it is";
    case TReason::Changed:
        return "not the entry its folder lists: replaced, or a link";
    case TReason::NotAsTheUser:
        return "cannot act as its user";
    case TReason::PutBackAtRestart:
        return "a rename queued for the next start of Windows puts it back";
    case TReason::TooDeep:
        return "deeper than the removal goes into folders";
    case TReason::MandatoryProfile:
        return "a mandatory profile, which is kept unchanged";
    case TReason::HiveNotLoaded:
        return "the user's hive cannot be loaded: their places and trust are not looked at";
    // FindHiveFile picks this, with error 0, for a folder or a file whose name count is not 1;
    // when the opening itself fails it gives HiveNotLoaded and the error instead.
    case TReason::HiveNotPlain:
        return "not a plain file with one name in the profile folder: the user's hive is not loaded, their places "
               "and trust are not looked at";
    case TReason::HiveSwapped:
        return "another file than the one proven before it was loaded: the hive is unloaded, the user's places and "
               "trust are not looked at";
    case TReason::FoldersUnread:
        return "the user's folders cannot be read: their places and trust are not looked at";
    case TReason::HiveStaysLoaded:
        return "stays loaded: the user would log on with a temporary profile";
    case TReason::StaleHive:
        return "left loaded by a run that was stopped";
    case TReason::SystemFolderUnreached:
        return "in the 64-bit System folder, not looked at: file-system redirection could not be turned off";
    case TReason::ControlReplaceable:
        return "a user may replace it or a folder on its path: regsvr32 /u was not run on it";
    case TReason::UnregistrationStopped:
        return "still registered: regsvr32 /u was still running at its time limit and was ended";
    // The exit code is not in the text: it travels in the outcome's Error.
    case TReason::UnregistrationFailed:
        return "still registered: regsvr32 /u reported a failure";
    case TReason::UnregistrationNotStarted:
        return "still registered: regsvr32 /u could not be run to its end";
    }
    // Reached only by a value outside the enum. With no default above, a compiler can warn of a
    // new reason without a text.
    return "";
}

// The worst state wins, whatever the order; an empty list is Complete.
TRemovalEnd RemovalEnd(const TTraceOutcomes& outcomes) {
    TRemovalEnd end = TRemovalEnd::Complete;
    for (const TTraceOutcome& outcome : outcomes) {
        if (outcome.State == TTraceState::Remains)
            return TRemovalEnd::Incomplete;
        // The loop goes on, as a later Remains outranks this: Gone, QueuedForRestart, Gone ends as
        // CompleteAtRestart, but with Remains added it is Incomplete.
        if (outcome.State == TTraceState::QueuedForRestart)
            end = TRemovalEnd::CompleteAtRestart;
    }
    return end;
}

} // namespace u_Define
