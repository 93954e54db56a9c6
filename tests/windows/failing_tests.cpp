// Built to fail, for the bundle runner's own test alone: one test passes and one fails, and the
// runner must end non-zero and name the failing one. Never part of a suite or of the bundle.
#include <gtest/gtest.h>

namespace {

TEST(BuiltToFail, ThisOnePasses) {
    EXPECT_EQ(1 + 1, 2);
}

TEST(BuiltToFail, ThisOneFails) {
    ADD_FAILURE() << "built to fail: the runner must report this test";
}

} // namespace
