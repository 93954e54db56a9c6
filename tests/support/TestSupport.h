// Fixtures for tests that run inside a scratch Wine prefix: real files, folders, registry entries and
// processes. Every test program runs in its own copy of the prefix, so tests may change anything in
// it, the product's real locations included. One header per concern; this one brings them all.
#pragma once

#include "tests/support/Debugging.h"
#include "tests/support/Files.h"
#include "tests/support/Platform.h"
#include "tests/support/Profiles.h"
#include "tests/support/Programs.h"
#include "tests/support/RegistryEntries.h"
#include "tests/support/Security.h"
#include "tests/support/Windows.h"
