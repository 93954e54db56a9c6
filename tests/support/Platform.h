// Which system a test program runs on: Wine here, or a real Windows (the test bundle). Wine lacks
// what matters most for an elevated removal (junctions, permissions, sessions, private namespaces,
// POSIX deletion, RedirectionGuard, the .local lookup): a test of those runs for real only on Windows
// and reports itself skipped under Wine, naming what Wine lacks.
#pragma once

#include <gtest/gtest.h>

namespace fixture {

// wine_get_version is exported by Wine's ntdll and by no Windows.
bool RunsUnderWine();

} // namespace fixture

// At the top of a test that only Windows can answer: skips under Wine with what is missing there.
#define SKIP_WHERE_WINE_LACKS(what)                                                                      \
    do {                                                                                                   \
        if (fixture::RunsUnderWine())                                                                      \
            GTEST_SKIP() << "only Windows can show this; Wine lacks " << (what);                           \
    } while (false)
