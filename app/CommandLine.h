// The switches a deployment system starts the program with, read once at the start into one
// decision. Without arguments the program is the interactive removal it always was.
#pragma once

#include <string>

namespace app {

enum class TRunMode {
    Window,  // no switch that changes the mode: the confirmation and the window
    Silent,  // /S, /SILENT, /VERYSILENT, /QUIET, /Q: no window and no box of any kind
    Usage,   // /?: the usage box, nothing removed
    Invalid, // anything not understood: nothing shown, nothing removed; Refusal says why
};

enum class TRefusalReason {
    None,
    BareWord,       // an argument that does not start with / or -
    UnknownSwitch,  // also "/" or "-" alone
    GivenTwice,     // any switch but the silent one, in any spelling or letter case
    LogWithoutPath, // /LOG without "=path"
    LogPathRefused, // a /LOG path that IsLogPath refuses
    TakesNoValue,   // "=" after a switch other than /LOG
    OnlyWithSilent, // /SUPPRESSMSGBOXES without a silent switch
    TimeoutRefused, // /TIMEOUT without "=seconds", or seconds that are not a whole number in range
};

// /TIMEOUT=seconds: the run's deadline, counted from its start. The default stays well under the
// limits of deployment agents (Intune's 60 minutes), so that the run ends and says where it stood
// before an agent kills it.
constexpr unsigned TIMEOUT_DEFAULT_SECONDS = 1800;
constexpr unsigned TIMEOUT_LEAST_SECONDS = 1;
constexpr unsigned TIMEOUT_MOST_SECONDS = 86400;

// The first argument the command line was refused at, as it was given (its quotes taken off), and why.
struct TRefusal {
    std::wstring Argument;
    TRefusalReason Why = TRefusalReason::None;
};

struct TCommandLine {
    TRunMode Mode = TRunMode::Window;
    // /LOG=path; "" for no log. Also for an Invalid command line, so that the refusal reaches the log
    // the deployment looks in. UTF-16 as the system gave it: a path in any language, never
    // narrowed to a code page that might not hold it.
    std::wstring LogPath;
    bool AllUsers = false;
    // /NORESTART: taken and nothing more. Packagers add it out of habit; the program never restarts
    // Windows in any case.
    bool NoRestart = false;
    // /REPORT: no stage runs; the look at the product's traces alone says what of it is on the
    // machine, in a box (or, silent, only in the log) and in the exit code.
    bool Report = false;
    unsigned TimeoutSeconds = TIMEOUT_DEFAULT_SECONDS;
    // Why the mode is Invalid; Why is None otherwise.
    TRefusal Refusal;
};

// Reads the whole command line as GetCommandLineW gives it, the program's own name first (quoted or
// not). Switches start with '/' or '-', in any order and any letter case; a switch given twice, a
// bare word, /LOG without "=path" or with a path that IsLogPath refuses, /TIMEOUT without "=seconds"
// (digits alone, TIMEOUT_LEAST_SECONDS to TIMEOUT_MOST_SECONDS), "=" after any other switch,
// /SUPPRESSMSGBOXES without a silent switch, and any unknown switch make it Invalid. The silent
// switch's spellings all ask for one thing: given several times, in one spelling or several, they
// count as one. Every argument is read, also after a refused one, so that a /LOG=path anywhere on the
// line is known.
TCommandLine ParseCommandLine(const wchar_t* commandLine);

// The refusal in one line of English UTF-8 (readable in any code page but for the argument itself,
// which is shown as it was given): "the command line is not understood at "/X": an unknown switch;
// nothing was removed".
std::string RefusalText(const TRefusal& refusal);

// Whether path may name the log: an absolute path, from a drive ("C:\...") or a share
// ("\\server\share\..."), with none of the characters < > | * ? " and no control character, and no
// colon but the drive's (no stream of a file or folder). A relative path would land wherever the
// deployment happens to run, and a device path (\\.\, \\?\) is no file of a folder.
bool IsLogPath(const std::wstring& path);

} // namespace app
