// The switches a deployment system starts the program with, read once at the start into one
// decision. Without arguments the program is the interactive removal it always was.
#pragma once

#include <string>

namespace app {

enum class TRunMode {
    Window,  // no switch that changes the mode: the confirmation and the window
    Silent,  // /S, /SILENT, /VERYSILENT, /QUIET, /Q: no window and no box of any kind
    Usage,   // /?: the usage box, nothing removed
    Invalid, // anything not understood: nothing shown, nothing removed
};

struct TCommandLine {
    TRunMode Mode = TRunMode::Window;
    // /LOG=path; "" for no log. UTF-16 as the system gave it: a path in any language, never
    // narrowed to a code page that might not hold it.
    std::wstring LogPath;
    bool AllUsers = false;
    // /NORESTART: taken and nothing more. Packagers add it out of habit; the program never restarts
    // Windows in any case.
    bool NoRestart = false;
    // /REPORT: no stage runs; the look at the product's traces alone says what of it is on the
    // machine, in a box (or, silent, only in the log) and in the exit code.
    bool Report = false;
};

// Reads the whole command line as GetCommandLineW gives it, the program's own name first (quoted or
// not). Switches start with '/' or '-', in any order and any letter case; a switch given twice, a
// bare word, /LOG without "=path" or with a path that IsLogPath refuses, and any unknown switch make
// it Invalid.
TCommandLine ParseCommandLine(const wchar_t* commandLine);

// Whether path may name the log: an absolute path, from a drive ("C:\...") or a share
// ("\\server\share\..."), with none of the characters < > | * ? " and no control character, and no
// colon but the drive's (no stream of a file or folder). A relative path would land wherever the
// deployment happens to run, and a device path (\\.\, \\?\) is no file of a folder.
bool IsLogPath(const std::wstring& path);

} // namespace app
