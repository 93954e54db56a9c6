// The programs that hold the product's files: ended by their path, browser windows asked to close, and
// looked for again after the removal.
#pragma once

#include <windows.h>

#include "platform/ProcessApi.h"

#include <string>
#include <vector>

namespace u_Define {

// Ends every process started from exactly the file path, pausing 500 ms after each. True when the
// process list was walked to its end; every error is kept here. A process is known by the full path of
// its executable, of either bitness, compared as Windows compares file names (any letter case); one
// whose path cannot be read is left running.
bool TerminateProcessByPath(const std::string& path);
// The same for every file of paths, with one walk of the process list for all of them. The paths are
// read through image (another binding than the program's own only in tests).
bool TerminateProcessesByPath(const std::vector<std::string>& paths,
                              platform::ProcessImageFunctions& image = platform::ProcessImage());

// What the look after the removal finds of a program: not running, running, or a process of its file
// name whose folder cannot be read (or no process list at all), which may be it.
enum class TProgramState { NotRunning, Runs, CannotTell };
struct TProgramLook {
    TProgramState State = TProgramState::NotRunning;
    DWORD Error = 0; // with CannotTell: why the path or the list could not be read
};
// For each file of paths, in order, what runs from it; one walk of the process list for all of them.
std::vector<TProgramLook> LookForPrograms(const std::vector<std::string>& paths,
                                          platform::ProcessImageFunctions& image = platform::ProcessImage());

// Asks every Internet Explorer ("IEFrame") and Explorer folder ("CabinetWClass") window to close.
void CloseBrowserWindows();

} // namespace u_Define
