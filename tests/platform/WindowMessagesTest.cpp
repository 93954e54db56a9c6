#include "platform/WindowMessages.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using platform::SendMessageWhileResponsive;

namespace {

using Clock = std::chrono::steady_clock;

// The longest timeout there is: the tests below are about the window, not the time.
constexpr DWORD kNoLimit = INFINITE - 1;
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
    EXPECT_TRUE(SendMessageWhileResponsive(Window("IEFrame", "Kept"), WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit));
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
        handled = SendMessageWhileResponsive(Window("IEFrame", "Asking"), WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit);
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

// The run's deadline cuts the question short: the window stays, and nobody's answer is taken for it.
TEST_F(SendMessageWhileResponsiveTest, AWindowAskingItsUserIsWaitedForNoLongerThanTheTimeout) {
    host = fixture::StartWindowHost(record, {"IEFrame/Asking/ask"});
    bool handled = true;
    const auto start = Clock::now();
    fixture::FinishWithin(60s, [&] {
        handled = SendMessageWhileResponsive(Window("IEFrame", "Asking"), WM_SYSCOMMAND, SC_CLOSE, 0, 2000);
    });
    EXPECT_GE(Clock::now() - start, 1900ms) << "gave up before the question had its time";
    EXPECT_FALSE(handled);
    EXPECT_NE(::FindWindowA("#32770", "Asking"), nullptr) << "the question is no longer asked";
    EXPECT_NE(Window("IEFrame", "Asking"), nullptr);
    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Asking"});
}

TEST_F(SendMessageWhileResponsiveTest, GivesUpOnAWindowThatStopsResponding) {
    host = fixture::StartWindowHost(record, {"IEFrame/Hanging/hang"});
    bool handled = true;
    fixture::FinishWithin(60s, [&] {
        handled = SendMessageWhileResponsive(Window("IEFrame", "Hanging"), WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit);
    });
    EXPECT_FALSE(handled);
    EXPECT_EQ(fixture::RecordedCloses(record), std::vector<std::string>{"Hanging"});
}

// A window that, asked to close, asks its user and meanwhile destroys itself: its thread lives on
// inside the question, takes messages (so it never counts as hung) and does not answer until the
// question is closed. Only the window's end can end the wait.
constexpr char kDestroyingQuestion[] = "Destroying";

LRESULT CALLBACK DestroyingAskerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        ::SetTimer(window, 1, 200, nullptr);
        ::MessageBoxA(nullptr, "", kDestroyingQuestion, MB_OK);
        ::PostQuitMessage(0); // the window is gone: its thread's loop ends
        return 0;
    }
    if (message == WM_TIMER) {
        ::KillTimer(window, 1);
        ::DestroyWindow(window);
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// The window's end alone ends the wait: on a window destroyed while its thread still handles the
// message, and on one whose process ended (for which Wine also answers).
TEST_F(SendMessageWhileResponsiveTest, ReturnsWhenTheWindowGoesAway) {
    {
        SCOPED_TRACE("destroyed while its thread asks its user");
        std::atomic<HWND> asking{nullptr};
        std::atomic<bool> returned{false};
        std::thread owner([&] {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = DestroyingAskerProc;
            windowClass.hInstance = ::GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "UntsalDestroyingAsker";
            ::RegisterClassA(&windowClass);
            asking = ::CreateWindowExA(0, "UntsalDestroyingAsker", "", 0, 0, 0, 0, 0, nullptr, nullptr,
                                       ::GetModuleHandleA(nullptr), nullptr);
            MSG msg;
            while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
                ::DispatchMessageA(&msg);
        });
        // Closes the question once the wait has returned, or, where it does not return without the
        // question's answer, after a while, so that the test ends and fails.
        std::thread closer([&] {
            HWND question = nullptr;
            fixture::WaitUntil([&] { return (question = ::FindWindowA("#32770", kDestroyingQuestion)) != nullptr; },
                               30s);
            fixture::WaitUntil([&] { return returned.load(); }, 30s);
            if (question != nullptr)
                ::PostMessageA(question, WM_COMMAND, IDOK, 0);
        });
        ASSERT_TRUE(fixture::WaitUntil([&] { return asking.load() != nullptr; }));
        bool handled = true;
        fixture::FinishWithin(120s, [&] {
            handled = SendMessageWhileResponsive(asking, WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit);
            returned = true;
        });
        closer.join();
        owner.join();
        EXPECT_FALSE(::IsWindow(asking));
        EXPECT_FALSE(handled) << "the wait lasted until the question was answered";
    }
    {
        SCOPED_TRACE("its process ended");
        host = fixture::StartWindowHost(record, {"IEFrame/Asking/ask"});
        std::thread closer([&] {
            fixture::WaitUntil([] { return ::FindWindowA("#32770", "Asking") != nullptr; });
            host.Terminate();
        });
        const HWND asking = Window("IEFrame", "Asking");
        fixture::FinishWithin(60s, [&] { SendMessageWhileResponsive(asking, WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit); });
        closer.join();
        EXPECT_FALSE(::IsWindow(asking));
    }
}

// What a second start of the program trusts: a window of the very process that published it.
TEST_F(SendMessageWhileResponsiveTest, AWindowBelongsOnlyToTheProcessThatMadeIt) {
    host = fixture::StartWindowHost(record, {"IEFrame/Theirs/keep"});
    const DWORD hostId = host.Id();
    const HWND theirs = Window("IEFrame", "Theirs");
    ASSERT_NE(theirs, nullptr);
    const HWND ours = MakeCountingWindow();
    ASSERT_NE(ours, nullptr);
    EXPECT_TRUE(platform::WindowBelongsTo(ours, ::GetCurrentProcessId()));
    EXPECT_TRUE(platform::WindowBelongsTo(theirs, hostId));
    EXPECT_FALSE(platform::WindowBelongsTo(theirs, ::GetCurrentProcessId()));
    EXPECT_FALSE(platform::WindowBelongsTo(ours, hostId));
    EXPECT_FALSE(platform::WindowBelongsTo(ours, 0));
    EXPECT_FALSE(platform::WindowBelongsTo(nullptr, ::GetCurrentProcessId()));
    ::DestroyWindow(ours);
    EXPECT_FALSE(platform::WindowBelongsTo(ours, ::GetCurrentProcessId())) << "a window that is gone";
    host.Terminate();
    EXPECT_FALSE(platform::WindowBelongsTo(theirs, hostId)) << "the window of a process that ended";
}

TEST_F(SendMessageWhileResponsiveTest, NoWindowNoWait) {
    EXPECT_FALSE(SendMessageWhileResponsive(nullptr, WM_SYSCOMMAND, SC_CLOSE, 0, kNoLimit));
}

} // namespace
