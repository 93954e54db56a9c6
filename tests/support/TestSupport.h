// Fixtures for tests that run inside a scratch Wine prefix: real files, folders, registry entries and
// processes. Every test program runs in its own copy of the prefix, so tests may change anything in
// it, the product's real locations included.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fixture {

using namespace std::chrono_literals;

// --- files and folders ---

// A fresh, empty folder for the running test, ending in a backslash: C:\untsal-test\<suite>.<test>\.
std::string ScratchFolder();
void MakeFolder(const std::string& path); // parents included
void MakeFile(const std::string& path, const std::string& content = "x", DWORD attributes = 0);
void SetAttributes(const std::string& path, DWORD attributes);
DWORD Attributes(const std::string& path); // INVALID_FILE_ATTRIBUTES when missing
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// The same through the wide \\?\ form, which also sees paths longer than MAX_PATH.
bool IsFolderW(const std::string& path);
std::wstring Widen(const std::string& text); // from the ANSI code page
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> ListFolder(const std::string& folder);
std::string ReadText(const std::string& path);
// Copies a file, making the target's folders first.
void CopyFileTo(const std::string& source, const std::string& target);

// Holds a file open without delete sharing, as a running program holds its files.
platform::FileHandle HoldOpen(const std::string& path);

// --- programs ---

// The folder of the running test program (the build's bin folder on drive T:), with a backslash.
std::string ProgramFolder();
// A program built beside the tests.
std::string BuiltProgram(const std::string& exeName);

class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(platform::ProcessHandle process, DWORD id) : process_(std::move(process)), id_(id) {}
    DWORD Id() const { return id_; }
    HANDLE Handle() const { return process_.get(); }
    bool Running() const;
    bool WaitForExit(std::chrono::milliseconds timeout) const;
    DWORD ExitCode() const;
    // Until the process waits for input (a GUI program in its message loop).
    bool WaitUntilIdle(std::chrono::milliseconds timeout = 10s) const;
    void Terminate();

private:
    platform::ProcessHandle process_;
    DWORD id_ = 0;
};

// Starts exe with the command line "exe" args; fails the test when it cannot start.
ChildProcess Start(const std::string& exe, const std::string& args = "", const std::string& folder = "");

// --- stand-ins (tests/helpers) ---

// The product stand-in, copied to path (unless a copy is there already) and started; returns once it
// waits in its message loop.
ChildProcess StartProductCopy(const std::string& path);

// Starts the window host with windows "CLASS/NAME[/OPTIONS]" (see tests/helpers/window_host.cpp),
// recording close requests in record; returns once every window exists.
ChildProcess StartWindowHost(const std::string& record, const std::vector<std::string>& windows);
// The names the window host recorded, one per close request, in the order they came.
std::vector<std::string> RecordedCloses(const std::string& record);

// Runs work on a thread of its own and waits for it. Work still running after limit means a hang: the
// test fails and the test program ends at once, with the programs it started, since work may still
// use the test's objects.
void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work);

// Polls condition until it holds or timeout passes; returns its last value.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// --- registry ---

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const void* data,
              DWORD size);
void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text,
               DWORD type = REG_SZ);
void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value);
void MakeKey(HKEY root, const std::string& key);
bool KeyExists(HKEY root, const std::string& key);
bool ValueExists(HKEY root, const std::string& key, const std::string& name);
void DeleteKeyTree(HKEY root, const std::string& key);
std::vector<std::string> ValueNames(HKEY root, const std::string& key);
std::vector<std::string> SubkeyNames(HKEY root, const std::string& key);
// Leaves the key readable but refuses it to anyone who asks for full access (KEY_ALL_ACCESS), as
// HKEY_LOCAL_MACHINE is refused to a user without administrator rights.
void DenyFullAccess(HKEY root, const std::string& key);

// --- windows ---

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

// --- debugging ---

// Where a debugged child stands at a breakpoint: the function, and the child's registers and memory.
struct BreakpointHit {
    std::string function;
    HANDLE process;
    CONTEXT context; // at the function's first instruction
    // The function's argument at index (0 first), as the calling convention passes it: in Rcx, Rdx,
    // R8 and R9 for a 64-bit child, on the stack above the return address for a 32-bit one.
    DWORD64 Argument(int index) const;
    // A NUL-terminated string of the child's memory.
    std::string ReadString(DWORD64 address) const;
};

// Runs exe as a debugged child with a breakpoint at the start of each named function: "Name" for a
// function of user32, "module.dll!Name" for another module's (system modules lie at the same address
// in every process of a prefix). onHit runs in this thread while the child stands at the breakpoint,
// at every call made by the child's threads one at a time (a call that another thread makes while
// one steps over the breakpoint is missed). Returns the child's exit code, or STILL_ACTIVE when it
// did not end within timeout (it is then ended).
DWORD RunWithBreakpoints(const std::string& exe, const std::vector<std::string>& functions,
                         const std::function<void(const BreakpointHit& hit)>& onHit,
                         std::chrono::milliseconds timeout = 60s);

} // namespace fixture
