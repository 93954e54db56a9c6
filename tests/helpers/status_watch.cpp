// Loaded into every program of the desktop as a hook of sent messages: appends each text written to
// the status line of the removal window (a "Static" child of a "TfrmRemTsal" window) to
// C:\untsal-test\status-line.txt, one line each, at the moment it is written. Seen from outside, a
// stage that runs in a millisecond would otherwise show no text at all.
#include <windows.h>

namespace {

constexpr const char* kRecord = "C:\\untsal-test\\status-line.txt";

bool IsClass(HWND window, const char* name) {
    char className[64] = {};
    ::GetClassNameA(window, className, sizeof className);
    return lstrcmpiA(className, name) == 0;
}

void Append(const char* text) {
    ::CreateDirectoryA("C:\\untsal-test", nullptr);
    const HANDLE file = ::CreateFileA(kRecord, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    ::WriteFile(file, text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
    ::WriteFile(file, "\n", 1, &written, nullptr);
    ::CloseHandle(file);
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK StatusWatch(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (sent->message == WM_SETTEXT && sent->lParam != 0 && IsClass(sent->hwnd, "Static") &&
            IsClass(::GetParent(sent->hwnd), "TfrmRemTsal"))
            Append(reinterpret_cast<const char*>(sent->lParam));
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
