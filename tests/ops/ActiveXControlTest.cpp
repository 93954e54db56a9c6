#include "ops/ActiveXControl.h"
#include "ops/Traces.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
    // Left by an earlier call, say: the routine sets the folder afresh and builds its paths from it.
    WindowsFolderPath = fixture::ScratchFolder();

    const TControlRemoval removal = RemoveActiveXControl();
    const std::optional<platform::ProgramRun>& run = removal.Unregistration;

    EXPECT_EQ(WindowsFolderPath, windows);
    EXPECT_TRUE(Unregistered()) << "regsvr32 /u did not reach the control";
    EXPECT_EQ(Recorded("CommandLine"), "\"" + system + "regsvr32.exe\" /u /s \"" + control + "\"");
    EXPECT_EQ(removal.Remains.size(), 0u);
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

    WindowsFolderPath = fixture::ScratchFolder();
    const TControlRemoval removal = RemoveActiveXControl();
    EXPECT_FALSE(removal.Unregistration.has_value()) << "nothing to unregister, nothing to log";
    EXPECT_EQ(removal.Remains.size(), 0u);

    EXPECT_FALSE(Unregistered());
    EXPECT_TRUE(fixture::IsFolder(control));
    EXPECT_TRUE(fixture::Exists(information));
    EXPECT_TRUE(fixture::Exists(installer));
    EXPECT_TRUE(fixture::Exists(dataFile));
    // The folder is set even when there is nothing to remove.
    EXPECT_EQ(WindowsFolderPath, windows);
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

// A control that never returns from its unregistration does not hold the removal: regsvr32 is ended
// at its limit with what it started, and the files go. But the control was never unregistered, and it
// stays in the end's list with why, the end red.
TEST_F(ActiveXControlTest, HungUnregistrationEndsAtItsLimitAndTheControlRemains) {
    PlantControl();
    PlantCompanions();
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "NeverReturn", 1);
    const TControlRemoval removal = RemoveActiveXControl(3000);
    EXPECT_FALSE(Unregistered());
    ASSERT_TRUE(removal.Unregistration.has_value());
    EXPECT_EQ(removal.Unregistration->End, platform::ProgramEnd::Stopped);
    const platform::ProcessHandle regsvr32(::OpenProcess(SYNCHRONIZE, FALSE, RecordedNumber("ProcessId")));
    EXPECT_TRUE(!regsvr32 || ::WaitForSingleObject(regsvr32.get(), 5000) == WAIT_OBJECT_0) << "regsvr32 still runs";
    // Ended, it holds the control no more: the control goes with the rest.
    EXPECT_FALSE(fixture::Exists(control));
    EXPECT_FALSE(fixture::Exists(installer));
    EXPECT_FALSE(fixture::Exists(dataFile));
    ASSERT_EQ(removal.Remains.size(), 1u);
    EXPECT_EQ(removal.Remains[0].Trace, control);
    EXPECT_EQ(removal.Remains[0].Reason, ReasonText(TReason::UnregistrationStopped));
    EXPECT_EQ(RemovalEnd(removal.Remains), TRemovalEnd::Incomplete);
}

// How regsvr32 ran decides whether the unregistration finished: only an end by itself with 0.
TEST(UnregistrationRemains, OnlyACleanEndFinishesIt) {
    using platform::ProgramEnd;
    struct Case {
        platform::ProgramRun run;
        const char* reason; // nullptr: finished
        DWORD error;
    };
    const Case cases[] = {
        {{ProgramEnd::Ended, 0, 0}, nullptr, 0},
        {{ProgramEnd::Ended, 5, 0}, ReasonText(TReason::UnregistrationFailed), 5},
        {{ProgramEnd::Stopped, 0, 0}, ReasonText(TReason::UnregistrationStopped), 0},
        {{ProgramEnd::LeftRunning, 0, ERROR_ACCESS_DENIED},
         ReasonText(TReason::UnregistrationStopped),
         ERROR_ACCESS_DENIED},
        {{ProgramEnd::NotStarted, 0, ERROR_FILE_NOT_FOUND},
         ReasonText(TReason::UnregistrationNotStarted),
         ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        const std::optional<TTraceOutcome> remains = UnregistrationRemains("C:\\x.ocx", c.run);
        ASSERT_EQ(remains.has_value(), c.reason != nullptr) << static_cast<int>(c.run.End);
        if (!remains)
            continue;
        EXPECT_EQ(remains->State, TTraceState::Remains);
        EXPECT_EQ(remains->Reason, c.reason);
        EXPECT_EQ(remains->Error, c.error);
    }
}

// A control that reports a failure: the same red end, with regsvr32's code.
TEST_F(ActiveXControlTest, FailedUnregistrationLeavesTheControlListed) {
    PlantControl();
    fixture::SetDword(HKEY_CURRENT_USER, kRecordKey, "Fail", 1);
    const TControlRemoval removal = RemoveActiveXControl();
    ASSERT_TRUE(removal.Unregistration.has_value());
    EXPECT_EQ(removal.Unregistration->End, platform::ProgramEnd::Ended);
    ASSERT_EQ(removal.Remains.size(), 1u);
    EXPECT_EQ(removal.Remains[0].Reason, ReasonText(TReason::UnregistrationFailed));
    EXPECT_EQ(removal.Remains[0].Error, removal.Unregistration->ExitCode);
    EXPECT_NE(removal.Remains[0].Error, 0u);
}

// Whether regsvr32 may load the control: every folder from the Windows folder down and the file itself
// must be the system's alone. Wine keeps no permissions; the descriptors are those Windows would give.
struct ReplaceCase {
    const char* name;
    const char* open; // below the Windows folder ("" the Windows folder itself)
    std::wstring sddl;
    bool mayRun;
};

class ControlReplaceable : public ActiveXControlTest, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(ControlReplaceable, OnlyAControlNoUserCanReplaceIsRun) {
    PlantControl();
    PlantCompanions();
    const platform::SecurityReaderScope asOnWindows(
        fixture::DescriptorsByPath({{windows + GetParam().open, GetParam().sddl}}));
    const TPlace place{fixture::Widen(windows), fixture::Widen(control)};
    EXPECT_EQ(ControlNoUserCanReplace(place), GetParam().mayRun);

    const TControlRemoval removal = RemoveActiveXControl();
    EXPECT_EQ(removal.Unregistration.has_value(), GetParam().mayRun);
    EXPECT_EQ(Unregistered(), GetParam().mayRun);
    EXPECT_EQ(fixture::Exists(control), !GetParam().mayRun);
    // The System folder's files are the product's own, whatever the control.
    EXPECT_FALSE(fixture::Exists(dataFile));
    if (!GetParam().mayRun) {
        EXPECT_FALSE(fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "ProcessId")) << "its code ran";
        ASSERT_EQ(removal.Remains.size(), 1u);
        EXPECT_EQ(removal.Remains[0].Reason, ReasonText(TReason::ControlReplaceable));
        EXPECT_TRUE(fixture::Exists(information));
    }
}

const std::wstring kUser = L"S-1-5-21-1111111111-2222222222-3333333333-1001";

INSTANTIATE_TEST_SUITE_P(
    Places, ControlReplaceable,
    ::testing::Values(
        ReplaceCase{"AsWindowsLeavesIt", "-", fixture::kInstalledSddl, true},
        ReplaceCase{"UsersMayAddFilesToTheDownloadsFolder", "Downloaded Program Files",
                    fixture::kInstalledSddl + L"(A;;0x2;;;BU)", false},
        ReplaceCase{"UsersMayWriteAttributesOfTheDownloadsFolder", "Downloaded Program Files",
                    fixture::kInstalledSddl + L"(A;;0x100;;;BU)", false},
        ReplaceCase{"UsersMayWriteTheControl", "Downloaded Program Files\\zidoveza.ocx",
                    fixture::kInstalledSddl + L"(A;;0x2;;;BU)", false},
        ReplaceCase{"AUserOwnsTheControl", "Downloaded Program Files\\zidoveza.ocx",
                    L"O:" + kUser + fixture::kInstalledSddl.substr(fixture::kInstalledSddl.find(L"G:")), false},
        ReplaceCase{"UsersMayChangeTheWindowsFolder", "", fixture::kInstalledSddl + L"(A;;WD;;;BU)", false}),
    [](const auto& param) { return std::string(param.param.name); });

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

    const TControlRemoval removal = RemoveActiveXControl();

    EXPECT_EQ(settingChanges, 1);
    EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, kRecordKey, "Answered"));
    EXPECT_TRUE(Unregistered());
    // Unanswered, the control would have waited for this thread until regsvr32 was ended at the limit.
    ASSERT_TRUE(removal.Unregistration.has_value());
    EXPECT_EQ(removal.Unregistration->End, platform::ProgramEnd::Ended) << "waited out the limit";
    EXPECT_EQ(removal.Remains.size(), 0u);
    EXPECT_FALSE(fixture::Exists(control));
    EXPECT_FALSE(fixture::Exists(dataFile));
    EXPECT_EQ(postedTaken, 0) << "a posted message was taken during the wait";
    MSG msg;
    EXPECT_TRUE(::PeekMessageA(&msg, window, WM_APP, WM_APP, PM_REMOVE)) << "the posted message is gone";
    ::DestroyWindow(window);
}

} // namespace
