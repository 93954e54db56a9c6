// The log a deployment system keeps of a run started with /LOG=path: who ran what where, each stage
// as it starts, what the look afterwards found of each trace, and the exit code. UTF-8 with a
// byte-order mark and CRLF lines, so that Korean names read right on any system; each line goes to
// the file as it is written, so a run that is killed leaves everything up to that moment.
#pragma once

#include <windows.h>

#include "ops/u_Define.h"
#include "platform/Handles.h"

#include <string>

namespace app {

class TRemovalLog {
public:
    // Creates the file anew, replacing one that is there, and writes the byte-order mark. False when it
    // cannot be created (error: the Windows error); the log then stays closed.
    bool Create(const std::string& path, DWORD* error = nullptr);
    bool IsOpen() const { return static_cast<bool>(file_); }

    // Every write below does nothing while the log is closed, so callers need not ask. Texts are
    // code page 949 unless said otherwise.

    // The local time, the program's version (from the version resource of program), the computer and
    // the account this process runs as.
    void WriteHeader(HMODULE program);
    // Whose profiles the per-user stages take.
    void WriteProfile(const std::string& who, const std::string& desktopFolder, const std::string& programsFolder);
    void WriteNote(const std::string& text);
    // A removal stage, named by its status text, as it starts.
    void WriteStage(const std::string& statusText);
    void WriteOutcome(const u_Define::TTraceOutcome& outcome);
    // How the control's unregistration ran (regsvr32 /u).
    void WriteUnregistration(const platform::ProgramRun& run);
    // An error that left a stage: its message.
    void WriteStopped(const std::string& message);
    void WriteExitCode(DWORD code);

private:
    void WriteUtf8Line(const std::string& utf8);

    platform::FileHandle file_;
};

// "major.minor.build.revision" from the file version of module's version resource; "" without one.
std::string ProgramVersion(HMODULE module);

} // namespace app
