// Entry of untsal. Its steps, in order: the libraries' search, the command line, the one run per
// machine, the log, the safe library search and the code page, then the removal in the mode the
// command line asked for.
#include <windows.h>

#include "app/CommandLine.h"
#include "app/EventRecord.h"
#include "app/ExitCodes.h"
#include "app/RemovalLog.h"
#include "app/SingleRun.h"
#include "app/Unattended.h"
#include "app/Unit1.h"
#include "app/Usage.h"
#include "classlib/Application.h"
#include "platform/KoreanText.h"
#include "platform/MachineWideMutex.h"
#include "platform/RedirectionGuard.h"
#include "platform/SystemLibrary.h"
#include "platform/WindowMessages.h"

#include <exception>
#include <optional>

namespace {

using platform::MachineWideMutex;

// Shown when the program cannot have code page 949. Korean and English, since the reader's system
// is not Korean.
constexpr char kCodePageRefusal[] = "테살로를 제거하려면 한국어 코드 페이지(949)가 필요합니다.\r\n"
                                    "Windows 11에서 실행하거나, 시스템 로캘을 한국어로 바꾼 뒤 다시 실행하십시오.\r\n"
                                    "아무것도 제거하지 않았습니다.\r\n\r\n"
                                    "Removing 테살로 needs the Korean code page (949).\r\n"
                                    "Run it on Windows 11, or set the system locale to Korean and run it again.\r\n"
                                    "Nothing was removed.";
// Shown to a second start with a window that cannot reach the running copy's own window (it runs in
// another session, as another user, unattended as SYSTEM, or without a window).
constexpr char kAlreadyRunning[] = "이 컴퓨터에서 테살로 제거가 이미 실행 중입니다.\r\n"
                                   "끝난 뒤에 다시 실행하십시오.";
// Shown where Windows lacks SetDefaultDllDirectories (Vista, 7 without its 2011 loader update).
constexpr char kLibrarySearchRefusal[] = "테살로를 제거하려면 Windows 업데이트 KB2533623이 필요합니다.\r\n"
                                         "이 업데이트가 없으면 프로그램 폴더에 놓인 라이브러리가 관리자 권한으로 "
                                         "실행될 수 있습니다.\r\n"
                                         "업데이트를 설치한 뒤 다시 실행하십시오.\r\n"
                                         "아무것도 제거하지 않았습니다.\r\n\r\n"
                                         "Removing 테살로 needs the Windows update KB2533623.\r\n"
                                         "Without it, a library put in the program's folder could run with "
                                         "administrator rights.\r\n"
                                         "Install the update and run the program again.\r\n"
                                         "Nothing was removed.";
// How long a second start waits for the running copy to take its message: a copy busy in a stage
// that takes no messages restores itself when it next does, and this start does not wait for that.
constexpr UINT kRestoreWaitMs = 5000;
constexpr char kCodePageRefusalNote[] = "stopped before anything was removed: the Korean code page (949) cannot be had";
constexpr char kAnotherCopyNote[] = "another copy of the program is running on this computer; nothing was removed";
constexpr char kDeclinedNote[] = "the user answered No to the confirmation; nothing was removed";
constexpr char kNotDoneNote[] = "the removal did not come to its end: a stage stopped, or the window was closed "
                                "before the removal started";
constexpr char kNoGuardNote[] = "stopped before anything was removed: the guard against a second run cannot be had "
                                "(error %lu)";

constexpr char kNoEventNote[] = "the run's record could not be written to the Application event log (error %lu)";

// What the run's event tells, gathered as the run goes.
app::TRunFacts theRun;

// Every end of a run passes here. Its event is written with or without a log; one that cannot be
// written is a line of the log, never another exit code.
DWORD Ended(app::TRemovalLog& log, DWORD code) {
    theRun.LogOpen = log.IsOpen();
    if (frmRemTsal != nullptr)
        theRun.Profiles = frmRemTsal->ProfilesTaken;
    if (const DWORD error = app::WriteEvent(app::RunEvent(theRun, code))) {
        char note[sizeof kNoEventNote + 16];
        ::wsprintfA(note, kNoEventNote, static_cast<unsigned long>(error));
        log.WriteNote(note);
    }
    log.WriteExitCode(code);
    return code;
}

// The log exists before anything is removed, or nothing is: a deployment that asked for a log must
// not get a removal it cannot read about. A second start that cannot have its log (the running
// copy's own, given twice) still ends as a second start. Without a log, the reason goes to standard
// error.
bool OpenLog(const app::TCommandLine& command, app::TRemovalLog& log) {
    DWORD error = 0;
    if (command.LogPath.empty() || log.Create(command.LogPath, &error))
        return true;
    app::ShowLogRefusal(command.LogPath, error);
    return false;
}

// A command line not understood: its refusal on standard error and, where /LOG= was understood, in
// the log, made as a run makes it (OpenLog: the same refusal of a log someone could steer). Nothing
// else is done, with a window or without: no box, nothing removed.
//
// The guard comes first, as in a run. A copy that holds it holds its log open without write or
// delete sharing from before its first line to its end (UnredirectableFile), so a refused start given
// that copy's log cannot open it, and ends with the log's refusal on standard error and that copy's
// log as it was. And a run starting just then meets the guard (1618, which deployment tools retry)
// rather than a log this start holds for a moment (1603).
DWORD RefuseCommandLine(const app::TCommandLine& command, const platform::RedirectionGuard& redirectionGuard) {
    const std::string why = app::RefusalText(command.Refusal);
    app::ShowOnStandardError(why);
    theRun.Mode = app::TEventMode::NotUnderstood;
    theRun.Refused = true;
    app::TRemovalLog log;
    if (command.LogPath.empty())
        return Ended(log, app::EXIT_INVALID_ARGUMENTS);
    const MachineWideMutex guard = MachineWideMutex::Take(app::SINGLE_RUN_NAME);
    if (!OpenLog(command, log))
        return Ended(log, app::EXIT_INVALID_ARGUMENTS);
    log.WriteHeader(::GetModuleHandleA(nullptr));
    log.WriteNote(platform::RedirectionGuardNote(redirectionGuard));
    log.WriteRefusal(why);
    return Ended(log, app::EXIT_INVALID_ARGUMENTS);
}

// The running copy's window as that copy published it beside the guard (where only administrators
// can write), and only while it is a window of that very process: never a window found by its class
// and title, which any program on the desktop may make.
HWND RunningCopysWindow(const MachineWideMutex& guard) {
    const std::optional<platform::PublishedWindow> published = guard.ReadPublished();
    if (!published || !platform::WindowBelongsTo(published->window, published->processId))
        return nullptr;
    return published->window;
}

// Another copy holds the machine: a silent start ends with 1618 and touches nothing of it, since it
// may be somebody's at the screen. A start with a window restores that copy when it can reach the
// copy's own window, and otherwise says that a removal runs. Every second start ends with 1618: it
// removed nothing, and its 0 would tell a script that the product is gone (a report's, that none of
// it is here).
DWORD EndAsSecondStart(bool silent, const MachineWideMutex& guard, app::TRemovalLog& log) {
    log.WriteNote(kAnotherCopyNote);
    if (silent)
        return Ended(log, app::EXIT_ANOTHER_RUNNING);
    if (const HWND running = RunningCopysWindow(guard)) {
        // Bounded, and given up on a copy that stopped responding: the answer is not used.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(running, WM_RESTOREINSTANCE, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kRestoreWaitMs,
                              &ignored);
        return Ended(log, app::EXIT_ANOTHER_RUNNING);
    }
    ::MessageBoxW(nullptr, platform::WideFromKorean(kAlreadyRunning).c_str(),
                  platform::WideFromKorean(REMOVAL_WINDOW_TITLE).c_str(), MB_ICONINFORMATION | MB_OK);
    return Ended(log, app::EXIT_ANOTHER_RUNNING);
}

// A refusal to start, in a box where somebody can see one. Through the wide function, so that it
// reads right on any system.
void ShowRefusal(const char* text) {
    ::MessageBoxW(nullptr, platform::WideFromKorean(text).c_str(),
                  platform::WideFromKorean(REMOVAL_WINDOW_TITLE).c_str(), MB_ICONERROR | MB_OK);
}

// Where the system cannot keep every library in the System folder, the elevated program does not run
// at all: see ForLibrarySearch.
DWORD RefuseWithoutSafeLibrarySearch(bool silent, const std::string& why, app::TRemovalLog& log) {
    theRun.Refused = true;
    log.WriteNote(why);
    if (!silent)
        ShowRefusal(kLibrarySearchRefusal);
    return Ended(log, app::EXIT_REFUSED_TO_START);
}

// Every text and name of the program is code page 949. Under another code page the product's
// Korean-named files and entries would not be found, and the run would still end in success:
// nothing is touched. Windows 11 gives the program 949 through its manifest; older systems only
// under the Korean system locale. The box goes through the wide function, so that it reads right on
// any system.
DWORD RefuseWithoutKoreanCodePage(bool silent, app::TRemovalLog& log) {
    theRun.Refused = true;
    log.WriteNote(kCodePageRefusalNote);
    if (!silent)
        ShowRefusal(kCodePageRefusal);
    return Ended(log, app::EXIT_REFUSED_TO_START);
}

// The form the run writes its texts into, made and never shown; false, logged, when it cannot be made.
bool MakeHiddenForm(const app::TCommandLine& command, app::TRemovalLog& log) {
    try {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
    } catch (const std::exception& error) {
        log.WriteStopped(error.what());
        return false;
    }
    frmRemTsal->AllUsers = command.AllUsers;
    frmRemTsal->Log = &log;
    frmRemTsal->ReportOnly = command.Report;
    return true;
}

// The removal without a window: no box of any kind comes up. The stages and the look at what remains
// are those of a run with a window.
DWORD RunSilently(const app::TCommandLine& command, app::TRemovalLog& log) {
    if (!MakeHiddenForm(command, log))
        return Ended(log, app::EXIT_FAILED);
    try {
        const u_Define::TTraceOutcomes outcomes = frmRemTsal->RunChosenRemoval();
        theRun.Counts = app::CountOutcomes(outcomes);
        return Ended(log, app::ExitCodeFor(u_Define::RemovalEnd(outcomes)));
    } catch (...) {
        // The stage's error is in the log already; with nobody at the screen there is nobody to show it.
        return Ended(log, app::EXIT_FAILED);
    }
}

// /REPORT: the same run with the stages kept from running, so nothing is changed, and no
// confirmation, since nothing is removed. What the look found goes into one box where somebody can
// see it, and into the exit code.
DWORD Report(const app::TCommandLine& command, bool silent, app::TRemovalLog& log) {
    if (!MakeHiddenForm(command, log))
        return Ended(log, app::EXIT_FAILED);
    try {
        const u_Define::TTraceOutcomes found = frmRemTsal->RunChosenRemoval();
        theRun.Counts = app::CountOutcomes(found);
        if (!silent)
            frmRemTsal->ShowReport(found);
        return Ended(log, app::ReportExitCodeFor(u_Define::RemovalEnd(found)));
    } catch (...) {
        if (!silent)
            classlib::Application.HandleException();
        return Ended(log, app::EXIT_FAILED);
    }
}

// The exit code of the run with the window, as the silent run's: its end as the look found it, or
// 1602 for No. A removal that did not return (a stage stopped with the error box, the window could not
// be built, the confirmation could not be shown, or the window was closed before the removal started)
// is 1603: not done. Who closed it that early is not known (another program's WM_CLOSE, the end of the
// session), so it is not told as the user's No. A close while the removal runs lets it run to its end,
// which is then the code.
DWORD WindowRunEnded(app::TRemovalLog& log) {
    if (frmRemTsal != nullptr && frmRemTsal->Declined) {
        log.WriteNote(kDeclinedNote);
        return Ended(log, app::EXIT_DECLINED);
    }
    if (frmRemTsal != nullptr && frmRemTsal->RemovalEnded) {
        theRun.Counts = app::CountOutcomes(frmRemTsal->LookedAt);
        return Ended(log, app::ExitCodeFor(*frmRemTsal->RemovalEnded));
    }
    log.WriteNote(kNotDoneNote);
    return Ended(log, app::EXIT_FAILED);
}

// The removal with its confirmation and window; the application makes its own window only now. The
// window, made hidden, is published beside the guard before anything is shown, so that a second start
// from now on reaches it.
DWORD RunWithWindow(const app::TCommandLine& command, MachineWideMutex& guard, app::TRemovalLog& log) {
    try {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
        frmRemTsal->AllUsers = command.AllUsers;
        frmRemTsal->Log = &log;
        guard.Publish({::GetCurrentProcessId(), frmRemTsal->Handle()});
        classlib::Application.Run();
    } catch (...) {
        // Only building the window can fail here; handlers report their own errors.
        classlib::Application.HandleException();
    }
    return WindowRunEnded(log);
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before any library is loaded by name: the program's folder is no place to take one from. Only
    // the libraries the program imports are loaded before this, all of them known to the system.
    const platform::LibrarySearch librarySearch = platform::KeepLibrarySearchInSystemFolder();
    // From here on, where the system has it, no junction a user made leads this process anywhere,
    // the log's path included. The log says whether the system confirmed it.
    const platform::RedirectionGuard redirectionGuard = platform::TurnOnRedirectionGuard();

    // The mode is decided here, once; a start without arguments is the interactive removal.
    const app::TCommandLine command = app::ParseCommandLine(::GetCommandLineW());
    theRun.LogPath = command.LogPath;
    theRun.Version = app::ProgramVersion(::GetModuleHandleA(nullptr));
    if (command.Mode == app::TRunMode::Invalid)
        return static_cast<int>(RefuseCommandLine(command, redirectionGuard));
    // Where nobody can see a window or a box (session 0, a service's window station), a start that
    // would show them runs as /S; the log says so once it exists.
    const app::TScreen thisScreen = app::ThisScreen();
    const app::TModeDecision screen = app::ModeForScreen(command.Mode, thisScreen);
    const bool silent = screen.Mode == app::TRunMode::Silent;
    theRun.Mode = command.Report ? app::TEventMode::Report : silent ? app::TEventMode::Silent : app::TEventMode::Window;
    const app::TLibrarySearchDecision libraries = app::ForLibrarySearch(librarySearch, app::ThisElevation());
    if (command.Mode == app::TRunMode::Usage) {
        if (libraries.Refused) {
            if (!app::NobodyCanSee(thisScreen))
                ShowRefusal(kLibrarySearchRefusal);
            return static_cast<int>(app::EXIT_REFUSED_TO_START);
        }
        app::ShowUsage();
        return static_cast<int>(app::EXIT_USAGE_SHOWN);
    }

    // One run per machine, taken before the log or anything else that matters, held until the end.
    MachineWideMutex guard = MachineWideMutex::Take(app::SINGLE_RUN_NAME);
    const bool another = guard.GetState() == MachineWideMutex::State::HeldElsewhere;

    app::TRemovalLog log;
    if (!OpenLog(command, log)) {
        theRun.Refused = true;
        return static_cast<int>(Ended(log, another ? app::EXIT_ANOTHER_RUNNING : app::EXIT_FAILED));
    }
    log.WriteHeader(::GetModuleHandleA(nullptr));
    log.WriteNote(platform::RedirectionGuardNote(redirectionGuard));
    if (!screen.Why.empty())
        log.WriteNote(screen.Why);
    if (libraries.Refused)
        return static_cast<int>(RefuseWithoutSafeLibrarySearch(silent, libraries.Why, log));

    if (guard.GetState() == MachineWideMutex::State::Failed) {
        theRun.Refused = true;
        char note[sizeof kNoGuardNote + 16];
        ::wsprintfA(note, kNoGuardNote, static_cast<unsigned long>(guard.Error()));
        log.WriteNote(note);
        return static_cast<int>(Ended(log, app::EXIT_FAILED));
    }
    if (::GetACP() != platform::KOREAN_CODE_PAGE)
        return static_cast<int>(RefuseWithoutKoreanCodePage(silent, log));
    if (another)
        return static_cast<int>(EndAsSecondStart(silent, guard, log));

    if (command.Report)
        return static_cast<int>(Report(command, silent, log));
    return static_cast<int>(silent ? RunSilently(command, log) : RunWithWindow(command, guard, log));
}
