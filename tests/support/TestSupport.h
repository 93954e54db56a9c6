// Fixtures for tests that run inside a scratch Wine prefix: real files, folders, registry entries and
// processes. Every test program runs in its own copy of the prefix, so tests may change anything in
// it, the product's real locations included.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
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
ChildProcess Start(const std::string& exe, const std::string& args = "");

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

} // namespace fixture
