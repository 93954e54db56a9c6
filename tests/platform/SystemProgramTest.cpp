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
    EXPECT_GT(answeredByTheLimit, 10) << "the control did not keep sending; the test shows nothing";
    // A wait that started again after each message would have lasted until the control stopped
    // sending, and regsvr32 would then have ended by itself with the control unregistered.
    EXPECT_FALSE(unregistered);
}

std::string Recorded(const std::string& name) {
    char text[4096] = {};
    DWORD size = sizeof text;
    ::RegGetValueA(HKEY_CURRENT_USER, kRecordKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
}

DWORD RecordedNumber(const std::string& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    ::RegGetValueA(HKEY_CURRENT_USER, kRecordKey.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
}

bool HasEnded(DWORD processId) {
    const platform::ProcessHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
    return !process || ::WaitForSingleObject(process.get(), 5000) == WAIT_OBJECT_0;
}

std::string Folder(UINT(WINAPI* get)(LPSTR, UINT)) {
    char path[MAX_PATH + 1] = {};
    get(path, MAX_PATH);
    return path;
}

// A control that never returns from its unregistration, after starting a program of its own (as a
// 32-bit regsvr32 starts its 64-bit helper): at the limit regsvr32 is ended with everything it
// started. It was given the system's environment, nothing of this program's. (On Windows too: it
// plants only in its scratch folder and its record key.)
TEST(RunSystemProgramHidden, EndsItsWholeJobAtTheLimitAndGivesTheSystemsEnvironment) {
    const std::string control = fixture::ScratchFolder() + "zidoveza.ocx";
    ASSERT_TRUE(::CopyFileA(fixture::BuiltProgram("zidoveza.ocx").c_str(), control.c_str(), FALSE));
    const std::string helper = fixture::BuiltProgram("product_standin.exe");
    ::RegSetKeyValueA(HKEY_CURRENT_USER, kRecordKey.c_str(), "StartHelper", REG_SZ, helper.c_str(),
                      static_cast<DWORD>(helper.size() + 1));
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "NeverReturn", 1);
    ASSERT_TRUE(::SetEnvironmentVariableA("UNTSAL_CALLER_MARK", "the caller's"));
    ASSERT_TRUE(::SetEnvironmentVariableA("PATH", "C:\\caller;C:\\windows\\system32"));
    ASSERT_TRUE(::SetEnvironmentVariableA("TEMP", "C:\\caller"));

    const platform::ProgramRun run =
        platform::RunSystemProgramHidden(L"regsvr32.exe", L"/u /s \"" + fixture::Widen(control) + L"\"", 3000);

    EXPECT_EQ(run.End, platform::ProgramEnd::Stopped);
    ASSERT_NE(RecordedNumber("ProcessId"), 0u) << "the control's unregistration never ran";
    ASSERT_NE(RecordedNumber("HelperProcessId"), 0u) << "the control started no helper; the test shows nothing";
    EXPECT_TRUE(HasEnded(RecordedNumber("ProcessId"))) << "regsvr32 still runs";
    EXPECT_TRUE(HasEnded(RecordedNumber("HelperProcessId"))) << "what regsvr32 started still runs";

    const std::string windows = Folder(::GetSystemWindowsDirectoryA);
    const std::string system = Folder(::GetSystemDirectoryA);
    EXPECT_EQ(Recorded("EnvSystemRoot"), windows);
    EXPECT_EQ(Recorded("Envwindir"), windows);
    EXPECT_EQ(Recorded("EnvTEMP"), windows + "\\Temp");
    EXPECT_EQ(Recorded("EnvTMP"), windows + "\\Temp");
    EXPECT_EQ(Recorded("EnvPATH"), system + ";" + windows);
    EXPECT_FALSE(fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "EnvCallerMark")) << "the caller's environment";
}

// A control whose unregistration fails: regsvr32 ends by itself and says so in its exit code.
TEST(RunSystemProgramHidden, AFailedUnregistrationEndsWithItsCode) {
    const std::string control = fixture::ScratchFolder() + "zidoveza.ocx";
    ASSERT_TRUE(::CopyFileA(fixture::BuiltProgram("zidoveza.ocx").c_str(), control.c_str(), FALSE));
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "Fail", 1);
    const platform::ProgramRun run =
        platform::RunSystemProgramHidden(L"regsvr32.exe", L"/u /s \"" + fixture::Widen(control) + L"\"", kLimitMs);
    EXPECT_EQ(run.End, platform::ProgramEnd::Ended);
    EXPECT_NE(run.ExitCode, 0u);
}

} // namespace
