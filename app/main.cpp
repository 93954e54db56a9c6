// Entry of untsal. It runs only in code page 949, and only one copy runs: a second start hands over
// to the running copy's window and ends without showing anything.
#include <windows.h>

#include "app/Unit1.h"
#include "classlib/Application.h"
#include "platform/KoreanText.h"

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

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Every text and name of the program is code page 949. Under another code page the product's
    // Korean-named files and entries would not be found, and the run would still end in success:
    // nothing is touched, not even the search for a running copy. Windows 11 gives the program 949
    // through its manifest; older systems only under the Korean system locale. The box goes through
    // the wide function, so that it reads right on any system.
    if (::GetACP() != platform::KOREAN_CODE_PAGE) {
        ::MessageBoxW(nullptr, platform::WideFromKorean(kCodePageRefusal).c_str(),
                      platform::WideFromKorean(REMOVAL_WINDOW_TITLE).c_str(), MB_ICONERROR | MB_OK);
        return kRefusedExitCode;
    }
    if (const HWND running = ::FindWindowA(REMOVAL_WINDOW_CLASS, REMOVAL_WINDOW_TITLE)) {
        // The running copy may have ended since it was found; then this start ends as well.
        if (::IsWindow(running))
            ::SendMessageA(running, WM_RESTOREINSTANCE, 0, 0);
        return 0;
    }
    // Only now does the application make its own window: a second start makes none at all.
    try {
        classlib::Application.Initialize();
        classlib::Application.CreateForm(frmRemTsal);
        classlib::Application.Run();
    } catch (...) {
        // Only building the window can fail here; handlers report their own errors.
        classlib::Application.HandleException();
    }
    return 0;
}
