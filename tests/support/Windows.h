// Windows of the test's desktop: found, read, clicked and answered, and stand-ins for other programs' windows.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

using namespace std::chrono_literals;

std::string ClassNameOf(HWND window);
std::string WindowText(HWND window);
DWORD ProcessOf(HWND window);
// Top-level windows, hidden ones included; of one process when processId is not 0.
std::vector<HWND> TopLevelWindows(DWORD processId = 0);
// The first top-level window with that class and title (an empty string matches any), of one process
// when processId is not 0, visible or not.
HWND FindTopLevel(const std::string& className, const std::string& title, DWORD processId = 0);
HWND WaitForTopLevel(const std::string& className, const std::string& title, DWORD processId = 0,
                     std::chrono::milliseconds timeout = 20s);
std::vector<HWND> ChildWindows(HWND parent, const std::string& className = "");

// What a test saw of a message box ("#32770") before pressing one of its buttons.
struct MessageBoxSeen {
    HWND window = nullptr;
    bool pressed = false;
    std::string title;
    std::string text;     // the message: the texts of its static controls
    HWND owner = nullptr; // GW_OWNER
    bool topmost = false;
    std::vector<int> buttons; // the ids of its buttons (IDOK, IDYES, ...)
};
// Waits for a visible message box titled title (any title when empty; of one process when processId
// is not 0) and presses its button buttonId, as a click does. Call it from a thread other than the
// one showing the box.
MessageBoxSeen AnswerMessageBox(const std::string& title, int buttonId, DWORD processId = 0,
                                std::chrono::milliseconds timeout = 20s);

// A top-level window of any class and title on a thread of its own, standing in for another
// program's window. It records every message in the private range (WM_USER and above) and runs
// onMessage, on its thread, before answering.
class StandInWindow {
public:
    struct Received {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    };
    StandInWindow(const std::string& className, const std::string& title,
                  std::function<void(const Received&)> onMessage = {});
    ~StandInWindow();
    StandInWindow(const StandInWindow&) = delete;
    StandInWindow& operator=(const StandInWindow&) = delete;

    HWND Handle() const { return window_; }
    std::vector<Received> Messages() const;
    // Destroys the window on its thread and waits until it is gone.
    void Destroy();

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    void Run(const std::string& className, const std::string& title);

    std::function<void(const Received&)> onMessage_;
    mutable std::mutex mutex_;
    std::vector<Received> messages_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

// Moves the mouse to a point of the screen and clicks its left button there, as a user does.
void ClickAt(POINT point);

} // namespace fixture
