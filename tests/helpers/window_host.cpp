// Stands in for browser and Explorer windows: makes top-level windows of given classes, each on a
// thread of its own, and appends the window's name as a line to a record file for every close
// request (WM_SYSCOMMAND with SC_CLOSE) it receives.
//
//   window_host.exe RECORD WINDOW...      WINDOW = CLASS/NAME[/OPTION,OPTION...]
//
// NAME is the window's title. Options:
//   hidden       the window is never shown
//   keep         a close request is recorded and otherwise ignored: the window stays
//   ask          a close request is recorded, then the window asks its user in a message box
//                titled NAME whether to close; Yes closes it, No keeps it
//   hang         a close request is recorded, then the window's thread sleeps for good
//   hung         the window's thread sleeps for good as soon as the window exists: it takes no
//                message at all, and records nothing
//   shell        the window becomes the shell window (SetShellWindow), as the desktop of the
//                user's shell is: GetShellWindow() then names it in every process
// Without keep, ask or hang a close request closes the window as usual. The windows are made one after
// the other in the order given, so the last one starts at the top of the Z order. The program ends
// when every window is closed.
#include <windows.h>

#include "platform/Handles.h"

#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// user32 exports it; mingw's headers do not declare it.
extern "C" __declspec(dllimport) BOOL WINAPI SetShellWindow(HWND window);

namespace {

struct WindowSetup {
    std::string className;
    std::string name;
    bool hidden = false;
    bool keep = false;
    bool ask = false;
    bool hangOnClose = false;
    bool hung = false;
    bool shell = false;
};

std::string recordPath;
std::mutex recordLock;

void Record(const std::string& name) {
    const std::lock_guard<std::mutex> lock(recordLock);
    const platform::FileHandle file(::CreateFileA(recordPath.c_str(), FILE_APPEND_DATA,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return;
    const std::string line = name + "\r\n";
    DWORD written = 0;
    ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    const auto* setup = reinterpret_cast<const WindowSetup*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (setup != nullptr && message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE) {
        Record(setup->name);
        if (setup->keep)
            return 0;
        if (setup->hangOnClose)
            ::Sleep(INFINITE);
        if (setup->ask) {
            if (::MessageBoxA(window, "Close this window?", setup->name.c_str(), MB_YESNO) == IDYES)
                ::DestroyWindow(window);
            return 0;
        }
    }
    if (message == WM_DESTROY)
        ::PostQuitMessage(0);
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void RunWindow(const WindowSetup* setup, HANDLE made) {
    const HWND window =
        ::CreateWindowExA(0, setup->className.c_str(), setup->name.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                          nullptr, nullptr, ::GetModuleHandleA(nullptr), const_cast<WindowSetup*>(setup));
    if (window != nullptr && !setup->hidden)
        ::ShowWindow(window, SW_SHOWNORMAL);
    if (window != nullptr && setup->shell)
        ::SetShellWindow(window);
    ::SetEvent(made);
    if (window == nullptr)
        return;
    if (setup->hung)
        ::Sleep(INFINITE);
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

WindowSetup Parse(const std::string& text) {
    WindowSetup setup;
    std::istringstream in(text);
    std::getline(in, setup.className, '/');
    std::getline(in, setup.name, '/');
    std::string option;
    while (std::getline(in, option, ',')) {
        setup.hidden |= option == "hidden";
        setup.keep |= option == "keep";
        setup.ask |= option == "ask";
        setup.hangOnClose |= option == "hang";
        setup.hung |= option == "hung";
        setup.shell |= option == "shell";
    }
    return setup;
}

void Register(const std::string& className) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = className.c_str();
    ::RegisterClassExA(&windowClass); // a second window of a class finds it registered
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    recordPath = argv[1];
    std::vector<std::unique_ptr<WindowSetup>> setups;
    for (int i = 2; i < argc; ++i) {
        setups.push_back(std::make_unique<WindowSetup>(Parse(argv[i])));
        Register(setups.back()->className);
    }
    const platform::EventHandle made(::CreateEventA(nullptr, FALSE, FALSE, nullptr));
    std::vector<std::thread> threads;
    for (const auto& setup : setups) {
        threads.emplace_back(RunWindow, setup.get(), made.get());
        ::WaitForSingleObject(made.get(), INFINITE);
    }
    for (auto& thread : threads)
        thread.join();
    return 0;
}
