// Entry of untsal. Only one copy runs: a second start hands over to the running copy's window and
// ends without showing anything.
#include <windows.h>

#include "app/Unit1.h"
#include "classlib/Application.h"

#include <exception>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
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
