// What the benchmark programs share: a clock, starting programs, counting what a folder holds.
// Each program prints one line per measurement, "NAME VALUE...", for tools/bench.sh to collect.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <string>

namespace bench {

// Milliseconds from the high-resolution counter.
class Stopwatch {
public:
    Stopwatch() { ::QueryPerformanceCounter(&start_); }
    double Milliseconds() const {
        LARGE_INTEGER now, frequency;
        ::QueryPerformanceCounter(&now);
        ::QueryPerformanceFrequency(&frequency);
        return 1000.0 * static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency.QuadPart);
    }

private:
    LARGE_INTEGER start_;
};

// Prints the message with the last Windows error and ends the program with exit code 1.
[[noreturn]] void Fail(const std::string& what);

// Starts a program with the given command line (the program's own path first).
platform::ProcessHandle Start(const std::string& commandLine);
// Waits for the process to end; false after timeoutMs, and the process is then ended.
bool Finish(const platform::ProcessHandle& process, DWORD timeoutMs);

// The system folder with a backslash: C:\windows\system32\ .
std::string SystemFolder();
// The folder of this program with a backslash.
std::string ProgramFolder();

// Files and folders at any depth below folder (folder itself not counted); 0 when it is gone.
long CountEntries(const std::string& folder);

} // namespace bench
