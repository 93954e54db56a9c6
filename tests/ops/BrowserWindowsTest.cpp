#include "ops/Processes.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using u_Define::CloseBrowserWindows;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPause = 500ms;

std::string ClassOf(HWND window) {
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// Titles of the top-level windows of a process, in Z order from the top. Wine gives each thread with
// windows a hidden "IME" window of its own; those are left out.
std::vector<std::string> WindowsInZOrder(DWORD processId) {
    std::vector<std::string> titles;
    for (HWND window = ::GetWindow(::GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = ::GetWindow(window, GW_HWNDNEXT)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        char title[256] = {};
        if (owner == processId && ClassOf(window) != "IME" && ::GetWindowTextA(window, title, sizeof title) > 0)
            titles.emplace_back(title);
    }
    return titles;
}

class CloseBrowserWindowsTest : public ::testing::Test {
protected:
    void SetUp() override { record = fixture::ScratchFolder() + "closes.txt"; }
    void TearDown() override { host.Terminate(); }

    std::string record;
    fixture::ChildProcess host;
};

// Folder 1 closes on the request, as Explorer does; the walk goes on below it. The others stay, so
// a second request would be seen.
TEST_F(CloseBrowserWindowsTest, AsksEachBrowserAndFolderWindowOnceFromTheTop) {
    host = fixture::StartWindowHost(record, {"CabinetWClass/Folder 1", "CabinetWClass/Folder 2/keep",
                                             "IEFrame/Browser/keep,hidden", "IEFrame2/Near miss/keep",
                                             "IEFram/Prefix/keep", "Notepad/Other/keep,hidden"});
    std::vector<std::string> expected;
    for (const auto& title : WindowsInZOrder(host.Id()))
        if (title == "Folder 1" || title == "Folder 2" || title == "Browser")
            expected.push_back(title);
    ASSERT_EQ(expected.size(), 3u);

    CloseBrowserWindows();

    EXPECT_EQ(fixture::RecordedCloses(record), expected);
    EXPECT_EQ(::FindWindowA("CabinetWClass", "Folder 1"), nullptr);
    EXPECT_NE(::FindWindowA("IEFrame", "Browser"), nullptr);
}

// Class names are compared with their letter case. The spelling that registers a class first names
// it for the whole Wine session, so these run in a prefix that has no IEFrame or CabinetWClass.
// Nothing matches, and the pause is still taken.
TEST_F(CloseBrowserWindowsTest, OtherSpellingsGetNothingAndThePauseIsTaken) {
    host = fixture::StartWindowHost(record, {"ieframe/lower/keep", "CABINETWCLASS/upper/keep,hidden"});
    ASSERT_EQ(ClassOf(::FindWindowA("ieframe", "lower")), "ieframe");
    ASSERT_EQ(ClassOf(::FindWindowA("CABINETWCLASS", "upper")), "CABINETWCLASS");

    const auto start = Clock::now();
    CloseBrowserWindows();
    EXPECT_GE(Clock::now() - start, kPause);

    EXPECT_TRUE(fixture::RecordedCloses(record).empty());
}

// The hung window lies above the other one, so the walk must get past it.
TEST_F(CloseBrowserWindowsTest, AHungWindowDoesNotHoldTheWalk) {
    host = fixture::StartWindowHost(record, {"CabinetWClass/Below/keep", "IEFrame/Hung/hung"});
    ASSERT_EQ(WindowsInZOrder(host.Id()), (std::vector<std::string>{"Hung", "Below"}));

    fixture::FinishWithin(60s, [] { CloseBrowserWindows(); });

    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Below"});
}

} // namespace
