#include "ops/Processes.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <deque>

using namespace std::chrono_literals;
using u_Define::LookForPrograms;
using u_Define::TerminateProcessByPath;
using u_Define::TerminateProcessesByPath;
using u_Define::TProgramState;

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

TEST_P(TerminateProcessByPathSpelling, MatchesInAnyLetterCase) {
    const auto& running = StartProduct(GetParam().installed);
    EXPECT_TRUE(TerminateProcessByPath(GetParam().target));
    EXPECT_TRUE(EndedByTheRoutine(running));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, TerminateProcessByPathSpelling,
    ::testing::Values(Spelling{kInstalled, "C:\\PROGRAM FILES\\TSAL\\TESALO.EXE"},
                      Spelling{kInstalled, "c:\\program files\\tsal\\tesalo.exe"},
                      Spelling{"C:\\Program Files\\테살로\\tesalo.exe", "C:\\PROGRAM FILES\\테살로\\TeSaLo.exe"},
                      // Windows folds the letters of every script in file names.
                      Spelling{"C:\\Program Files\\Ж\\tesalo.exe", "C:\\Program Files\\ж\\tesalo.exe"}));

// Two Korean folder names whose code page 949 bytes differ only where a second byte looks like a capital
// letter (갂 81 41, 갵 81 61): two folders, and the program in the other one keeps running.
TEST_F(TerminateProcessByPathTest, AKoreanNameIsNotTakenForAnotherThatDiffersInATrailByte) {
    const auto& running = StartProduct("C:\\Program Files\\갂\\tesalo.exe");
    EXPECT_TRUE(TerminateProcessByPath("C:\\Program Files\\갵\\tesalo.exe"));
    EXPECT_TRUE(running.Running());
    const auto looks = LookForPrograms({"C:\\Program Files\\갵\\tesalo.exe", "C:\\Program Files\\갂\\tesalo.exe"});
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].State, TProgramState::NotRunning);
    EXPECT_EQ(looks[1].State, TProgramState::Runs);
}

// Every Program Files folder in one walk of the list: each path's own programs end, with the pause
// after each, and nothing else; the look tells each path apart.
TEST_F(TerminateProcessByPathTest, OneWalkServesEveryPath) {
    const std::string x86 = "C:\\Program Files (x86)\\tsal\\tesalo.exe";
    const std::string absent = "D:\\Program Files\\tsal\\tesalo.exe";
    const auto& first = StartProduct(kInstalled);
    const auto& second = StartProduct(x86);
    const auto& elsewhere = StartProduct("C:\\Program Files\\tsal-old\\tesalo.exe");

    const auto looks = LookForPrograms({kInstalled, absent, x86});
    ASSERT_EQ(looks.size(), 3u);
    EXPECT_EQ(looks[0].State, TProgramState::Runs);
    EXPECT_EQ(looks[1].State, TProgramState::NotRunning);
    EXPECT_EQ(looks[2].State, TProgramState::Runs);

    const auto start = Clock::now();
    EXPECT_TRUE(TerminateProcessesByPath({kInstalled, absent, x86}));
    EXPECT_GE(Clock::now() - start, 2 * kPause);
    EXPECT_TRUE(EndedByTheRoutine(first));
    EXPECT_TRUE(EndedByTheRoutine(second));
    EXPECT_TRUE(elsewhere.Running());
    for (const auto& look : LookForPrograms({kInstalled, absent, x86}))
        EXPECT_EQ(look.State, TProgramState::NotRunning);
}

// Without a way to read a process's path (before Windows Vista), no process is ended: by its file name
// alone it may be a program of the same name elsewhere. The look does not call that "not running":
// a process of the program's name runs from a folder it cannot tell.
TEST_F(TerminateProcessByPathTest, WithoutThePathOfAProcessNothingIsEndedAndTheLookCannotTell) {
    platform::ProcessImageNames names;
    names.queryImageName = "QueryFullProcessImageNameMissing";
    platform::ProcessImageFunctions missing(names);
    const auto& running = StartProduct(kInstalled);

    EXPECT_TRUE(TerminateProcessesByPath({kInstalled}, missing));
    EXPECT_TRUE(running.Running());
    const auto looks = LookForPrograms({kInstalled, "C:\\Program Files\\tsal\\other.exe"}, missing);
    ASSERT_EQ(looks.size(), 2u);
    EXPECT_EQ(looks[0].State, TProgramState::CannotTell);
    EXPECT_EQ(looks[0].Error, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(looks[1].State, TProgramState::NotRunning) << "no process of that name runs";
}

// Nothing of the path running: the walk reaches its end and says so, ending nothing, also the second
// time (the first call binds the functions). That no pause is made then is a matter of time, measured
// by the whole-run benchmark (tools/bench.sh run: the run's own work, stage 1 included).
TEST_F(TerminateProcessByPathTest, NothingRunningIsTrue) {
    const auto& other = StartProduct("C:\\Program Files\\tsal-old\\tesalo.exe");
    ASSERT_TRUE(TerminateProcessByPath(kInstalled));
    EXPECT_TRUE(TerminateProcessByPath(kInstalled));
    EXPECT_TRUE(other.Running()) << "a program of the same name elsewhere was ended";
}

} // namespace
