// The look at what remains after the removal.
#pragma once

#include "ops/Traces.h"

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

} // namespace u_Define
