/*
 * Finds, reads and drives real windows through the Win32 API, and runs a window of its own that
 * records what it is sent. The lookups all rest on one walk over the desktop's children, filtered
 * by process, class and title, and the waiting variants repeat that lookup until it succeeds or
 * time runs out. StandInWindow keeps its window and message loop on a private thread. The test's
 * thread shares the window handle, a ready flag and the mutex-guarded message list with it.
 */
#include "tests/support/Windows.h"

#include "tests/support/Programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace fixture {

std::string ClassNameOf(HWND window) {
    char name[256] = {};
    const int length = ::GetClassNameA(window, name, sizeof name);
    return std::string(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string WindowText(HWND window) {
    // The extra character holds the terminating null: "Save" needs a buffer of 5, 4 are copied,
    // and the resize drops the rest.
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    const int length = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> TopLevelWindows(DWORD processId) {
    std::vector<HWND> windows;
    // The walk follows the z-order from the top, so callers get the frontmost windows first.
    for (HWND window = ::GetWindow(::GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = ::GetWindow(window, GW_HWNDNEXT))
        if (processId == 0 || ProcessOf(window) == processId)
            windows.push_back(window);
    return windows;
}

HWND FindTopLevel(const std::string& className, const std::string& title, DWORD processId) {
    // An empty class or title matches anything, as does process 0. Among several matches the
    // frontmost wins.
    for (HWND window : TopLevelWindows(processId))
        if ((className.empty() || ClassNameOf(window) == className) && (title.empty() || WindowText(window) == title))
            return window;
    return nullptr;
}

HWND WaitForTopLevel(const std::string& className, const std::string& title, DWORD processId,
                     std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindTopLevel(className, title, processId)) != nullptr; }, timeout);
    return found;
}

std::vector<HWND> ChildWindows(HWND parent, const std::string& className) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if (className.empty() || ClassNameOf(child) == className)
            children.push_back(child);
    return children;
}

MessageBoxSeen AnswerMessageBox(const std::string& title, int buttonId, DWORD processId,
                                std::chrono::milliseconds timeout) {
    MessageBoxSeen seen;
    HWND button = nullptr;
    WaitUntil(
        [&] {
            // Cleared on each pass so that a box that closed between two polls is not reported.
            seen.window = nullptr;
            for (HWND window : TopLevelWindows(processId))
                if (ClassNameOf(window) == "#32770" && (title.empty() || WindowText(window) == title) &&
                    ::IsWindowVisible(window))
                    seen.window = window;
            button = seen.window != nullptr ? ::GetDlgItem(seen.window, buttonId) : nullptr;
            return button != nullptr;
        },
        timeout);
    // The window may be set even here, when a matching box appeared but had no such button.
    if (button == nullptr)
        return seen;
    seen.title = WindowText(seen.window);
    seen.owner = ::GetWindow(seen.window, GW_OWNER);
    seen.topmost = (::GetWindowLongPtrA(seen.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    // Everything is read before the click, because the click normally closes the box and destroys
    // its children.
    for (HWND child : ChildWindows(seen.window)) {
        const std::string className = ClassNameOf(child);
        if (className == "Button") {
            seen.buttons.push_back(::GetDlgCtrlID(child));
        } else if (className == "Static") {
            const std::string text = WindowText(child);
            if (!text.empty())
                seen.text += (seen.text.empty() ? "" : "\n") + text;
        }
    }
    // Sorted so that expectations need not depend on child order: 6, 7, 2 becomes 2, 6, 7.
    std::sort(seen.buttons.begin(), seen.buttons.end());
    DWORD_PTR result = 0;
    // True means the click was processed within 10 seconds, so a hung box cannot block the test
    // forever.
    seen.pressed = ::SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
    return seen;
}

// Every event carries the position: a click alone would land wherever the pointer was last seen,
// which is not yet the new position under Wine.
void ClickAt(POINT point) {
    const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    INPUT inputs[3] = {};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_MOUSE;
        // Absolute coordinates run from 0 to 65535 across the primary screen: at a width of 1024,
        // x = 1023 maps to 65535.
        inputs[i].mi.dx = ::MulDiv(point.x, 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
        inputs[i].mi.dy = ::MulDiv(point.y, 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
        inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    ::SendInput(3, inputs, sizeof(INPUT));
}

StandInWindow::StandInWindow(const std::string& className, const std::string& title,
                             std::function<void(const Received&)> onMessage)
    : onMessage_(std::move(onMessage)), thread_([this, className, title] { Run(className, title); }) {
    WaitUntil([this] { return ready_.load(); });
    EXPECT_NE(window_.load(), nullptr) << "the stand-in window " << className << " was not created";
}

// The thread uses this object's members, so it must have ended before they go away. Closing the
// window ends its loop; if creation failed, Run has already returned.
StandInWindow::~StandInWindow() {
    Destroy();
    thread_.join();
}

std::vector<StandInWindow::Received> StandInWindow::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

// Only the thread that created a window may destroy it, hence the posted WM_CLOSE. A second call
// finds a null handle and does nothing.
void StandInWindow::Destroy() {
    const HWND window = window_.load();
    if (window != nullptr) {
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        WaitUntil([this] { return window_.load() == nullptr; });
    }
}

LRESULT CALLBACK StandInWindow::Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive before WM_NCCREATE find no object pointer and get default handling.
    if (msg == WM_NCCREATE)
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<StandInWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && msg >= WM_USER) {
        const Received received = {msg, wParam, lParam};
        // Runs on the window's thread and outside the lock, so the callback may call Messages();
        // the current message is not yet in that list.
        if (self->onMessage_)
            self->onMessage_(received);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.push_back(received);
        return 0;
    }
    if (msg == WM_CLOSE) {
        ::DestroyWindow(window);
        return 0;
    }
    if (msg == WM_DESTROY) {
        if (self != nullptr)
            self->window_ = nullptr;
        ::PostQuitMessage(0);
    }
    return ::DefWindowProcA(window, msg, wParam, lParam);
}

void StandInWindow::Run(const std::string& className, const std::string& title) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &StandInWindow::Procedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className.c_str();
    ::RegisterClassA(&windowClass);
    // Must happen on this thread, since a window's messages go to the queue of the thread that
    // created it.
    window_ = ::CreateWindowExA(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, windowClass.hInstance, this);
    // Set after the handle, and on failure too, so the constructor stops waiting either way and
    // then reads the final value.
    ready_ = true;
    if (window_.load() == nullptr)
        return;
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

} // namespace fixture
