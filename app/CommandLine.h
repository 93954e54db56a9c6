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
    std::string LogPath; // /LOG=path; "" for no log
    bool AllUsers = false;
};

// Reads the whole command line as GetCommandLineA gives it, the program's own name first (quoted or
// not), in code page 949. Switches start with '/' or '-', in any order and any letter case; a
// switch given twice, a bare word, /LOG without "=path" and any unknown switch make it Invalid.
TCommandLine ParseCommandLine(const char* commandLine);

} // namespace app
