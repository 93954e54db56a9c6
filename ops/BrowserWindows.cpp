#include "ops/Processes.h"

#include "platform/WindowMessages.h"

#include <windows.h>

namespace u_Define {

namespace {

// Whole class names, letter case included.
constexpr const char* kInternetExplorerClass = "IEFrame";
constexpr const char* kExplorerFolderClass = "CabinetWClass";
// A class name is at most 256 characters, but the count handed over stays one short of the buffer,
// so the buffer always keeps a NUL of its own after the copy: the longest names are cut by one
// character, and no name of the two classes above comes near that.
constexpr int kClassNameBufferSize = 256;
constexpr int kClassNameCount = kClassNameBufferSize - 1;
constexpr DWORD kPauseAfterWalkMs = 500;

std::string ClassName(HWND window) {
    char buffer[kClassNameBufferSize] = {};
    ::GetClassNameA(window, buffer, kClassNameCount);
    return buffer;
}

} // namespace

void CloseBrowserWindows() {
    HWND window = ::GetWindow(::GetDesktopWindow(), GW_CHILD);
    if (window != nullptr)
        window = ::GetWindow(window, GW_HWNDFIRST);
    while (window != nullptr) {
        const std::string className = ClassName(window);
        // Taken before the request: the window may be gone once it has handled it.
        const HWND next = ::GetWindow(window, GW_HWNDNEXT);
        if (className == kInternetExplorerClass || className == kExplorerFolderClass)
            platform::SendMessageWhileResponsive(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        window = next;
    }
    ::Sleep(kPauseAfterWalkMs);
}

} // namespace u_Define
