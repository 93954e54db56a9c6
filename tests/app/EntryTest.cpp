// The program as users start it: untsal.exe in a process of its own, driven from the test.
#include "app/SingleRun.h"
#include "app/Unit1.h"
#include "platform/MachineWideMutex.h"

#include "tests/support/Platform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>

using namespace std::chrono_literals;

namespace {

constexpr char kTitle[] = "테살로 제거";
constexpr char kStatusPreparing[] = "제거 준비중입니다.";
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";
constexpr char kConfirmationCaption[] = "확인";
constexpr char kAlreadyRunningText[] = "이 컴퓨터에서 테살로 제거가 이미 실행 중입니다.";
const std::vector<std::string> kShowingAnything = {"CreateWindowExA", "CreateWindowExW",     "MessageBoxA",
                                                   "MessageBoxW",     "MessageBoxIndirectA", "MessageBoxIndirectW"};

std::string Program() {
    return fixture::BuiltProgram("untsal.exe");
}

// The machine taken as a running copy takes it: every start of the program now finds it held. What
// the holder publishes beside it is the test's to choose.
platform::MachineWideMutex HoldTheMachine() {
    platform::MachineWideMutex held = platform::MachineWideMutex::Take(app::SINGLE_RUN_NAME);
    EXPECT_EQ(held.GetState(), platform::MachineWideMutex::State::Held);
    return held;
}

bool Topmost(HWND window) {
    return (::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

// A started copy of the program; it does not outlive the test, whatever happened.
struct StartedCopy {
    fixture::ChildProcess process = fixture::Start(Program());
    ~StartedCopy() { process.Terminate(); }
};

// A running copy of the program past its confirmation, with its window shown.
struct RunningCopy : StartedCopy {
    HWND window = nullptr;

    bool StartAndAnswerYes() {
        if (!fixture::AnswerMessageBox(kConfirmationCaption, IDYES, process.Id()).pressed)
            return false;
        window = fixture::FindTopLevel("TfrmRemTsal", kTitle, process.Id());
        return window != nullptr && fixture::WaitUntil([this] { return ::IsWindowVisible(window) != FALSE; });
    }
    HWND ApplicationWindow() const { return ::GetWindow(window, GW_OWNER); }
    HWND Label() const {
        const auto labels = fixture::ChildWindows(window, "Static");
        return labels.empty() ? nullptr : labels.front();
    }
};

void PressAltF4() {
    INPUT inputs[4] = {};
    const WORD keys[4] = {VK_MENU, VK_F4, VK_F4, VK_MENU};
    for (int i = 0; i < 4; ++i) {
        inputs[i].type = INPUT_KEYBOARD;
        inputs[i].ki.wVk = keys[i];
        inputs[i].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    ::SendInput(4, inputs, sizeof(INPUT));
}

TEST(Entry, ConfirmationComesAloneWithTheExactQuestion) {
    // The box's own flags cannot all be seen from outside under Wine (an owned box is never
    // topmost there): read the program's call instead.
    DWORD64 flags = 0;
    std::string text, caption, ownerClass, status;
    bool windowHidden = false;
    std::future<fixture::MessageBoxSeen> answer;
    const DWORD exitCode =
        fixture::RunWithBreakpoints(Program(), {"MessageBoxA"}, [&](const fixture::BreakpointHit& hit) {
            const HWND owner = reinterpret_cast<HWND>(hit.Argument(0));
            text = hit.ReadString(hit.Argument(1));
            caption = hit.ReadString(hit.Argument(2));
            flags = hit.Argument(3);
            ownerClass = fixture::ClassNameOf(owner);
            const HWND window = fixture::FindTopLevel("TfrmRemTsal", kTitle, fixture::ProcessOf(owner));
            windowHidden = window != nullptr && !::IsWindowVisible(window);
            const auto labels = fixture::ChildWindows(window, "Static");
            status = labels.empty() ? "" : fixture::WindowText(labels.front());
            answer =
                std::async(std::launch::async, [] { return fixture::AnswerMessageBox(kConfirmationCaption, IDNO); });
        });
    EXPECT_EQ(exitCode, 1602u) << "No is the user's cancel";
    EXPECT_EQ(flags, 0x40024u); // MB_YESNO | MB_ICONQUESTION | MB_TOPMOST
    EXPECT_EQ(text, "테살로의 제거를 위해 인터넷창을 모두 닫습니다.\r\n\r\n계속하시겠습니까?");
    EXPECT_EQ(caption, kConfirmationCaption);
    EXPECT_EQ(ownerClass, "TApplication");
    EXPECT_TRUE(windowHidden);
    EXPECT_EQ(status, kStatusPreparing);
    ASSERT_TRUE(answer.valid());
    EXPECT_TRUE(answer.get().pressed);
}

// Answered from another process, as the demo does: No ends the program with Windows Installer's "the
// user cancelled" (1602), read from the process itself (Wine's own exit status keeps 8 bits).
TEST(Entry, NoEndsTheProgramWith1602) {
    StartedCopy copy;
    auto driver =
        fixture::Start(fixture::BuiltProgram("windriver.exe"), std::string("press ") + kConfirmationCaption + " 7");
    ASSERT_TRUE(driver.WaitForExit(60s));
    EXPECT_EQ(driver.ExitCode(), 0u);
    ASSERT_TRUE(copy.process.WaitForExit(30s));
    EXPECT_EQ(copy.process.ExitCode(), 1602u);
}

TEST(Entry, YesShowsTheWindowCentredAndOnTopWithTheFirstStatusText) {
    RunningCopy copy;
    ASSERT_TRUE(copy.StartAndAnswerYes());
    EXPECT_TRUE(Topmost(copy.window));
    RECT rect = {};
    ::GetWindowRect(copy.window, &rect);
    EXPECT_NEAR((rect.left + rect.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((rect.top + rect.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
    EXPECT_EQ(fixture::WindowText(copy.Label()), kStatusPreparing);
    EXPECT_EQ(fixture::WindowText(copy.ApplicationWindow()), kTitle);
    ::Sleep(300); // the removal has started and returned by now
    EXPECT_TRUE(copy.process.Running());
}

enum class CloseBy { Button, CloseBox, SystemMenu, AltF4 };

class EntryClosing : public ::testing::TestWithParam<CloseBy> {};

// Closed after the removal's end: the exit code is that end's, here nothing to remove, 0.
TEST_P(EntryClosing, EndsTheProgramWithTheRemovalsEnd) {
    RunningCopy copy;
    ASSERT_TRUE(copy.StartAndAnswerYes());
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::WindowText(copy.Label()) == kStatusDone; }, 90s))
        << fixture::WindowText(copy.Label());
    ::SetForegroundWindow(copy.window);
    ASSERT_TRUE(fixture::WaitUntil([&] { return ::GetForegroundWindow() == copy.window; }, 5s));
    RECT rect = {};
    switch (GetParam()) {
    case CloseBy::Button: {
        const auto buttons = fixture::ChildWindows(copy.window, "TSpeedButton");
        ASSERT_EQ(buttons.size(), 1u);
        ::GetWindowRect(buttons[0], &rect);
        fixture::ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
        break;
    }
    case CloseBy::CloseBox: {
        ::GetWindowRect(copy.window, &rect);
        const POINT box = {rect.right - ::GetSystemMetrics(SM_CXFIXEDFRAME) - ::GetSystemMetrics(SM_CXSIZE) / 2,
                           rect.top + ::GetSystemMetrics(SM_CYFIXEDFRAME) + ::GetSystemMetrics(SM_CYSIZE) / 2};
        ASSERT_EQ(::SendMessageA(copy.window, WM_NCHITTEST, 0, MAKELPARAM(box.x, box.y)), HTCLOSE);
        fixture::ClickAt(box);
        break;
    }
    case CloseBy::SystemMenu: // what choosing Close in the system menu sends
        ::PostMessageA(copy.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case CloseBy::AltF4:
        PressAltF4();
        break;
    }
    ASSERT_TRUE(copy.process.WaitForExit(30s));
    EXPECT_EQ(copy.process.ExitCode(), 0u);
}

std::string CloseByName(const ::testing::TestParamInfo<CloseBy>& param) {
    const char* names[] = {"Button", "CloseBox", "SystemMenu", "AltF4"};
    return names[static_cast<int>(param.param)];
}

INSTANTIATE_TEST_SUITE_P(By, EntryClosing,
                         ::testing::Values(CloseBy::Button, CloseBy::CloseBox, CloseBy::SystemMenu, CloseBy::AltF4),
                         CloseByName);

TEST(Entry, SecondStartOnlySignalsTheRunningCopy) {
    platform::MachineWideMutex machine = HoldTheMachine();
    fixture::StandInWindow running("TfrmRemTsal", kTitle);
    ASSERT_TRUE(machine.Publish({::GetCurrentProcessId(), running.Handle()}));
    std::vector<std::string> hits;
    const DWORD exitCode = fixture::RunWithBreakpoints(
        Program(),
        [] {
            auto functions = kShowingAnything;
            functions.push_back("GetWindowThreadProcessId");
            return functions;
        }(),
        [&](const fixture::BreakpointHit& hit) { hits.push_back(hit.function); });
    EXPECT_EQ(exitCode, 1618u) << "it removed nothing";
    // The ownership check shows that the breakpoints were in place; nothing else may have been called.
    EXPECT_EQ(hits, std::vector<std::string>{"GetWindowThreadProcessId"});
    const auto messages = running.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].msg, 0x06BCu);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[0].lParam, 0);
}

// The second start talks only to the window the running copy published, and only while that window
// belongs to the process that published it. Anything else, a window that looks like the removal
// window included, gets no message: the start says in a box that a removal runs, and ends with 1618.
TEST(Entry, SecondStartThatCannotReachTheRunningCopysOwnWindowSaysSoAndEndsWith1618) {
    enum class Published { Nothing, AWindowThatIsGone, AnotherProcesssWindow };
    struct Case {
        const char* what;
        Published published;
    };
    const Case cases[] = {
        // The running copy's window is on no desktop this start can see (another session, SYSTEM),
        // while a look-alike is on this one.
        {"nothing published, a look-alike on the desktop", Published::Nothing},
        // The running copy ended, or closed its window, after publishing it.
        {"a published window that is gone", Published::AWindowThatIsGone},
        // A record naming a window of one process as another's.
        {"a window published as another process's", Published::AnotherProcesssWindow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::MachineWideMutex machine = HoldTheMachine();
        fixture::StandInWindow lookAlike("TfrmRemTsal", kTitle);
        fixture::StandInWindow published("TfrmRemTsal", kTitle);
        switch (c.published) {
        case Published::Nothing:
            published.Destroy();
            break;
        case Published::AWindowThatIsGone:
            ASSERT_TRUE(machine.Publish({::GetCurrentProcessId(), published.Handle()}));
            published.Destroy();
            break;
        case Published::AnotherProcesssWindow:
            ASSERT_TRUE(machine.Publish({::GetCurrentProcessId() + 4, published.Handle()}));
            break;
        }
        StartedCopy second;
        const fixture::MessageBoxSeen box = fixture::AnswerMessageBox(kTitle, IDOK, second.process.Id());
        ASSERT_TRUE(box.pressed);
        EXPECT_NE(box.text.find(kAlreadyRunningText), std::string::npos) << box.text;
        EXPECT_EQ(box.owner, nullptr);
        ASSERT_TRUE(second.process.WaitForExit(30s));
        EXPECT_EQ(second.process.ExitCode(), 1618u);
        EXPECT_EQ(fixture::FindTopLevel("TfrmRemTsal", kTitle, second.process.Id()), nullptr);
        EXPECT_TRUE(lookAlike.Messages().empty());
        EXPECT_TRUE(published.Messages().empty());
    }
}

// Only the machine's guard tells of a running copy: a window that merely looks like the removal
// window (any program may make one) stops nothing, and gets no message.
TEST(Entry, ALookAlikeWindowWithoutTheGuardStopsNothing) {
    fixture::StandInWindow lookAlike("TfrmRemTsal", kTitle);
    StartedCopy copy;
    EXPECT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, IDNO, copy.process.Id()).pressed);
    ASSERT_TRUE(copy.process.WaitForExit(30s));
    EXPECT_EQ(copy.process.ExitCode(), 1602u);
    EXPECT_TRUE(lookAlike.Messages().empty());
}

// The second start restored the running copy and removed nothing: 1618, as every second start.
TEST(Entry, SecondStartRestoresAMinimisedCopyAndEndsWith1618) {
    RunningCopy copy;
    ASSERT_TRUE(copy.StartAndAnswerYes());
    const HWND application = copy.ApplicationWindow();
    // As from the taskbar button's menu.
    ::PostMessageA(application, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(fixture::WaitUntil([&] { return ::IsIconic(application) && !::IsWindowVisible(copy.window); }));

    StartedCopy second;
    ASSERT_TRUE(second.process.WaitForExit(30s));
    EXPECT_EQ(second.process.ExitCode(), 1618u);
    EXPECT_FALSE(::IsIconic(application));
    EXPECT_TRUE(::IsWindowVisible(copy.window));
    EXPECT_FALSE(::IsIconic(copy.window));
    EXPECT_TRUE(Topmost(copy.window));
    ::Sleep(300);
    EXPECT_EQ(fixture::FindTopLevel("#32770", "", copy.process.Id()), nullptr) << "asked again";
    EXPECT_TRUE(copy.process.Running());
}

TEST(Entry, SecondStartWhileTheConfirmationIsUpEndsAtOnce) {
    StartedCopy first;
    const HWND box = fixture::WaitForTopLevel("#32770", kConfirmationCaption, first.process.Id());
    ASSERT_NE(box, nullptr);

    StartedCopy second;
    ASSERT_TRUE(second.process.WaitForExit(30s)) << "the confirmation box did not let the message through";
    EXPECT_EQ(second.process.ExitCode(), 1618u);
    EXPECT_TRUE(::IsWindow(box));

    EXPECT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, IDNO, first.process.Id()).pressed);
    EXPECT_TRUE(first.process.WaitForExit(30s));
    EXPECT_EQ(first.process.ExitCode(), 1602u);
}

// A detection rule reads a report's 0 as "nothing of the product here" and 1 as "it is here": a start
// that did not look ends with neither.
TEST(Entry, AStartThatDidNotLookEndsWithNeither0Nor1) {
    struct Case {
        const char* args;
        bool machineHeld;
        const char* boxCaption; // the box to answer, "" for none
        DWORD exitCode;
    };
    const Case cases[] = {
        // The usage box: nothing run.
        {"/?", false, kTitle, 87},
        {"/REPORT /?", false, kTitle, 87},
        // Not understood: nothing shown.
        {"/REPORT /NOSUCH", false, "", 87},
        {"/REPORT /REPORT", false, "", 87},
        // Another run: silent, or with the box that says so.
        {"/S /REPORT", true, "", 1618},
        {"/REPORT", true, kTitle, 1618},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        std::optional<platform::MachineWideMutex> machine;
        if (c.machineHeld)
            machine.emplace(HoldTheMachine());
        fixture::ChildProcess started = fixture::Start(Program(), c.args);
        if (*c.boxCaption != '\0') {
            EXPECT_TRUE(fixture::AnswerMessageBox(c.boxCaption, IDOK, started.Id()).pressed);
        }
        ASSERT_TRUE(started.WaitForExit(60s));
        EXPECT_EQ(started.ExitCode(), c.exitCode);
        started.Terminate();
    }
}

// Windows makes the guard's private namespace only for an administrator: a Global\ mutex and window
// record of the guard's name, made first as any user could, stop nothing, and of two starts exactly one
// ends with 1618.
TEST(Entry, NamesAUserMadeFirstStopNoRun) {
    SKIP_WHERE_WINE_LACKS("private namespaces");
    const std::wstring name = std::wstring(L"Global\\") + app::SINGLE_RUN_NAME;
    const platform::MutexHandle squatted(::CreateMutexW(nullptr, TRUE, name.c_str()));
    ASSERT_TRUE(squatted);
    const platform::MutexHandle squattedRecord(
        ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16, (name + L"-window").c_str()));
    ASSERT_TRUE(squattedRecord);

    StartedCopy first;
    ASSERT_NE(fixture::WaitForTopLevel("#32770", kConfirmationCaption, first.process.Id()), nullptr)
        << "the user's names stopped the first start";
    fixture::ChildProcess second = fixture::Start(Program(), "/S /REPORT");
    ASSERT_TRUE(second.WaitForExit(60s));
    EXPECT_EQ(second.ExitCode(), 1618u);
    EXPECT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, IDNO, first.process.Id()).pressed);
    ASSERT_TRUE(first.process.WaitForExit(30s));
    EXPECT_EQ(first.process.ExitCode(), 1602u);
}

} // namespace

namespace {

TEST(Entry, ProgramResources) {
    platform::ModuleHandle program(::LoadLibraryExA(Program().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program);
    const auto resourceText = [&](LPCSTR name, LPCSTR type) {
        const HRSRC resource = ::FindResourceA(program.get(), name, type);
        const HGLOBAL loaded = resource != nullptr ? ::LoadResource(program.get(), resource) : nullptr;
        return loaded == nullptr ? std::string()
                                 : std::string(static_cast<const char*>(::LockResource(loaded)),
                                               ::SizeofResource(program.get(), resource));
    };
    const std::string manifest = resourceText(MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    for (const char* entry : {"level=\"requireAdministrator\"", "<dpiAware", "<longPathAware", "supportedOS",
                              "name=\"untsal\" version=\"" UNTSAL_VERSION_TEXT "\""})
        EXPECT_NE(manifest.find(entry), std::string::npos) << entry;
    // No assembly for Windows to look for in an untsal.exe.local folder beside the program.
    EXPECT_EQ(manifest.find("<dependency"), std::string::npos);
    EXPECT_EQ(manifest.find("Common-Controls"), std::string::npos);

    // MAINICON: one picture of 32 x 32 pixels in 16 colours.
    const std::string icons = resourceText("MAINICON", MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */);
    ASSERT_GE(icons.size(), 6u + 14u);
    EXPECT_EQ(icons[4], 1) << "pictures in MAINICON";
    EXPECT_EQ(static_cast<unsigned char>(icons[6]), 32u);
    EXPECT_EQ(static_cast<unsigned char>(icons[7]), 32u);
    EXPECT_EQ(static_cast<unsigned char>(icons[8]), 16u);

    DWORD ignored = 0;
    std::string version(::GetFileVersionInfoSizeA(Program().c_str(), &ignored), '\0');
    ASSERT_FALSE(version.empty());
    ASSERT_TRUE(::GetFileVersionInfoA(Program().c_str(), 0, static_cast<DWORD>(version.size()), version.data()));
    const auto value = [&](const std::string& name) {
        char* text = nullptr;
        UINT length = 0;
        const std::string path = "\\StringFileInfo\\041204b0\\" + name;
        if (!::VerQueryValueA(version.data(), path.c_str(), reinterpret_cast<void**>(&text), &length))
            return std::string();
        return std::string(text);
    };
    EXPECT_EQ(value("ProductName"), kTitle);
    EXPECT_EQ(value("FileDescription"), kTitle);
    EXPECT_EQ(value("OriginalFilename"), "untsal.exe");
    EXPECT_EQ(value("InternalName"), "untsal");
    // Shown by Explorer's details and by signing and inventory tools: every one filled in, and the
    // version in both texts and in the numbers the same, the project's.
    EXPECT_NE(value("CompanyName"), "");
    EXPECT_NE(value("LegalCopyright"), "");
    EXPECT_EQ(value("FileVersion"), UNTSAL_VERSION_TEXT);
    EXPECT_EQ(value("ProductVersion"), UNTSAL_VERSION_TEXT);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(::VerQueryValueA(version.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    const auto numbers = [](DWORD high, DWORD low) {
        return std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." + std::to_string(HIWORD(low)) +
               "." + std::to_string(LOWORD(low));
    };
    EXPECT_EQ(numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS), UNTSAL_VERSION_TEXT);
    EXPECT_EQ(numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS), UNTSAL_VERSION_TEXT);
}

// The height of "0" in a font, which does not depend on the screen's resolution.
int TextHeight(const char* face, int height) {
    platform::FontHandle font(::CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                                            face));
    platform::ScreenDC dc(::GetDC(nullptr));
    const HGDIOBJ previous = ::SelectObject(dc.get(), font.get());
    SIZE size = {};
    ::GetTextExtentPoint32A(dc.get(), "0", 1, &size);
    ::SelectObject(dc.get(), previous);
    return size.cy;
}

TEST(Entry, WindowScalesForTheScreensResolution) {
    fixture::SetDword(HKEY_CURRENT_USER, "Control Panel\\Desktop", "LogPixels", 144);
    RunningCopy copy;
    ASSERT_TRUE(copy.StartAndAnswerYes());
    // Fonts grow with the resolution, positions and sizes with the height of the window font's text,
    // for which the description was made at 13.
    const int textHeight = TextHeight("MS Sans Serif", ::MulDiv(-11, 144, 96));
    ASSERT_GT(textHeight, 13);
    RECT client = {};
    ::GetClientRect(copy.window, &client);
    EXPECT_EQ(client.right, ::MulDiv(352, textHeight, 13));
    EXPECT_EQ(client.bottom, ::MulDiv(93, textHeight, 13));

    RECT label = {};
    ::GetWindowRect(copy.Label(), &label);
    ::MapWindowPoints(HWND_DESKTOP, copy.window, reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(label.left, ::MulDiv(40, textHeight, 13));
    EXPECT_EQ(label.bottom - label.top, TextHeight("굴림", ::MulDiv(-12, 144, 96)));
}

} // namespace
