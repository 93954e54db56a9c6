// RedirectionGuard: asked for at the program's start, and taken only when the system reads it back as
// on. Wine answers yes to every mitigation policy and reads nothing back: there the guard must never
// count as on; Windows with the policy must read it back as on.
#include "platform/RedirectionGuard.h"

#include "tests/support/Platform.h"

#include <gtest/gtest.h>

namespace {

TEST(RedirectionGuard, AStubsYesIsNeverTakenForOn) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "Wine's stub alone answers yes without reading back";
    const platform::RedirectionGuard guard = platform::TurnOnRedirectionGuard();
    EXPECT_NE(guard.state, platform::GuardState::On);
    EXPECT_NE(platform::RedirectionGuardNote(guard).find("not confirmed"), std::string::npos)
        << platform::RedirectionGuardNote(guard);
}

// Windows 11 and Windows 10 22H2 with its updates have the policy; older Windows refuse it by name.
TEST(RedirectionGuard, IsReadBackAsOn) {
    SKIP_WHERE_WINE_LACKS("RedirectionGuard");
    const platform::RedirectionGuard guard = platform::TurnOnRedirectionGuard();
    if (guard.state == platform::GuardState::Refused || guard.state == platform::GuardState::Missing)
        GTEST_SKIP() << "this Windows lacks the RedirectionGuard policy: " << platform::RedirectionGuardNote(guard);
    EXPECT_EQ(guard.state, platform::GuardState::On) << platform::RedirectionGuardNote(guard);
    EXPECT_EQ(platform::RedirectionGuardNote(guard), "RedirectionGuard: on");
}

} // namespace
