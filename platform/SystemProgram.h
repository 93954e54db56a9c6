// Starting a program of the System folder and waiting for it.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

enum class ProgramEnd {
    NotStarted,  // Error: why
    Ended,       // ExitCode: the program's own
    Stopped,     // still running at the limit: ended by us, with every process it started
    LeftRunning, // still running at the limit, and it could not be ended (Error: why)
};

struct ProgramRun {
    ProgramEnd End = ProgramEnd::NotStarted;
    DWORD ExitCode = 0;
    DWORD Error = 0;
};

// Starts the program of that name in the System folder, by its full path, with the System folder
// as its working folder, a hidden window, the arguments after its quoted path on its command line, and
// the system's own environment (SystemEnvironment), never this program's. It runs in a job of its
// own that ends every process in it when the job is closed: started suspended, put in the job, then
// let run, so that nothing it starts (the 64-bit helper a 32-bit regsvr32 starts for a 64-bit DLL)
// escapes the job. A program that cannot be put in a job is ended before it ran and counts as not
// started. Then waits until it ends or timeoutMs pass; while it waits, messages that other threads
// send to this thread are handled (the program may be waiting for one of them); nothing else is
// taken from the queue. At the limit the whole job is ended, so that no process of it holds the files
// the caller deletes next; when the program ends by itself, what it left running ends with the job.
ProgramRun RunSystemProgramHidden(const wchar_t* program, const std::wstring& arguments, DWORD timeoutMs);

// The environment a system program is given, as a block for CreateProcessW (texts "name=value", each
// ending in a zero, then one more zero): SystemRoot and windir the Windows folder, TEMP and TMP its Temp
// folder, PATH the System folder and the Windows folder. Whoever elevates their own session hands this
// program their environment, PATH and TEMP included, which they may write: a program the system starts
// must not look for what it loads there. Empty when the folders cannot be had.
std::wstring SystemEnvironment();

} // namespace platform
