// Stands in for the product's running program: tests copy it to C:\Program Files\tsal\tesalo.exe (or
// anywhere else) and start it. It only waits, taking window messages, until it is ended; a
// process that waits for messages counts as started up for WaitForInputIdle.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0)
        ::DispatchMessageA(&msg);
    return 0;
}
