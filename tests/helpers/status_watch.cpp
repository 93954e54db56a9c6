// Loaded into every program of the desktop as a hook of sent messages: appends each text written to
// the status line of the removal window (a "Static" child of a "TfrmRemTsal" window) to
// C:\untsal-test\status-line.txt, one line each, at the moment it is written. Seen from outside, a
// stage that runs in a millisecond would otherwise show no text at all.
// Beside it, C:\untsal-test\status-line-widths.txt gets one line "WIDTH EXTENT" for each text: the
// label's width when the text arrives, and the width the text needs in the label's font. A label
// narrower than its new text draws it cut.
// A second hook, of messages taken from a queue, appends to C:\untsal-test\status-line-clicks.txt
// one line "down TEXT" or "up TEXT" for each left mouse button message the removal window's thread
// takes for that window or a control on it: TEXT is what the status line shows at that moment. A
// click is handled only once the program takes it; when it was sent says nothing of that.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kRecord = "C:\\untsal-test\\status-line.txt";
constexpr const char* kWidths = "C:\\untsal-test\\status-line-widths.txt";
constexpr const char* kClicks = "C:\\untsal-test\\status-line-clicks.txt";

bool IsClass(HWND window, const char* name) {
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    return lstrcmpiA(className, name) == 0;
}

void AppendLine(const char* record, const char* text) {
    ::CreateDirectoryA("C:\\untsal-test", nullptr);
    const HANDLE file = ::CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
    ::WriteFile(file, "\n", 1, &written, nullptr);
    ::CloseHandle(file);
}

// The width text takes on one line in the label's own font, measured as the label measures it.
LONG TextWidth(HWND label, const char* text) {
    const HDC dc = ::GetDC(label);
    const auto font = reinterpret_cast<HFONT>(::SendMessageA(label, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    RECT extent = {0, 0, 0, 0};
    ::DrawTextA(dc, text, -1, &extent, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    if (previous != nullptr)
        ::SelectObject(dc, previous);
    ::ReleaseDC(label, dc);
    return extent.right - extent.left;
}

void RecordWidths(HWND label, const char* text) {
    RECT client = {};
    ::GetClientRect(label, &client);
    char line[64];
    std::snprintf(line, sizeof line, "%ld %ld", static_cast<long>(client.right), TextWidth(label, text));
    AppendLine(kWidths, line);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK StatusWatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == WM_SETTEXT && sent->lParam != 0 && IsClass(sent->hwnd, "Static") &&
            IsClass(::GetParent(sent->hwnd), "TfrmRemTsal")) {
            const auto* text = reinterpret_cast<const char*>(sent->lParam);
            RecordWidths(sent->hwnd, text);
            AppendLine(kRecord, text);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Called with PM_REMOVE when GetMessage or PeekMessage takes a message off the queue, in the thread
// that takes it: for the removal window, the thread that also writes the status line.
extern "C" __declspec(dllexport) LRESULT CALLBACK ClickWatch(int code, WPARAM wParam, LPARAM lParam) {
    const auto* taken = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE &&
        (taken->message == WM_LBUTTONDOWN || taken->message == WM_LBUTTONUP) && taken->hwnd != nullptr) {
        const HWND window = ::GetAncestor(taken->hwnd, GA_ROOT);
        if (window != nullptr && IsClass(window, "TfrmRemTsal")) {
            char text[256] = {};
            const HWND label = ::FindWindowExA(window, nullptr, "Static", nullptr);
            if (label != nullptr)
                ::GetWindowTextA(label, text, sizeof text);
            AppendLine(kClicks, ((taken->message == WM_LBUTTONDOWN ? "down " : "up ") + std::string(text)).c_str());
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
