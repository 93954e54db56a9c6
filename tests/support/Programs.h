// Programs a test starts: the built helpers and stand-ins, and waiting for them or for a condition.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

using namespace std::chrono_literals;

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

// The product stand-in, started from the build as product_standin.exe, holding path open without delete
// sharing through a handle it inherited (the test's own is closed again): another process that holds a
// file, as a program holds its files.
ChildProcess StartHoldingOpen(const std::string& path);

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

} // namespace fixture
