#include "bench/BenchSupport.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

void Fail(const std::string& what) {
    std::fprintf(stderr, "bench: %s (error %lu)\n", what.c_str(), ::GetLastError());
    std::exit(1);
}

platform::ProcessHandle Start(const std::string& commandLine) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string line = commandLine; // CreateProcessA may write into it
    if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        Fail("cannot start " + commandLine);
    platform::ThreadHandle thread(info.hThread);
    return platform::ProcessHandle(info.hProcess);
}

bool Finish(const platform::ProcessHandle& process, DWORD timeoutMs) {
    if (::WaitForSingleObject(process.get(), timeoutMs) == WAIT_OBJECT_0)
        return true;
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
    return false;
}

std::string SystemFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(path, MAX_PATH);
    return std::string(path) + "\\";
}

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    const std::string program = path;
    return program.substr(0, program.find_last_of('\\') + 1);
}

long CountEntries(const std::string& folder) {
    WIN32_FIND_DATAA data;
    const platform::FindHandle search(::FindFirstFileA((folder + "\\*").c_str(), &data));
    if (!search)
        return 0;
    long count = 0;
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..")
            continue;
        ++count;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            count += CountEntries(folder + "\\" + name);
    } while (::FindNextFileA(search.get(), &data));
    return count;
}

} // namespace bench
