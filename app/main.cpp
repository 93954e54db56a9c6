// Entry of untsal. It runs only in code page 949, and only one copy runs: a second start hands over
// to the running copy's window and ends without showing anything.
#include <windows.h>

#include "app/CommandLine.h"
#include "app/ExitCodes.h"
#include "app/RemovalLog.h"
#include "app/Unit1.h"
#include "app/Usage.h"
#include "classlib/Application.h"
#include "platform/KoreanText.h"
#include "platform/SystemLibrary.h"

#include <exception>

namespace {

// Shown when the program cannot have code page 949. Korean and English, since the reader's system
// is not Korean.
constexpr char kCodePageRefusal[] = "테살로를 제거하려면 한국어 코드 페이지(949)가 필요합니다.\r\n"
                                    "Windows 11에서 실행하거나, 시스템 로캘을 한국어로 바꾼 뒤 다시 실행하십시오.\r\n"
                                    "아무것도 제거하지 않았습니다.\r\n\r\n"
                                    "Removing 테살로 needs the Korean code page (949).\r\n"
                                    "Run it on Windows 11, or set the system locale to Korean and run it again.\r\n"
                                    "Nothing was removed.";
constexpr int kRefusedExitCode = 1;
constexpr char kCodePageRefusalNote[] = "stopped before anything was removed: the Korean code page (949) cannot be had";
constexpr char kAnotherCopyNote[] = "another copy of the program is running; nothing was removed";

// The removal without a window: the form is made, as the stages write their texts into it, but never
// shown, and no box of any kind comes up. The stages and the look at what remains are those of a run
// with a window.
DWORD RunSilently(const app::TCommandLine& command, app::TRemovalLog& log) {
    try {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
    } catch (const std::exception& error) {
        log.WriteStopped(error.what());
        return app::EXIT_FAILED;
    }
    frmRemTsal->AllUsers = command.AllUsers;
    frmRemTsal->Log = &log;
    try {
        return app::ExitCodeFor(u_Define::RemovalEnd(frmRemTsal->RunChosenRemoval()));
    } catch (...) {
        // The stage's error is in the log already; with nobody at the screen there is nobody to show it.
        return app::EXIT_FAILED;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before any library is loaded by name: the program's folder is no place to take one from. Only
    // the libraries the program imports are loaded before this, all of them known to the system.
    platform::KeepLibrarySearchInSystemFolder();

    // The mode is decided here, once; a start without arguments is the interactive removal.
    const app::TCommandLine command = app::ParseCommandLine(::GetCommandLineW());
    if (command.Mode == app::TRunMode::Invalid)
        return app::EXIT_INVALID_ARGUMENTS;
    if (command.Mode == app::TRunMode::Usage) {
        app::ShowUsage();
        return app::EXIT_REMOVED;
    }
    const bool silent = command.Mode == app::TRunMode::Silent;

    // The log exists before anything is removed, or nothing is: a deployment that asked for a log
    // must not get a removal it cannot read about. A log held by a running copy (the same path given
    // twice) counts as that copy running.
    app::TRemovalLog log;
    if (!command.LogPath.empty() && !log.Create(command.LogPath)) {
        if (::FindWindowA(REMOVAL_WINDOW_CLASS, REMOVAL_WINDOW_TITLE) != nullptr)
            return silent ? app::EXIT_ANOTHER_RUNNING : app::EXIT_REMOVED;
        return app::EXIT_FAILED;
    }
    log.WriteHeader(::GetModuleHandleA(nullptr));

    // Every text and name of the program is code page 949. Under another code page the product's
    // Korean-named files and entries would not be found, and the run would still end in success:
    // nothing is touched, not even the search for a running copy. Windows 11 gives the program 949
    // through its manifest; older systems only under the Korean system locale. The box goes through
    // the wide function, so that it reads right on any system.
    if (::GetACP() != platform::KOREAN_CODE_PAGE) {
        log.WriteNote(kCodePageRefusalNote);
        if (silent) {
            log.WriteExitCode(app::EXIT_FAILED);
            return app::EXIT_FAILED;
        }
        ::MessageBoxW(nullptr, platform::WideFromKorean(kCodePageRefusal).c_str(),
                      platform::WideFromKorean(REMOVAL_WINDOW_TITLE).c_str(), MB_ICONERROR | MB_OK);
        log.WriteExitCode(kRefusedExitCode);
        return kRefusedExitCode;
    }
    if (const HWND running = ::FindWindowA(REMOVAL_WINDOW_CLASS, REMOVAL_WINDOW_TITLE)) {
        log.WriteNote(kAnotherCopyNote);
        // A silent start leaves the running copy's window alone: it may be somebody's at the screen.
        if (silent) {
            log.WriteExitCode(app::EXIT_ANOTHER_RUNNING);
            return app::EXIT_ANOTHER_RUNNING;
        }
        // The running copy may have ended since it was found; then this start ends as well.
        if (::IsWindow(running))
            ::SendMessageA(running, WM_RESTOREINSTANCE, 0, 0);
        log.WriteExitCode(app::EXIT_REMOVED);
        return app::EXIT_REMOVED;
    }
    if (silent) {
        const DWORD code = RunSilently(command, log);
        log.WriteExitCode(code);
        return static_cast<int>(code);
    }
    // Only now does the application make its own window: a second start makes none at all.
    try {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
        frmRemTsal->AllUsers = command.AllUsers;
        frmRemTsal->Log = &log;
        classlib::Application.Run();
    } catch (...) {
        // Only building the window can fail here; handlers report their own errors.
        classlib::Application.HandleException();
    }
    log.WriteExitCode(app::EXIT_REMOVED);
    return app::EXIT_REMOVED;
}
