#include "ops/u_Define.h"

namespace u_Define {

TRemovalEnd RemovalEnd(const TTraceOutcomes& outcomes) {
    TRemovalEnd end = TRemovalEnd::Complete;
    for (const TTraceOutcome& outcome : outcomes) {
        if (outcome.State == TTraceState::Remains)
            return TRemovalEnd::Incomplete;
        if (outcome.State == TTraceState::QueuedForRestart)
            end = TRemovalEnd::CompleteAtRestart;
    }
    return end;
}

} // namespace u_Define
