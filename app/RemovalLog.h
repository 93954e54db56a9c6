// The log a deployment system keeps of a run started with /LOG=path: who ran what where, each stage
// as it starts, what the look afterwards found of each trace, and the exit code. UTF-8 with a
// byte-order mark and CRLF lines, so that Korean names read right on any system; each line goes to
// the file as it is written, so a run that is killed leaves everything up to that moment.
//
// The program runs as SYSTEM or as an administrator, often in a folder that others can write: the
// log must not let them steer what it writes, where, or who reads it. See Create.
#pragma once

#include <windows.h>

#include "ops/Traces.h"
#include "platform/SystemProgram.h"
#include "platform/UnredirectableFile.h"

#include <string>

namespace app {

class TRemovalLog {
public:
    // Opens the log at path (an absolute path, see IsLogPath) as a file no user can redirect or
    // rewrite (platform::UnredirectableFile: a file there already is taken only when nobody but the
    // system's accounts and the account of this run may change it) and starts it afresh with the
    // byte-order mark. False when it is
    // refused or cannot be made (error: why, platform::FileRefusalText for a refusal); the log then
    // stays closed, and nothing in a file that was there is changed.
    bool Create(const std::wstring& path, DWORD* error = nullptr);
    bool IsOpen() const { return file_.IsOpen(); }

    // Every write below does nothing while the log is closed, so callers need not ask. Texts are
    // code page 949 unless said otherwise.

    // The local time, the program's version (from the version resource of program), the computer and
    // the account this process runs as.
    void WriteHeader(HMODULE program);
    // Whose profiles the per-user stages take.
    void WriteProfile(const std::string& who, const std::string& desktopFolder, const std::string& programsFolder);
    void WriteNote(const std::string& text);
    // Why the start was refused before it did anything, in UTF-8 (a command line may hold any
    // character: RefusalText).
    void WriteRefusal(const std::string& utf8);
    // A removal stage, named by its status text, as it starts.
    void WriteStage(const std::string& statusText);
    // How long a stage took: "stage 3 (its status text): 0.41 s".
    void WriteStageTime(const std::string& stage, ULONGLONG milliseconds);
    // The run's deadline passed in stage ("stage 6 (its status text)", or before the first) while it
    // waited on wait (English): the rest is skipped.
    void WriteDeadlinePassed(const std::string& stage, const char* wait);
    // A trace's outcome; one that remains with its error and, where the program left it on purpose, its
    // reason.
    void WriteOutcome(const u_Define::TTraceOutcome& outcome);
    // A trace as the report found it: absent, or present (queued for the next start of Windows; with
    // what the look knows of it, an error or a reason, where it has one).
    void WriteFinding(const u_Define::TTraceOutcome& outcome);
    // How the control's unregistration ran (regsvr32 /u).
    void WriteUnregistration(const platform::ProgramRun& run);
    // An error that left a stage: its message.
    void WriteStopped(const std::string& message);
    void WriteExitCode(DWORD code);

private:
    // The one place every line passes through: the text goes into one line whatever it holds (see
    // OneLine), after the time.
    void WriteUtf8Line(const std::string& utf8);

    platform::UnredirectableFile file_;
};

// Who holds a file in use, as the Restart Manager named them (u_Define::AskWhoHolds), for the log and the
// run's event: "in use by tesalo.exe (PID 4411, session 2), b.exe (PID 2, session 1)", a service by its
// name ("service Spooler (PID 900, session 0)"); "holder unknown" when it could not say; "" when it was
// not asked.
std::wstring HoldersText(const u_Define::TTraceOutcome& outcome);

// Why the log at path cannot be had, in one line of UTF-8 that names the path and the reason: the
// refusal's own words, or the system's text for its error.
std::string LogRefusal(const std::wstring& path, DWORD error);
// Says so on the standard error a deployment tool may keep, since there is no log to say it in (and a
// box would wait for somebody who may not be there).
void ShowLogRefusal(const std::wstring& path, DWORD error);
// One line "untsal: text" (text in UTF-8, kept to one line as OneLine does) on standard error, where
// a deployment tool may keep it; nothing where the process has no standard error.
void ShowOnStandardError(const std::string& utf8);

// "major.minor.build.revision" from the file version of module's version resource; "" without one.
std::string ProgramVersion(HMODULE module);

// The UTF-8 text with every character that could end or break a line shown instead as its code:
// the control characters as <0D>, <0A>, ..., the C1 controls and the Unicode line and paragraph
// separators as <U+0085>, <U+2028>, .... Names, paths and values come from the machine, where anyone
// may have put a line break in them (a registry value's name in a user's hive): one entry stays one
// line, and nobody can write a line of the log through one.
std::string OneLine(const std::string& utf8);

} // namespace app
