#include "ops/u_Define.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace u_Define;

namespace {

const std::string kRecordKey = "Software\\untsal-test\\zidoveza";

class ActiveXControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        char buffer[MAX_PATH + 1] = {};
        ::GetWindowsDirectoryA(buffer, MAX_PATH);
        windows = std::string(buffer) + "\\";
        ::GetSystemDirectoryA(buffer, MAX_PATH);
        system = std::string(buffer) + "\\";
        downloaded = windows + "Downloaded Program Files\\";
        control = downloaded + "zidoveza.ocx";
        information = downloaded + "zidoveza.inf";
        installer = system + "zidoveza.exe";
        dataFile = system + "테살로.sui";
        fixture::MakeFolder(downloaded);
    }

    // The test control: a DLL regsvr32 can load, which records its calls in the registry.
    void PlantControl(DWORD attributes = 0) {
        ASSERT_TRUE(::CopyFileA(fixture::BuiltProgram("zidoveza.ocx").c_str(), control.c_str(), FALSE));
        if (attributes != 0)
            fixture::SetAttributes(control, attributes);
    }
    void PlantCompanions() {
        fixture::MakeFile(information, "[Add.Code]");
        fixture::MakeFile(installer, "MZ");
        fixture::MakeFile(dataFile, "data");
    }
    bool Unregistered() const { return fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "unregistered"); }
    std::string Recorded(const std::string& name) const {
        char text[MAX_PATH + 1] = {};
        DWORD size = sizeof text;
        ::RegGetValueA(HKEY_CURRENT_USER, kRecordKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size);
        return text;
    }
    DWORD RecordedNumber(const std::string& name) const {
        DWORD value = 0;
        DWORD size = sizeof value;
        ::RegGetValueA(HKEY_CURRENT_USER, kRecordKey.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size);
        return value;
    }
    void SetUnregisterDelay(DWORD ms) { fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "UnregisterDelayMs", ms); }

    std::string windows, system, downloaded, control, information, installer, dataFile;
};

TEST_F(ActiveXControlTest, UnregistersThenDeletesControlAndCompanions) {
    PlantControl();
    PlantCompanions();
    fixture::MakeFile(system + "zidoveza.inf"); // looked for beside the control only

    const std::optional<platform::ProgramRun> run = RemoveActiveXControl();

    EXPECT_EQ(WindowsFolderPath, windows);
    EXPECT_EQ(SystemFolderPath, system);
    EXPECT_TRUE(Unregistered()) << "regsvr32 /u did not reach the control";
    // The System folder's regsvr32, by its full path, started there: never one of the current
    // folder's or of the program's.
    EXPECT_EQ(Recorded("Program"), system + "regsvr32.exe");
    std::string folder = Recorded("WorkingFolder");
    if (!folder.empty() && folder.back() != '\\')
        folder += '\\';
    EXPECT_EQ(folder, system);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->End, platform::ProgramEnd::Ended);
    EXPECT_EQ(run->ExitCode, 0u);
    EXPECT_FALSE(fixture::Exists(control));
    EXPECT_FALSE(fixture::Exists(information));
    EXPECT_FALSE(fixture::Exists(installer));
    EXPECT_FALSE(fixture::Exists(dataFile));
    EXPECT_TRUE(fixture::Exists(system + "zidoveza.inf"));
    EXPECT_TRUE(fixture::IsFolder(downloaded));
}

TEST_F(ActiveXControlTest, ControlAloneIsUnregisteredAndDeleted) {
    PlantControl();
    RemoveActiveXControl();
    EXPECT_TRUE(Unregistered());
    EXPECT_FALSE(fixture::Exists(control));
}

TEST_F(ActiveXControlTest, WithoutTheControlNothingHappens) {
    PlantCompanions();
    fixture::MakeFolder(control); // a folder in the control's place is no control

    EXPECT_FALSE(RemoveActiveXControl().has_value()) << "nothing to unregister, nothing to log";

    EXPECT_FALSE(Unregistered());
    EXPECT_TRUE(fixture::IsFolder(control));
    EXPECT_TRUE(fixture::Exists(information));
    EXPECT_TRUE(fixture::Exists(installer));
    EXPECT_TRUE(fixture::Exists(dataFile));
    // The folders are set even when there is nothing to remove.
    EXPECT_EQ(WindowsFolderPath, windows);
    EXPECT_EQ(SystemFolderPath, system);
}

TEST_F(ActiveXControlTest, ReadOnlyControlStaysAndTheRestGoes) {
    PlantControl(FILE_ATTRIBUTE_READONLY);
    PlantCompanions();
    RemoveActiveXControl();
    EXPECT_TRUE(fixture::Exists(control));
    EXPECT_FALSE(fixture::Exists(information));
    EXPECT_FALSE(fixture::Exists(installer));
    EXPECT_FALSE(fixture::Exists(dataFile));
}

// A slow unregistration is waited for: the control is deleted only after regsvr32 is done with it.
TEST_F(ActiveXControlTest, WaitsForTheUnregistration) {
    PlantControl();
    SetUnregisterDelay(2000);
    RemoveActiveXControl();
    EXPECT_TRUE(Unregistered()) << "returned before regsvr32 had unregistered the control";
    EXPECT_FALSE(fixture::Exists(control));
}

// A control that hangs in its unregistration does not hold the removal.
TEST_F(ActiveXControlTest, HungUnregistrationDoesNotHoldTheRemoval) {
    PlantControl();
    PlantCompanions();
    SetUnregisterDelay(120000);
    const auto start = std::chrono::steady_clock::now();
    const std::optional<platform::ProgramRun> run = RemoveActiveXControl();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
    EXPECT_FALSE(Unregistered());
    EXPECT_FALSE(fixture::Exists(installer));
    EXPECT_FALSE(fixture::Exists(dataFile));
    // Ended at its limit, so it holds the control no more: the control goes with the rest.
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->End, platform::ProgramEnd::Stopped);
    const platform::ProcessHandle regsvr32(::OpenProcess(SYNCHRONIZE, FALSE, RecordedNumber("ProcessId")));
    EXPECT_TRUE(!regsvr32 || ::WaitForSingleObject(regsvr32.get(), 0) == WAIT_OBJECT_0) << "regsvr32 still runs";
    EXPECT_FALSE(fixture::Exists(control));
}

// The removal window of this thread, as the control finds it, counting what it handles.
int settingChanges = 0;
int postedTaken = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTINGCHANGE)
        ++settingChanges;
    if (message == WM_APP)
        ++postedTaken;
    return ::DefWindowProcA(window, message, wParam, lParam);
}

// A control that sends a message to the removal window while it unregisters waits for this thread,
// which waits for regsvr32: the message is answered during the wait, so the unregistration ends
// long before the limit and the control is deleted. Posted messages (a click, say) stay queued.
TEST_F(ActiveXControlTest, AnswersAMessageTheControlSendsWhileUnregisteringAndTakesNoOther) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = CountingProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "TfrmRemTsal";
    ASSERT_NE(::RegisterClassA(&windowClass), 0);
    const HWND window = ::CreateWindowExA(0, "TfrmRemTsal", "테살로 제거", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                          nullptr, windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    ::PostMessageA(window, WM_APP, 0, 0);
    PlantControl();
    PlantCompanions();
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "SendToRemovalWindow", 1);

    const auto start = std::chrono::steady_clock::now();
    RemoveActiveXControl();
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(settingChanges, 1);
    EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "Answered"));
    EXPECT_TRUE(Unregistered());
    EXPECT_LT(took, std::chrono::seconds(4)) << "waited out the limit";
    EXPECT_FALSE(fixture::Exists(control));
    EXPECT_FALSE(fixture::Exists(dataFile));
    EXPECT_EQ(postedTaken, 0) << "a posted message was taken during the wait";
    MSG msg;
    EXPECT_TRUE(::PeekMessageA(&msg, window, WM_APP, WM_APP, PM_REMOVE)) << "the posted message is gone";
    ::DestroyWindow(window);
}

} // namespace
