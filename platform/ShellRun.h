// Starting another program through the shell.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Starts program with parameters through the shell ("open"), with a hidden window and no working
// folder, then waits until it ends or timeoutMs pass. While it waits, messages that other threads
// send to this thread are handled (the program may be waiting for one of them); nothing else is
// taken from the queue. False when it could not be started or did not end in time; either way it is
// left to itself.
bool RunHiddenAndWait(const std::string& program, const std::string& parameters, DWORD timeoutMs);

} // namespace platform
