// The whole removal, end to end: the real untsal.exe, started as users start it, in a prefix where
// the product is installed beside things that must stay, answered as a user answers it.
#include "tests/app/StatusLine.h"
#include "tests/product/Product.h"
#include "platform/FileSystem.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>

using namespace std::chrono_literals;

using removal_watch::ShowsBlue;
using removal_watch::ShowsRed;
using removal_watch::StatusLine;

namespace {

constexpr char kTitle[] = "테살로 제거";
constexpr char kConfirmationCaption[] = "확인";
constexpr char kStatusPreparing[] = "제거 준비중입니다.";
const std::vector<std::string> kStageTexts = {
    "테살로를 종료합니다.",      "단축아이콘과 폴더를 제거합니다.", "실행프로그램과 폴더를 제거합니다.",
    "인터넷창을 모두 닫습니다.", "레지스트리값을 제거합니다.",      "ActiveX 컨트롤을 제거합니다.",
    "인증게시자를 제거합니다.",
};
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";
constexpr char kStatusDoneAtRestart[] = "컴퓨터를 다시 시작하면 테살로 제거가 완료됩니다";
constexpr char kStatusIncomplete[] = "테살로의 일부를 제거하지 못했습니다";
const std::string kTrustKey0 =
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\0";

// Written by the test control (tests/helpers/zidoveza.cpp) when regsvr32 calls it.
const std::string kControlRecordKey = "Software\\untsal-test\\zidoveza";

std::string RecordedText(const std::string& name) {
    char text[2048] = {};
    DWORD size = sizeof text;
    ::RegGetValueA(HKEY_CURRENT_USER, kControlRecordKey.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text, &size);
    return text;
}

DWORD RecordedNumber(const std::string& name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    ::RegGetValueA(HKEY_CURRENT_USER, kControlRecordKey.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                   &size);
    return value;
}

// The program under test: the one built beside the tests, or the one UNTSAL_PROGRAM names (the tests
// built for 32-bit Windows run the shipped 32-bit program, which is built on its own).
std::string ProgramUnderTest() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_PROGRAM", path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path) : fixture::BuiltProgram("untsal.exe");
}

// A command line without its program, which comes first, quoted or not.
std::string ArgumentsOf(const std::string& commandLine) {
    std::size_t end = commandLine.front() == '"' ? commandLine.find('"', 1) + 1 : commandLine.find(' ');
    end = std::min(end, commandLine.size());
    return commandLine.substr(std::min(commandLine.find_first_not_of(' ', end), commandLine.size()));
}

// Every file below folder, by its path relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& folder, const std::string& prefix = "") {
    std::vector<std::string> files;
    for (const auto& name : fixture::ListFolder(folder)) {
        if (fixture::IsFolder(folder + "\\" + name)) {
            const auto inner = FilesBelow(folder + "\\" + name, prefix + name + "\\");
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(prefix + name);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The file or folder a deletion by handle takes, at a breakpoint on SetFileInformationByHandle: the
// handle is copied out of the program and named, in code page 949 and lower-case ASCII letters; "" for
// a call that is no deletion.
std::string DeletedPath(const fixture::BreakpointHit& hit) {
    constexpr DWORD64 kDispositionInfoEx = 21;
    const DWORD64 kind = hit.Argument(1);
    if (kind != FileDispositionInfo && kind != kDispositionInfoEx)
        return {};
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(hit.process, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(hit.Argument(0))),
                           ::GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    const platform::FileHandle held(copy);
    wchar_t path[2048] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(copy, path, 2048, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= 2048)
        return {};
    std::wstring wide(path, length);
    if (wide.rfind(L"\\\\?\\", 0) == 0)
        wide.erase(0, 4);
    char text[4096] = {};
    ::WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return fixture::LowerAscii(text);
}

// "../" for each folder of path below its drive: from path's folder back to the drive's root, for a link
// made there.
std::string UpToTheDrive(const std::string& path) {
    std::string up;
    for (std::size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1))
        up += "../";
    return up;
}

class RemovalTest : public ::testing::Test {
protected:
    void TearDown() override { removal.Terminate(); }

    // Starts untsal.exe (in folder, when given) and answers its confirmation.
    void StartAndAnswer(int answer, const std::string& folder = "") {
        removal = fixture::Start(ProgramUnderTest(), "", folder);
        status = std::make_unique<StatusLine>(removal.Id());
        ASSERT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, answer, removal.Id()).pressed);
    }

    // Answers Yes and waits for the end of the run.
    void RunRemoval(const std::string& folder = "") {
        StartAndAnswer(IDYES, folder);
        ASSERT_TRUE(status->WaitFor(kStatusDone, 120s)) << "last status: " << Last();
    }

    // Answers Yes and waits for the run to end in red with its box of what remains, which it answers.
    fixture::MessageBoxSeen RunRemovalThatLeavesSomething(const std::string& folder = "") {
        StartAndAnswer(IDYES, folder);
        fixture::MessageBoxSeen box = fixture::AnswerMessageBox(kTitle, IDOK, removal.Id(), 120s);
        EXPECT_TRUE(box.pressed) << "no box of what remains; last status: " << Last();
        EXPECT_EQ(Last(), kStatusIncomplete);
        return box;
    }

    // Runs untsal.exe as a debugged child with breakpoints at functions (fixture::RunWithBreakpoints),
    // answers its confirmation Yes, and calls user on a thread of its own; then closes the window.
    // Returns the program's exit code once it has ended.
    DWORD RunDebugged(const std::vector<std::string>& functions,
                      const std::function<void(const fixture::BreakpointHit&)>& onHit,
                      const std::function<void()>& user) {
        status = std::make_unique<StatusLine>(0);
        bool answered = false;
        auto driver = std::async(std::launch::async, [&] {
            answered = fixture::AnswerMessageBox(kConfirmationCaption, IDYES, 0, 60s).pressed;
            if (answered)
                user();
            ::PostMessageA(fixture::FindTopLevel("TfrmRemTsal", kTitle), WM_CLOSE, 0, 0);
        });
        const DWORD exitCode = fixture::RunWithBreakpoints(ProgramUnderTest(), functions, onHit, 100s);
        driver.get();
        EXPECT_TRUE(answered) << "no confirmation";
        return exitCode;
    }

    // Closes the window as its user would, once the run has shown its end, and returns the program's
    // exit code (read from the process: Wine's own exit status keeps only 8 bits of it).
    DWORD CloseAndExitCode() {
        const HWND window = fixture::FindTopLevel("TfrmRemTsal", kTitle, removal.Id());
        EXPECT_NE(window, nullptr);
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_TRUE(removal.WaitForExit(30s));
        return removal.ExitCode();
    }

    std::string Last() const {
        const auto texts = status->Texts();
        return texts.empty() ? "" : texts.back();
    }

    static void ExpectAll(const product::Inventory& inventory, bool present) {
        for (const auto& item : inventory)
            EXPECT_EQ(item.present, present) << item.label;
    }

    fixture::ChildProcess removal;
    std::unique_ptr<StatusLine> status;
};

TEST_F(RemovalTest, RemovesEveryTraceAndNothingElse) {
    ASSERT_NO_THROW(product::PlantSurvivors(fixture::ProgramFolder()));
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    ExpectAll(product::Traces(), true);

    RunRemoval();

    std::vector<std::string> expected = {kStatusPreparing};
    expected.insert(expected.end(), kStageTexts.begin(), kStageTexts.end());
    expected.push_back(kStatusDone);
    EXPECT_EQ(status->Texts(), expected);
    EXPECT_TRUE(ShowsBlue(status->Label())) << "the success text is not blue";
    ExpectAll(product::Traces(), false);
    ExpectAll(product::Survivors(), true);
    // Asked once; the control was unregistered (it must be there for regsvr32 to load it) and then
    // deleted, which the traces above show.
    EXPECT_EQ(fixture::RecordedCloses(product::BrowserCloseRecord()).size(), 1u);
    EXPECT_TRUE(removal.Running()) << "the window stays until the user closes it";
    EXPECT_EQ(CloseAndExitCode(), 0u) << "every trace gone";
}

TEST_F(RemovalTest, NothingInstalledStillRunsEveryStage) {
    RunRemoval();
    std::vector<std::string> expected = {kStatusPreparing};
    expected.insert(expected.end(), kStageTexts.begin(), kStageTexts.end());
    expected.push_back(kStatusDone);
    EXPECT_EQ(status->Texts(), expected);
    EXPECT_TRUE(ShowsBlue(status->Label()));
    // The label has the size of each text before it shows it: a text is never drawn cut, not even
    // while a stage holds the thread right after writing it.
    const auto widths = status->Widths();
    ASSERT_EQ(widths.size(), expected.size());
    for (std::size_t i = 0; i < widths.size(); ++i) {
        EXPECT_GT(widths[i].second, 0) << expected[i];
        EXPECT_GE(widths[i].first, widths[i].second) << expected[i] << " is drawn cut";
    }
}

// No: Windows Installer's "the user cancelled", 1602.
TEST_F(RemovalTest, NoRemovesNothingAndEndsWith1602) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    StartAndAnswer(IDNO);
    EXPECT_TRUE(removal.WaitForExit(20s));
    EXPECT_EQ(removal.ExitCode(), 1602u);
    ExpectAll(product::Traces(), true);
}

// A trust-database value that is not text ends the run in stage 7 with the registry error, and the
// program, once closed, with 1603: the removal did not come to its end. The box's flags are read from
// the program's call: its icon cannot be told from outside.
TEST_F(RemovalTest, ValueThatIsNotTextStopsTheRunWithTheErrorBox) {
    if (!fixture::BreakpointsWork())
        GTEST_SKIP() << "this machine lacks breakpoints in 32-bit programs: its 32-bit Wine runs under qemu-i386";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    // Listed before the product's value, whichever order the registry enumerates in.
    fixture::SetDword(HKEY_CURRENT_USER, kTrustKey0, "0x0000000000000001", 1);
    ASSERT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, kTrustKey0).front(), "0x0000000000000001");

    std::map<std::string, DWORD64> flagsByCaption;
    fixture::MessageBoxSeen box;
    bool stage7 = false, blue = true, running = false;
    std::string last;
    const DWORD exitCode = RunDebugged(
        {"MessageBoxA"},
        [&](const fixture::BreakpointHit& hit) { flagsByCaption[hit.ReadString(hit.Argument(2))] = hit.Argument(3); },
        [&] {
            stage7 = status->WaitFor(kStageTexts.back(), 90s);
            box = fixture::AnswerMessageBox(kTitle, IDOK, 0, 30s);
            status->WaitFor(kStatusDone, 2s);
            last = Last();
            blue = ShowsBlue(status->Label());
            running = fixture::FindTopLevel("TfrmRemTsal", kTitle) != nullptr;
        });

    EXPECT_EQ(exitCode, 1603u);
    EXPECT_TRUE(stage7);
    ASSERT_TRUE(box.pressed) << "no error box";
    EXPECT_EQ(box.text, "Invalid data type for '0x0000000000000001'");
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    ASSERT_EQ(flagsByCaption.count(kTitle), 1u);
    EXPECT_EQ(flagsByCaption[kTitle], static_cast<DWORD64>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(last, kStageTexts.back()) << "the status line keeps the failing stage's text";
    EXPECT_FALSE(blue);
    EXPECT_TRUE(running) << "the window stays";
    EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, kTrustKey0, "0x5a3c1e2b7d9f4c60")) << "the match stays";
}

// A control that sends a message to the removal window while it unregisters: the message is
// answered, so regsvr32 ends well within its limit, and only then do the files go, in their order.
// regsvr32 was started as "/u /s" with the control's quoted path, hidden.
TEST_F(RemovalTest, ControlThatTalksToTheWindowIsUnregisteredThenDeletedInOrder) {
    if (!fixture::BreakpointsWork())
        GTEST_SKIP() << "this machine lacks breakpoints in 32-bit programs: its 32-bit Wine runs under qemu-i386";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    fixture::SetDword(HKEY_CURRENT_USER, kControlRecordKey, "SendToRemovalWindow", 1);
    const std::string downloaded = product::WindowsFolder() + "\\Downloaded Program Files\\";
    const std::string control = downloaded + "zidoveza.ocx";
    std::vector<std::string> companions = {downloaded + "zidoveza.inf", product::SystemFolder() + "\\zidoveza.exe",
                                           control, product::SystemFolder() + "\\테살로.sui"};
    for (std::string& companion : companions)
        companion = fixture::LowerAscii(companion);

    std::vector<std::string> deleted;
    bool unregisteredFirst = false;
    DWORD deletedAt = 0;
    bool done = false;
    const DWORD exitCode = RunDebugged(
        {"kernel32.dll!SetFileInformationByHandle"},
        [&](const fixture::BreakpointHit& hit) {
            const std::string path = DeletedPath(hit);
            // A deletion the system does not take is tried once more, the older way.
            if (std::find(companions.begin(), companions.end(), path) != companions.end() &&
                (deleted.empty() || deleted.back() != path))
                deleted.push_back(path);
            if (path == companions[2]) {
                deletedAt = ::GetTickCount();
                unregisteredFirst = fixture::ValueExists(HKEY_CURRENT_USER, kControlRecordKey, "unregistered");
            }
        },
        [&] { done = status->WaitFor(kStatusDone, 90s); });

    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(done) << "last status: " << Last();
    EXPECT_EQ(deleted, companions);
    EXPECT_EQ(RecordedNumber("Answered"), 1u) << "the control found no removal window to talk to";
    EXPECT_TRUE(unregisteredFirst) << "the control was deleted before regsvr32 had unregistered it";
    EXPECT_LT(deletedAt - RecordedNumber("UnregisterTick"), 5000u) << "the wait ran out its limit";
    EXPECT_EQ(ArgumentsOf(RecordedText("CommandLine")), "/u /s \"" + control + "\"");
    EXPECT_NE(RecordedNumber("StartupFlags") & STARTF_USESHOWWINDOW, 0u);
    EXPECT_EQ(RecordedNumber("ShowWindow"), static_cast<DWORD>(SW_HIDE));
    ExpectAll(product::Traces(), false);
}

// The search for the desktop shortcut in its folder fails (NtQueryDirectoryFile answers
// STATUS_ACCESS_DENIED for that name, made to at a breakpoint: Wine cannot refuse a folder's listing
// otherwise). The shortcut is still there, and the look must not call it gone: it remains, and the run
// ends in red with its box naming it.
TEST_F(RemovalTest, AShortcutWhoseFolderCannotBeSearchedRemains) {
    if (!fixture::BreakpointsWork())
        GTEST_SKIP() << "this machine lacks breakpoints in 32-bit programs: its 32-bit Wine runs under qemu-i386";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::wstring shortcut = L"\ud14c\uc0b4\ub85c.lnk"; // 테살로.lnk
    constexpr DWORD64 kStatusAccessDenied = 0xC0000022;
    constexpr int kFileNameArgument = 9, kArguments = 11;
    int refused = 0;
    fixture::MessageBoxSeen box;
    std::string last;
    const DWORD exitCode = RunDebugged(
        {"ntdll.dll!NtQueryDirectoryFile"},
        [&](const fixture::BreakpointHit& hit) {
            const DWORD64 name = hit.Argument(kFileNameArgument);
            if (name == 0)
                return;
            UNICODE_STRING text = {};
            SIZE_T read = 0;
            std::wstring asked(64, L'\0');
            if (!::ReadProcessMemory(hit.process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(name)),
                                     &text, sizeof text, &read) ||
                text.Length != shortcut.size() * sizeof(wchar_t) ||
                !::ReadProcessMemory(hit.process, text.Buffer, asked.data(), text.Length, &read))
                return;
            asked.resize(text.Length / sizeof(wchar_t));
            if (asked != shortcut)
                return;
            ++refused;
            hit.ReturnAtOnce(kStatusAccessDenied, kArguments);
        },
        [&] {
            box = fixture::AnswerMessageBox(kTitle, IDOK, 0, 90s);
            last = Last();
        });

    EXPECT_EQ(exitCode, 1603u);
    EXPECT_GT(refused, 0) << "the shortcut was never searched for";
    EXPECT_EQ(last, kStatusIncomplete);
    ASSERT_TRUE(box.pressed) << "no box of what remains";
    EXPECT_NE(box.text.find("\\Desktop\\테살로.lnk"), std::string::npos) << box.text;
    char desktop[MAX_PATH + 1] = {};
    ASSERT_EQ(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop), S_OK);
    EXPECT_TRUE(fixture::Exists(std::string(desktop) + "\\테살로.lnk"));
}

// Closed with its button while stage 3 empties a large install folder: the click is taken from the
// queue there, by the message pump of the folder removal, and still every stage runs to the success
// text before the program ends.
TEST_F(RemovalTest, ClosedDuringTheRunFinishesEveryStageThenEnds) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 100; ++file)
            fixture::MakeFile("C:\\Program Files\\tsal\\bulk\\" + std::to_string(folder) + "\\" + std::to_string(file) +
                              ".dat");

    StartAndAnswer(IDYES);
    ASSERT_TRUE(status->WaitFor(kStageTexts[2], 60s)) << "last status: " << Last();
    const HWND window = fixture::FindTopLevel("TfrmRemTsal", kTitle, removal.Id());
    const auto buttons = fixture::ChildWindows(window, "TSpeedButton");
    ASSERT_EQ(buttons.size(), 1u);
    ::SetForegroundWindow(window);
    fixture::WaitUntil([&] { return ::GetForegroundWindow() == window; }, 5s);
    RECT rect = {};
    ::GetWindowRect(buttons[0], &rect);
    fixture::ClickAt({(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2});
    const bool clickedInStage3 = Last() == kStageTexts[2];

    ASSERT_TRUE(removal.WaitForExit(90s)) << "the program did not end; last status: " << Last();
    EXPECT_EQ(removal.ExitCode(), 0u);
    EXPECT_TRUE(clickedInStage3) << "stage 3 was over before the click";
    // Taken later, after stage 4's text, the click would have waited in the queue through stage 3.
    EXPECT_EQ(status->TakenClicks(), (std::vector<std::string>{"down " + kStageTexts[2], "up " + kStageTexts[2]}));
    EXPECT_EQ(Last(), kStatusDone);
    ExpectAll(product::Traces(), false);
}

// The Start-menu folder and the install folder are links to folders that hold someone's files (made
// by anyone who can write there: the Start menu is the user's own). Nothing behind them is touched;
// every other trace goes. A link is removed only through a handle that shows it is one, which no handle
// does under Wine, so the links stay here (on Windows they go); the folders behind them are what counts.
TEST_F(RemovalTest, FoldersThatAreLinksKeepWhatIsBehindThem) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "only in the Wine sandbox: it moves the Start menu and Program Files aside for the "
                        "prefix's planted links";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    // tools/make-prefix.sh parks a Programs folder and a Program Files folder, each holding the
    // product's folder as a link that is right once its folder stands in place of the real one.
    // (Windows code cannot make links under Wine, and moving a link moves its target.)
    const std::string top = "C:\\untsal-links\\top\\";
    char programs[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    ASSERT_TRUE(::MoveFileA(programs, (std::string(programs) + ".real").c_str()));
    ASSERT_TRUE(::MoveFileA((top + "Programs").c_str(), programs));
    ASSERT_TRUE(::MoveFileA("C:\\Program Files", "C:\\Program Files.real"));
    ASSERT_TRUE(::MoveFileA((top + "Program Files").c_str(), "C:\\Program Files"));
    const std::string menu = std::string(programs) + "\\테살로";
    const std::string install = "C:\\Program Files\\tsal";
    for (const auto& link : {menu, install})
        ASSERT_EQ(fixture::Attributes(link) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
                  static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            << link << " is not a folder link";
    const std::vector<std::string> menuFiles = {"내 문서\\메모.txt", "사용법.txt"};
    const std::vector<std::string> installFiles = {"keep.txt", "sub\\deep.txt"};
    ASSERT_EQ(FilesBelow(menu), menuFiles);
    ASSERT_EQ(FilesBelow(install), installFiles);

    const fixture::MessageBoxSeen box = RunRemovalThatLeavesSomething();

    EXPECT_EQ(FilesBelow(top + "menu-target"), menuFiles);
    EXPECT_EQ(FilesBelow(top + "install-target"), installFiles);
    for (const auto& item : product::Traces()) {
        if (item.label.rfind("Start-menu folder", 0) != 0 && item.label.rfind("install folder   " + install, 0) != 0) {
            EXPECT_FALSE(item.present) << item.label;
        }
    }
    // The links are what remains, and the box names them, not what lies behind them.
    EXPECT_NE(box.text.find(menu + " (a link"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find(install + " (a link"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("keep.txt"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("메모.txt"), std::string::npos) << box.text;
    // Drawn when the window next repaints, once the box is gone: slow under emulation.
    EXPECT_TRUE(fixture::WaitUntil([&] { return ShowsRed(status->Label()); }, 10s));
}

// While stage 2 empties the user's Start-menu folder, a sub-folder of it is put aside and a link to a
// folder of someone's files made in its place (the user owns the Start menu and may do this at any
// moment): made at the walk's first call to the message pump after the shortcut went. Everything behind
// the link stays; the link remains and the box names it, never what lies behind it.
TEST_F(RemovalTest, AStartMenuFolderSwappedForALinkMidRunKeepsWhatIsBehindIt) {
    if (!fixture::BreakpointsWork())
        GTEST_SKIP() << "this machine lacks breakpoints in 32-bit programs: its 32-bit Wine runs under qemu-i386";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    char desktop[MAX_PATH + 1] = {};
    char programs[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    const std::string shortcut = std::string(desktop) + "\\테살로.lnk";
    const std::string menu = std::string(programs) + "\\테살로";
    const std::string help = menu + "\\도움말";
    const std::string scratch = fixture::ScratchFolder();
    const std::string theirs = scratch + "someone else";
    const std::vector<std::string> theirFiles = {"사진\\1.jpg", "편지.txt"};
    for (const std::string& file : theirFiles)
        fixture::MakeFile(theirs + "\\" + file, "theirs");
    ASSERT_TRUE(fixture::IsFolder(help));

    bool swapped = false;
    fixture::MessageBoxSeen box;
    const DWORD exitCode = RunDebugged(
        {"PeekMessageA"},
        [&](const fixture::BreakpointHit&) {
            if (swapped || fixture::Exists(shortcut) || !fixture::IsFolder(help))
                return;
            swapped = true;
            ASSERT_TRUE(::MoveFileA(help.c_str(), (scratch + "도움말 aside").c_str()));
            std::string target = UpToTheDrive(help) + theirs.substr(3);
            std::replace(target.begin(), target.end(), '\\', '/');
            fixture::MakeLink(help, target);
        },
        [&] { box = fixture::AnswerMessageBox(kTitle, IDOK, 0, 90s); });

    EXPECT_EQ(exitCode, 1603u) << "the link remains";
    EXPECT_TRUE(swapped) << "stage 2 never came to the Start-menu folder";
    EXPECT_EQ(FilesBelow(theirs), theirFiles);
    EXPECT_EQ(FilesBelow(scratch + "도움말 aside"), std::vector<std::string>{"사용법.txt"});
    ASSERT_TRUE(box.pressed) << "no box of what remains";
    EXPECT_NE(box.text.find(help + " (a link"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("편지"), std::string::npos) << box.text;
    EXPECT_EQ(box.text.find("1.jpg"), std::string::npos) << box.text;
    EXPECT_FALSE(fixture::Exists(shortcut));
    EXPECT_FALSE(fixture::Exists(menu + "\\테살로.lnk"));
}

// A file of the install folder held open by another program: it is queued for the next start of
// Windows, then the folders above it up to the install folder, deepest first; the end says a restart
// completes the removal, the exit code is 3010, and the restart (wineboot in the test's prefix) does.
TEST_F(RemovalTest, FileInUseIsQueuedAndTheRestartFinishesTheRemoval) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string install = "C:\\Program Files\\tsal";
    const std::string held = install + "\\sub\\held.dat";
    fixture::MakeFile(held);
    platform::FileHandle file = fixture::HoldOpen(held);

    StartAndAnswer(IDYES);
    ASSERT_TRUE(status->WaitFor(kStatusDoneAtRestart, 120s)) << "last status: " << Last();

    EXPECT_TRUE(ShowsBlue(status->Label()));
    EXPECT_EQ(fixture::QueuedDeletions(),
              (std::vector<std::string>{"\\??\\" + held, "\\??\\" + install + "\\sub", "\\??\\" + install}));
    EXPECT_EQ(FilesBelow(install), std::vector<std::string>{"sub\\held.dat"});
    for (const auto& item : product::Traces()) {
        if (item.label.rfind("install folder   " + install, 0) != 0) {
            EXPECT_FALSE(item.present) << item.label;
        }
    }

    EXPECT_EQ(CloseAndExitCode(), 3010u);
    file.reset();
    auto restart = fixture::Start(product::SystemFolder() + "\\wineboot.exe", "-r");
    ASSERT_TRUE(restart.WaitForExit(60s));
    EXPECT_FALSE(fixture::Exists(install)) << "the restart left the install folder";
    EXPECT_EQ(fixture::QueuedDeletions(), std::vector<std::string>{});
}

// A System-folder file of the product in use is queued by the path Windows knows it by: for a 32-bit
// program on 64-bit Windows its System folder is SysWOW64, whatever it calls it.
TEST_F(RemovalTest, SystemFileInUseIsQueuedByItsRealPath) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string held = product::SystemFolder() + "\\테살로.sui";
    const platform::FileHandle file = fixture::HoldOpen(held);
    BOOL wow64 = FALSE;
    ::IsWow64Process(::GetCurrentProcess(), &wow64);
    const std::string real = wow64 ? product::WindowsFolder() + "\\syswow64\\테살로.sui" : held;

    StartAndAnswer(IDYES);
    ASSERT_TRUE(status->WaitFor(kStatusDoneAtRestart, 120s)) << "last status: " << Last();

    const auto queued = fixture::QueuedDeletions();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(fixture::LowerAscii(queued[0]), fixture::LowerAscii("\\??\\" + real));
}

// In the user's own Start-menu folder nothing is queued: there a queued path could be swapped for a
// link before the restart. What is held open there remains, the box names it, and the program ends
// with 1603.
TEST_F(RemovalTest, FileInUseInTheUsersPlacesRemainsAndIsNamed) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    char programs[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    const std::string held = std::string(programs) + "\\테살로\\도움말\\사용법.txt";
    const platform::FileHandle file = fixture::HoldOpen(held);

    const fixture::MessageBoxSeen box = RunRemovalThatLeavesSomething();

    EXPECT_EQ(fixture::QueuedDeletions(), std::vector<std::string>{});
    EXPECT_TRUE(fixture::Exists(held));
    EXPECT_NE(box.text.find(held), std::string::npos) << box.text;
    // Drawn when the window next repaints, once the box is gone: slow under emulation.
    EXPECT_TRUE(fixture::WaitUntil([&] { return ShowsRed(status->Label()); }, 10s));
    EXPECT_TRUE(removal.Running()) << "the window stays";
    EXPECT_EQ(CloseAndExitCode(), 1603u);
}

// When a folder does not resolve, its step is left out: nothing of that name in the current folder
// of the program is touched.
TEST_F(RemovalTest, FoldersThatDoNotResolveLeaveTheCurrentFolderAlone) {
    const std::string here = fixture::ScratchFolder();
    fixture::MakeFile(here + "테살로.lnk", "not ours");
    fixture::MakeFile(here + "테살로\\keep.txt", "not ours");
    fixture::MakeFile(here + "tsal\\keep.txt", "not ours");
    const std::string shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    fixture::SetString(HKEY_CURRENT_USER, shellFolders, "Desktop", "C:\\gone\\Desktop", REG_EXPAND_SZ);
    fixture::SetString(HKEY_CURRENT_USER, shellFolders, "Programs", "C:\\gone\\Programs", REG_EXPAND_SZ);
    ASSERT_TRUE(::MoveFileA("C:\\Program Files", "C:\\Program Files.away"));

    // The user's folders are taken as their settings name them, without asking the file system: outside
    // the profile, and with no shell's token to act as the user, they are not looked at, and say so.
    const fixture::MessageBoxSeen box = RunRemovalThatLeavesSomething(here);

    EXPECT_NE(box.text.find("C:\\gone\\Desktop\\테살로.lnk"), std::string::npos) << box.text;
    EXPECT_TRUE(fixture::Exists(here + "테살로.lnk"));
    EXPECT_TRUE(fixture::Exists(here + "테살로\\keep.txt"));
    EXPECT_TRUE(fixture::Exists(here + "tsal\\keep.txt"));
}

TEST_F(RemovalTest, FolderNamedLikeTheShortcutStays) {
    char desktop[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    const std::string folder = std::string(desktop) + "\\테살로.lnk";
    fixture::MakeFile(folder + "\\inside.txt");

    RunRemoval();

    EXPECT_TRUE(fixture::Exists(folder + "\\inside.txt"));
}

// With a shell window (a stand-in of the same user here, as Explorer's desktop is), stage 2 deletes
// as the shell's user: the thread that deletes the shortcut and the Start-menu folder's files acts
// as that user (it holds a token of its own). The install folder's files in stage 3 and the control's
// files in stage 6 are deleted as the program itself again: its thread then has no token of its own.
TEST_F(RemovalTest, StageTwoDeletesAsTheShellsUserAndOnlyStageTwo) {
    if (!fixture::BreakpointsWork())
        GTEST_SKIP() << "this machine lacks breakpoints in 32-bit programs: its 32-bit Wine runs under qemu-i386";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    fixture::ChildProcess shell =
        fixture::StartWindowHost(fixture::ScratchFolder() + "closes.txt", {"ShellStandIn/desktop/shell"});
    const HWND shellWindow = fixture::FindTopLevel("ShellStandIn", "desktop", shell.Id());
    ASSERT_TRUE(fixture::WaitUntil([&] { return shellWindow != nullptr && ::GetShellWindow() == shellWindow; }))
        << "the stand-in did not become the shell window";
    char desktop[MAX_PATH + 1] = {};
    char programs[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    const std::string shortcut = fixture::LowerAscii(std::string(desktop) + "\\테살로.lnk");
    const std::string menuFile = fixture::LowerAscii(std::string(programs) + "\\테살로\\테살로.lnk");
    const std::string installFile = fixture::LowerAscii("C:\\Program Files\\tsal\\tesalo.ini");
    const std::string dataFile = fixture::LowerAscii(product::SystemFolder() + "\\테살로.sui");

    // For each deleted path: 0 when the deleting thread acted as another token's user, otherwise the
    // error that asking for the thread's own token gave.
    std::map<std::string, DWORD> tokenErrors;
    bool done = false;
    const DWORD exitCode = RunDebugged(
        {"kernel32.dll!SetFileInformationByHandle"},
        [&](const fixture::BreakpointHit& hit) {
            const std::string path = DeletedPath(hit);
            if (path.empty())
                return;
            const platform::ThreadHandle thread(::OpenThread(THREAD_QUERY_INFORMATION, FALSE, hit.threadId));
            platform::TokenHandle token;
            const bool acting = thread && ::OpenThreadToken(thread.get(), TOKEN_QUERY, TRUE, token.put());
            tokenErrors[path] = acting ? 0 : ::GetLastError();
        },
        [&] { done = status->WaitFor(kStatusDone, 90s); });
    shell.Terminate();

    EXPECT_EQ(exitCode, 0u);
    EXPECT_TRUE(done) << "last status: " << Last();
    const std::vector<std::pair<std::string, DWORD>> expected = {
        {shortcut, 0}, {menuFile, 0}, {installFile, ERROR_NO_TOKEN}, {dataFile, ERROR_NO_TOKEN}};
    for (const auto& [path, error] : expected) {
        ASSERT_EQ(tokenErrors.count(path), 1u) << path << " was not deleted";
        EXPECT_EQ(tokenErrors[path], error) << path;
    }
    ExpectAll(product::Traces(), false);
}

const std::wstring kShellFoldersKeyW = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// The user's desktop and Start-menu programs folders lie in a folder whose name holds "À", which code
// page 949 lacks; beside it stands a look-alike with "A" in its place, holding a shortcut and a
// Start-menu folder of the product's names. Measured under Wine: the ANSI shell functions give "À" as
// "A" (best fit), the look-alike's path, so a program that trusts them deletes there. Those files stay.
// The real folders lie outside the user's profile folder, and there is no shell whose token the run
// could act as: they are not touched, and the end names the product's places there as remaining,
// outside the profile, with "?" for the character the code page lacks.
TEST_F(RemovalTest, ProfileFoldersOutsideTheCodePageLeaveTheLookAlikesAlone) {
    const std::string scratch = fixture::ScratchFolder();
    const std::wstring profile = fixture::Widen(scratch) + L"\x00C0-profile\\";
    const std::string lookAlike = scratch + "A-profile\\";
    ASSERT_TRUE(::CreateDirectoryW(profile.c_str(), nullptr));
    // Written through the wide functions, as the path holds a character that code page 949 lacks.
    for (const wchar_t* name : {L"Desktop", L"Programs"}) {
        const std::wstring folder = profile + name;
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kShellFoldersKeyW.c_str(), name, REG_EXPAND_SZ, folder.c_str(),
                                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    const std::vector<std::string> lookAlikeFiles = {"Desktop\\테살로.lnk", "Programs\\테살로\\테살로.lnk"};
    for (const auto& file : lookAlikeFiles)
        fixture::MakeFile(lookAlike + file, "somebody else's");
    char desktop[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    ASSERT_EQ(std::string(desktop), lookAlike + "Desktop") << "not what was measured";

    const fixture::MessageBoxSeen box = RunRemovalThatLeavesSomething();

    EXPECT_EQ(FilesBelow(lookAlike), lookAlikeFiles);
    for (const std::string trace : {"?-profile\\Desktop\\테살로.lnk", "?-profile\\Programs\\테살로"})
        EXPECT_NE(box.text.find(scratch + trace + " (outside the profile)"), std::string::npos) << box.text;
}

} // namespace
