// The product's registry entries: the machine's, and the maker's trust in each user's hive.
#pragma once

#include <windows.h>

#include "ops/Traces.h"

#include <optional>

namespace u_Define {

struct TUserProfile;

// The product's class registration, start-up entry and uninstall entry under HKEY_LOCAL_MACHINE, in
// every view of MachineRegistryViews().
void RemoveRegistryEntries();

// The maker's certificate among the user's trusted publishers and its entries in the
// software-publishing trust database, below userRoot (the user's hive). Raises the registry error
// for a value that is not text.
void RemovePublisherTrust(HKEY userRoot = HKEY_CURRENT_USER);
// The same for one of every user's profiles, where one user's value must not stop the others': the
// registry error of a value that is not text ends only this profile's removal, and comes back as its
// trust database remaining, with the error's message as the reason. Nothing when it went through.
std::optional<TTraceOutcome> RemoveProfilePublisherTrust(const TUserProfile& profile);

} // namespace u_Define
