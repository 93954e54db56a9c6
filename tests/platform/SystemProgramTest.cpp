// Starting a program of the System folder and waiting for it while answering what it sends. The
// program is the system's regsvr32 with the test control (tests/helpers/zidoveza.cpp), which records
// in the registry what it did.
#include "platform/SystemProgram.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kRecordKey = "Software\\untsal-test\\zidoveza";
constexpr DWORD kLimitMs = 5000;

int answered = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NULL)
        ++answered;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A control that sends to the waiting thread's window without end, each message as soon as the one
// before is answered: every one of them ends the wait early. The wait still ends at its limit instead
// of lasting as long as the messages keep coming, and the program, still at work, is ended there.
TEST(RunSystemProgramHidden, EndsAtItsLimitWhileMessagesKeepComing) {
    const std::string control = fixture::ScratchFolder() + "zidoveza.ocx";
    ASSERT_TRUE(::CopyFileA(fixture::BuiltProgram("zidoveza.ocx").c_str(), control.c_str(), FALSE));
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "KeepSendingMs", 120000);

    platform::ProgramRun run;
    bool unregistered = true;
    int answeredByTheLimit = 0;
    Clock::duration took{};
    fixture::FinishWithin(40s, [&] {
        // The window belongs to the waiting thread, as the removal window does.
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = CountingProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "TfrmRemTsal";
        ::RegisterClassA(&windowClass);
        const HWND window = ::CreateWindowExA(0, "TfrmRemTsal", "테살로 제거", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                              nullptr, nullptr, windowClass.hInstance, nullptr);
        const auto start = Clock::now();
        run =
            platform::RunSystemProgramHidden(L"regsvr32.exe", L"/u /s \"" + fixture::Widen(control) + L"\"", kLimitMs);
        took = Clock::now() - start;
        answeredByTheLimit = answered;
        unregistered = fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "unregistered");
        ::DestroyWindow(window); // the control stops sending
    });

    EXPECT_EQ(run.End, platform::ProgramEnd::Stopped)
        << "the control sends for two minutes: regsvr32 cannot have ended";
    EXPECT_GE(took, std::chrono::milliseconds(kLimitMs - 100)) << "returned before the limit";
    EXPECT_LT(took, std::chrono::milliseconds(kLimitMs + 3000)) << "held past the limit by the messages";
    EXPECT_GT(answeredByTheLimit, 10) << "the control did not keep sending; the test shows nothing";
    EXPECT_FALSE(unregistered);
}

// Only the System folder's program is ever started: a name it lacks is not looked for anywhere else,
// not even in the current folder, which holds one.
TEST(RunSystemProgramHidden, AProgramTheSystemFolderLacksIsNotStarted) {
    const std::string folder = fixture::ScratchFolder();
    ASSERT_TRUE(::CopyFileA(fixture::BuiltProgram("product_standin.exe").c_str(),
                            (folder + "untsal-nowhere.exe").c_str(), FALSE));
    char previous[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(::SetCurrentDirectoryA(folder.c_str()));
    const platform::ProgramRun run = platform::RunSystemProgramHidden(L"untsal-nowhere.exe", L"", kLimitMs);
    ::SetCurrentDirectoryA(previous);
    EXPECT_EQ(run.End, platform::ProgramEnd::NotStarted);
    EXPECT_EQ(run.Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

} // namespace
