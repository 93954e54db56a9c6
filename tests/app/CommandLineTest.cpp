// Command lines as a deployment system or a user writes them, against the one decision taken.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using app::ParseCommandLine;
using app::TRunMode;

namespace {

struct Case {
    const wchar_t* commandLine;
    TRunMode mode;
    const wchar_t* logPath;
    bool allUsers;
    bool report = false;
};

constexpr auto W = TRunMode::Window;
constexpr auto S = TRunMode::Silent;
constexpr auto U = TRunMode::Usage;
constexpr auto X = TRunMode::Invalid;

const Case kCases[] = {
    // The program's own name, quoted or not, with blanks and backslashes, is never an argument.
    {L"untsal.exe", W, L"", false},
    {L"C:\\Temp\\untsal.exe   ", W, L"", false},
    {L"\"C:\\Program Files\\x\\untsal.exe\"", W, L"", false},
    {L"\"C:\\a b\\un tsal.exe\" /S", S, L"", false},
    {L"\"C:\\a b\\\"/S", S, L"", false},
    // Every spelling of silent, either sign, any letter case.
    {L"untsal.exe /S", S, L"", false},
    {L"untsal.exe -s", S, L"", false},
    {L"untsal.exe /silent", S, L"", false},
    {L"untsal.exe /VerySilent", S, L"", false},
    {L"untsal.exe -QUIET", S, L"", false},
    {L"untsal.exe /q", S, L"", false},
    {L"untsal.exe\t/S\t/AllUsers", S, L"", true},
    {L"untsal.exe /ALLUSERS", W, L"", true},
    // The log's path: bare, quoted after "=", the whole switch quoted, Korean, a share, in any order.
    {L"untsal.exe /LOG=C:\\x.log", W, L"C:\\x.log", false},
    {L"untsal.exe /S /log=\"C:\\a b\\x.log\"", S, L"C:\\a b\\x.log", false},
    {L"untsal.exe \"/LOG=C:\\a b\\x.log\" /S", S, L"C:\\a b\\x.log", false},
    {L"untsal.exe /ALLUSERS -log=C:\\로그\\제거.log /QUIET", S, L"C:\\로그\\제거.log", true},
    {L"untsal.exe /LOG=\\\\server\\share\\x.log", W, L"\\\\server\\share\\x.log", false},
    {L"untsal.exe /LOG=C:\\a=b.log", W, L"C:\\a=b.log", false},
    // Taken and nothing more: the program never restarts Windows.
    {L"untsal.exe /S /NORESTART /LOG=C:\\x.log", S, L"C:\\x.log", false},
    {L"untsal.exe -norestart", W, L"", false},
    // The report: what of the product is here, with or without a window, for one user or all.
    {L"untsal.exe /REPORT", W, L"", false, true},
    {L"untsal.exe -report /s /LOG=C:\\x.log", S, L"C:\\x.log", false, true},
    {L"untsal.exe /S /Report /ALLUSERS", S, L"", true, true},
    // Usage, also beside other switches; nothing is removed then.
    {L"untsal.exe /?", U, L"", false},
    {L"untsal.exe -?", U, L"", false},
    {L"untsal.exe /S /? /LOG=C:\\x.log", U, L"C:\\x.log", false},
    // Everything else.
    {L"untsal.exe /X", X, L"", false},
    {L"untsal.exe /SILENTLY", X, L"", false},
    {L"untsal.exe S", X, L"", false},
    {L"untsal.exe /S now", X, L"", false},
    {L"untsal.exe /", X, L"", false},
    {L"untsal.exe -", X, L"", false},
    {L"untsal.exe \"\"", X, L"", false},
    {L"untsal.exe /LOG", X, L"", false},
    {L"untsal.exe /LOG=", X, L"", false},
    {L"untsal.exe /LOG=\"\"", X, L"", false},
    {L"untsal.exe /LOG:C:\\x.log", X, L"", false},
    {L"untsal.exe /LOG=a=b.log", X, L"", false},
    {L"untsal.exe -Log=\"C:\\a b\\\" /ALLUSERS /s", X, L"", false}, // the escaped quote ends up in the path
    {L"untsal.exe /S=1", X, L"", false},
    {L"untsal.exe /ALLUSERS=yes", X, L"", false},
    {L"untsal.exe /NORESTART=yes", X, L"", false},
    {L"untsal.exe /S /S", X, L"", false},
    {L"untsal.exe /S /QUIET", X, L"", false},
    {L"untsal.exe /ALLUSERS -allusers", X, L"", false},
    {L"untsal.exe /NORESTART /norestart", X, L"", false},
    {L"untsal.exe /LOG=C:\\a.log /LOG=C:\\b.log", X, L"", false},
    {L"untsal.exe /? /?", X, L"", false},
    {L"untsal.exe /REPORT /report", X, L"", false},
    {L"untsal.exe /REPORT=C:\\x.txt", X, L"", false},
    {L"untsal.exe /S \"/ALL USERS\"", X, L"", false},
};

TEST(CommandLine, EachCommandLineGivesItsDecision) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.commandLine)));
        const app::TCommandLine result = ParseCommandLine(c.commandLine);
        EXPECT_EQ(result.Mode, c.mode);
        if (c.mode != TRunMode::Invalid) {
            EXPECT_EQ(result.LogPath, c.logPath);
            EXPECT_EQ(result.AllUsers, c.allUsers);
            EXPECT_EQ(result.Report, c.report);
        }
    }
    EXPECT_TRUE(ParseCommandLine(L"untsal.exe /S /NORESTART").NoRestart);
}

// What the system hands over when a program is started with nothing at all on its command line.
TEST(CommandLine, NoCommandLineIsTheWindow) {
    EXPECT_EQ(ParseCommandLine(L"").Mode, TRunMode::Window);
    EXPECT_EQ(ParseCommandLine(nullptr).Mode, TRunMode::Window);
}

// A log path names one file from the root of a drive or a share; nothing that depends on where the
// run starts, no device, no stream, no character Windows gives a meaning of its own.
TEST(CommandLine, TheLogTakesOnlyAWholePathToAFile) {
    const struct {
        const wchar_t* path;
        bool taken;
    } cases[] = {
        {L"C:\\x.log", true},
        {L"d:\\a b\\로그\\x.log", true},
        {L"\\\\server\\share\\x.log", true},
        {L"\\\\server\\share\\logs\\x.log", true},
        {L"C:\\logs\\..\\x.log", true},
        {L"x.log", false},         // the current folder
        {L".\\x.log", false},      // the same
        {L"..\\x.log", false},     // beside it
        {L"\\x.log", false},       // the current drive's root
        {L"C:x.log", false},       // the current folder of drive C:
        {L"C:/logs/x.log", false}, // not the form a deployment command writes
        {L"C:\\", false},          // no file
        {L"C:\\logs\\", false},    // a folder
        {L"\\\\server\\share", false},
        {L"\\\\server\\share\\", false},
        {L"\\\\\\share\\x.log", false}, // no server
        {L"\\\\.\\pipe\\x.log", false}, // a device
        {L"\\\\?\\C:\\x.log", false},
        {L"C:\\x.log:secret", false}, // a stream of the file
        {L"C:\\logs:x.log", false},   // a stream of the folder
        {L"C:\\a<b.log", false},
        {L"C:\\a>b.log", false},
        {L"C:\\a|b.log", false},
        {L"C:\\a*.log", false},
        {L"C:\\a?.log", false},
        {L"C:\\a\"b.log", false},
        {L"C:\\a\tb.log", false},
        {L"C:\\a\rb.log", false},
        {L"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::IsLogPath(c.path), c.taken) << testing::PrintToString(std::wstring(c.path));
}

} // namespace
