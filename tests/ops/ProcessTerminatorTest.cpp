#include "ops/u_Define.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;
using u_Define::TerminateProcessByPath;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kInstalled = "C:\\Program Files\\tsal\\tesalo.exe";
constexpr auto kPause = 500ms;

// TerminateProcess(…, 0) is the only way the stand-in ends with 0 here; the tests' own clean-up ends
// it with 1.
bool EndedByTheRoutine(const fixture::ChildProcess& process) {
    return process.WaitForExit(10s) && process.ExitCode() == 0;
}

// Whatever the outcome, no stand-in outlives its test.
class TerminateProcessByPathTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& process : started)
            process.Terminate();
    }

    const fixture::ChildProcess& StartProduct(const std::string& path) {
        started.push_back(fixture::StartProductCopy(path));
        return started.back();
    }

    std::deque<fixture::ChildProcess> started;
};

TEST_F(TerminateProcessByPathTest, EndsEveryCopyOfTheFileAndNothingElse) {
    const auto& first = StartProduct(kInstalled);
    const auto& second = StartProduct(kInstalled);
    const auto& elsewhere = StartProduct("C:\\Program Files\\tsal-old\\tesalo.exe");
    const auto& otherName = StartProduct("C:\\Program Files\\tsal\\tesalo2.exe");

    const auto start = Clock::now();
    EXPECT_TRUE(TerminateProcessByPath(kInstalled));
    const auto elapsed = Clock::now() - start;

    EXPECT_TRUE(EndedByTheRoutine(first));
    EXPECT_TRUE(EndedByTheRoutine(second));
    EXPECT_TRUE(elsewhere.Running());
    EXPECT_TRUE(otherName.Running());
    EXPECT_GE(elapsed, 2 * kPause) << "a pause after each ended process";
}

struct Spelling {
    std::string installed;
    std::string target;
};

class TerminateProcessByPathSpelling : public TerminateProcessByPathTest,
                                       public ::testing::WithParamInterface<Spelling> {};

TEST_P(TerminateProcessByPathSpelling, MatchesInAnyAsciiCase) {
    const auto& running = StartProduct(GetParam().installed);
    EXPECT_TRUE(TerminateProcessByPath(GetParam().target));
    EXPECT_TRUE(EndedByTheRoutine(running));
}

INSTANTIATE_TEST_SUITE_P(Paths, TerminateProcessByPathSpelling,
                         ::testing::Values(Spelling{kInstalled, "C:\\PROGRAM FILES\\TSAL\\TESALO.EXE"},
                                           Spelling{kInstalled, "c:\\program files\\tsal\\tesalo.exe"},
                                           Spelling{"C:\\Program Files\\테살로\\tesalo.exe",
                                                    "C:\\PROGRAM FILES\\테살로\\TeSaLo.exe"}));

// Measures the absence of the pause that belongs to an ended process, not speed: the walk itself
// takes a few milliseconds. The first call binds the functions and loads PSAPI.dll.
TEST_F(TerminateProcessByPathTest, NothingRunningIsTrueWithoutAPause) {
    ASSERT_TRUE(TerminateProcessByPath(kInstalled));
    const auto start = Clock::now();
    EXPECT_TRUE(TerminateProcessByPath(kInstalled));
    EXPECT_LT(Clock::now() - start, kPause);
}

} // namespace
