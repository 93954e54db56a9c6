// Starting a program of the System folder and waiting for it.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

enum class ProgramEnd {
    NotStarted,  // Error: why
    Ended,       // ExitCode: the program's own
    Stopped,     // still running at the limit: ended by us (TerminateProcess)
    LeftRunning, // still running at the limit, and it could not be ended (Error: why)
};

struct ProgramRun {
    ProgramEnd End = ProgramEnd::NotStarted;
    DWORD ExitCode = 0;
    DWORD Error = 0;
};

// Starts the program of that name in the System folder, by its full path, with the System folder
// as its working folder and a hidden window, and the arguments after its quoted path on its command
// line. Then waits until it ends or timeoutMs pass; while it waits, messages that other threads
// send to this thread are handled (the program may be waiting for one of them); nothing else is
// taken from the queue. A program still running at the limit is ended, so it lets go of the files
// it holds before the caller deletes them.
ProgramRun RunSystemProgramHidden(const wchar_t* program, const std::wstring& arguments, DWORD timeoutMs);

} // namespace platform
