// The removal operations: each removes one kind of trace of the product, or supplies one thing the
// removal stages need. None reports what it found or whether it succeeded. This is the unit's index:
// a caller includes the header of the concept it uses.
#pragma once

#include "ops/ActiveXControl.h"  // the downloaded control, and WindowsFolderPath
#include "ops/Files.h"           // deleting files and folders, and what cannot be deleted now
#include "ops/Places.h"          // folder codes, the places the product can be, TPlace
#include "ops/Processes.h"       // ending the product's programs, and looking for them
#include "ops/Profiles.h"        // whose per-user traces, every user's profile, stale hives
#include "ops/RegistryCleanup.h" // the product's registry entries and the maker's trust
#include "ops/RemovalCheck.h"    // the look at what remains
#include "ops/Traces.h"          // what the look tells of each trace, the reasons, how the run ended
