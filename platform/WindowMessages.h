// Sending to windows of other programs, whose threads may stop responding.
#pragma once

#include <windows.h>

namespace platform {

// Sends message to window and returns once the window has handled it, like SendMessageA, but gives
// up when the window's thread stops responding (the system counts it hung) or the window goes away.
// A window that is busy asking its user a question still responds, and is waited for, up to timeoutMs.
// Meanwhile messages other threads send to this thread are handled; posted messages and input wait.
// True when an answer came; false when it gave up or timeoutMs passed. (A window that is destroyed
// while it handles the message may count either way.)
bool SendMessageWhileResponsive(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs);

// Whether window is, now, a window of the process processId (GetWindowThreadProcessId). False for a
// handle that names no window (any more), and for a process ID of 0.
bool WindowBelongsTo(HWND window, DWORD processId);

} // namespace platform
