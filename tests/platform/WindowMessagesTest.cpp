#include "platform/WindowMessages.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::SendMessageWhileResponsive;

namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT kSentToUs = WM_APP + 1;
constexpr UINT kPostedToUs = WM_APP + 2;

// A window of the test's own thread that counts what reaches it.
std::atomic<int> sentHandled{0};
std::atomic<int> postedHandled{0};

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kSentToUs)
        ++sentHandled;
    if (message == kPostedToUs)
        ++postedHandled;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeCountingWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "UntsalCountingWindow";
    ::RegisterClassA(&windowClass);
    return ::CreateWindowExA(0, "UntsalCountingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             ::GetModuleHandleA(nullptr), nullptr);
}

class SendMessageWhileResponsiveTest : public ::testing::Test {
protected:
    void SetUp() override { record = fixture::ScratchFolder() + "closes.txt"; }
    void TearDown() override { host.Terminate(); }

    HWND Window(const char* className, const char* name) { return ::FindWindowA(className, name); }

    std::string record;
    fixture::ChildProcess host;
};

TEST_F(SendMessageWhileResponsiveTest, ReturnsOnceTheWindowHasHandledIt) {
    host = fixture::StartWindowHost(record, {"IEFrame/Kept/keep"});
    EXPECT_TRUE(SendMessageWhileResponsive(Window("IEFrame", "Kept"), WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Kept"});
}

// A message box keeps its thread taking messages, so the system never counts the window hung: the
// wait lasts as long as the question, well past the 5 s after which a silent thread counts as hung.
// Meanwhile another thread's SendMessageA reaches us (as a second start of the program does);
// a posted message waits.
TEST_F(SendMessageWhileResponsiveTest, WaitsForAWindowAskingItsUserAndLetsSentMessagesThrough) {
    host = fixture::StartWindowHost(record, {"IEFrame/Asking/ask"});
    constexpr auto kQuestionLasts = 7s;

    std::atomic<HWND> ours{nullptr};
    std::atomic<bool> sentReturned{false};
    std::atomic<bool> answered{false};
    std::thread user([&] {
        HWND question = nullptr;
        fixture::WaitUntil(
            [&] { return ours != nullptr && (question = ::FindWindowA("#32770", "Asking")) != nullptr; });
        ::SendMessageA(ours, kSentToUs, 0, 0);
        sentReturned = true;
        ::PostMessageA(ours, kPostedToUs, 0, 0);
        std::this_thread::sleep_for(kQuestionLasts);
        answered = question != nullptr && ::PostMessageA(question, WM_COMMAND, IDNO, 0);
    });

    const auto start = Clock::now();
    bool handled = false;
    // The waiting thread owns the window the other thread sends to.
    fixture::FinishWithin(60s, [&] {
        ours = MakeCountingWindow();
        handled = SendMessageWhileResponsive(Window("IEFrame", "Asking"), WM_SYSCOMMAND, SC_CLOSE, 0);
        ::DestroyWindow(ours);
    });
    const auto elapsed = Clock::now() - start;
    user.join();

    ASSERT_TRUE(answered) << "the question was never shown";
    EXPECT_TRUE(handled);
    EXPECT_GE(elapsed, kQuestionLasts);
    EXPECT_TRUE(sentReturned);
    EXPECT_EQ(sentHandled, 1);
    EXPECT_EQ(postedHandled, 0) << "a posted message was handled during the wait";
    EXPECT_NE(Window("IEFrame", "Asking"), nullptr) << "No keeps the window";
    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Asking"});
}

TEST_F(SendMessageWhileResponsiveTest, GivesUpOnAWindowThatStopsResponding) {
    host = fixture::StartWindowHost(record, {"IEFrame/Hanging/hang"});
    bool handled = true;
    fixture::FinishWithin(
        60s, [&] { handled = SendMessageWhileResponsive(Window("IEFrame", "Hanging"), WM_SYSCOMMAND, SC_CLOSE, 0); });
    EXPECT_FALSE(handled);
    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Hanging"});
}

// Wine answers for a receiver that ends; without that answer the window's end alone must end the wait.
TEST_F(SendMessageWhileResponsiveTest, ReturnsWhenTheWindowGoesAway) {
    host = fixture::StartWindowHost(record, {"IEFrame/Asking/ask"});
    std::thread closer([&] {
        fixture::WaitUntil([] { return ::FindWindowA("#32770", "Asking") != nullptr; });
        host.Terminate();
    });
    const HWND asking = Window("IEFrame", "Asking");
    fixture::FinishWithin(60s, [&] { SendMessageWhileResponsive(asking, WM_SYSCOMMAND, SC_CLOSE, 0); });
    closer.join();
    EXPECT_FALSE(::IsWindow(asking));
}

TEST_F(SendMessageWhileResponsiveTest, NoWindowNoWait) {
    EXPECT_FALSE(SendMessageWhileResponsive(nullptr, WM_SYSCOMMAND, SC_CLOSE, 0));
}

} // namespace
