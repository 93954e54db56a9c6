// The look at what remains after the removal.
#pragma once

#include "ops/Traces.h"

#include <cstddef>
#include <vector>

namespace u_Define {

struct TUserProfile;

// Looks again for every trace the removal takes, in every place it can be (ops/Places.h) and in each profile's folders
// and hive, and tells for each whether it is gone, queued for the next start, or remains: the
// machine's part (CheckMachine), then each profile's (CheckProfile).
TTraceOutcomes CheckRemoval(const std::vector<TUserProfile>& profiles);
// The machine-wide part of that look: the product's programs, install folders, registry entries and
// control files.
TTraceOutcomes CheckMachine();
// One profile's part: its shortcut and Start-menu folder, its certificate and trust values.
TTraceOutcomes CheckProfile(const TUserProfile& profile);
// Asks the Restart Manager who holds each file the look found in use (TTraceOutcome::InUse), the first
// kMostHoldersAsked of a run: what it answers is told, never acted on. Called as this process, never
// while the thread acts as a user.
void AskWhoHolds(TTraceOutcomes& outcomes);
// Each question takes a session of the manager and a look at every process's open files: a run asks
// about the few files in use it has, and not without end.
constexpr std::size_t kMostHoldersAsked = 32;

} // namespace u_Define
