#include "tests/support/Programs.h"

#include "tests/support/Files.h"
#include "tests/support/Windows.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <cstdio>
#include <thread>

namespace fixture {

namespace {

// Programs a test started inherit its output; while one runs, the harness waits for the output to
// end and the test's own report is lost.
void EndChildProcesses() {
    const platform::SnapshotHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (bool found = snapshot && ::Process32First(snapshot.get(), &entry); found;
         found = ::Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != ::GetCurrentProcessId())
            continue;
        const platform::ProcessHandle child(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (child)
            ::TerminateProcess(child.get(), 1);
    }
}

} // namespace

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string BuiltProgram(const std::string& exeName) {
    return ProgramFolder() + exeName;
}

bool ChildProcess::Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) const {
    return process_ && ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_)
        ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool ChildProcess::WaitUntilIdle(std::chrono::milliseconds timeout) const {
    return process_ && ::WaitForInputIdle(process_.get(), static_cast<DWORD>(timeout.count())) == 0;
}

void ChildProcess::Terminate() {
    if (Running()) {
        ::TerminateProcess(process_.get(), 1);
        WaitForExit(5s);
    }
}

ChildProcess Start(const std::string& exe, const std::string& args, const std::string& folder) {
    std::string commandLine = "\"" + exe + "\"";
    if (!args.empty())
        commandLine += " " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        ADD_FAILURE() << "cannot start " << exe << " error " << ::GetLastError();
        return {};
    }
    platform::ThreadHandle thread(info.hThread);
    return ChildProcess(platform::ProcessHandle(info.hProcess), info.dwProcessId);
}

ChildProcess StartProductCopy(const std::string& path) {
    if (!Exists(path)) // a running copy cannot be overwritten
        CopyFileTo(BuiltProgram("product_standin.exe"), path);
    ChildProcess child = Start(path);
    EXPECT_TRUE(child.WaitUntilIdle()) << path << " did not start up";
    return child;
}

ChildProcess StartHoldingOpen(const std::string& path) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const platform::FileHandle file(
        ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << "cannot open " << path;
    const std::string exe = BuiltProgram("product_standin.exe");
    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &info)) {
        ADD_FAILURE() << "cannot start " << exe << " error " << ::GetLastError();
        return {};
    }
    const platform::ThreadHandle thread(info.hThread);
    ChildProcess child(platform::ProcessHandle(info.hProcess), info.dwProcessId);
    EXPECT_TRUE(child.WaitUntilIdle()) << exe << " did not start up";
    return child;
}

ChildProcess StartWindowHost(const std::string& record, const std::vector<std::string>& windows) {
    std::string args = "\"" + record + "\"";
    for (const auto& window : windows)
        args += " \"" + window + "\"";
    ChildProcess host = Start(BuiltProgram("window_host.exe"), args);
    for (const auto& window : windows) {
        const auto classEnd = window.find('/');
        const std::string className = window.substr(0, classEnd);
        const std::string name = window.substr(classEnd + 1, window.find('/', classEnd + 1) - classEnd - 1);
        EXPECT_TRUE(WaitUntil([&] { return ::FindWindowA(className.c_str(), name.c_str()) != nullptr; }))
            << "window host did not make " << window;
    }
    return host;
}

std::vector<std::string> RecordedCloses(const std::string& record) {
    std::vector<std::string> names;
    const std::string text = ReadText(record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        names.push_back(text.substr(start, end - start));
    return names;
}

void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work) {
    const platform::EventHandle finished(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(finished);
    const HANDLE done = finished.get();
    std::thread([&work, done] {
        work();
        ::SetEvent(done);
    }).detach();
    if (::WaitForSingleObject(done, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after " << limit.count() << " ms: ending the test program";
        std::fflush(stdout);
        EndChildProcesses();
        ::TerminateProcess(::GetCurrentProcess(), 1);
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

} // namespace fixture
