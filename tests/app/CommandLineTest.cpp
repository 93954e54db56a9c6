// Command lines as a deployment system or a user writes them, against the one decision taken.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>

using app::ParseCommandLine;
using app::TRefusalReason;
using app::TRunMode;

namespace {

struct Case {
    const wchar_t* commandLine;
    TRunMode mode;
    const wchar_t* logPath;
    bool allUsers;
    bool report = false;
    // Where an Invalid command line was refused: the argument as given, and why.
    const wchar_t* refused = L"";
    TRefusalReason why = TRefusalReason::None;
    unsigned timeoutSeconds = app::TIMEOUT_DEFAULT_SECONDS;
};

constexpr auto W = TRunMode::Window;
constexpr auto S = TRunMode::Silent;
constexpr auto U = TRunMode::Usage;
constexpr auto X = TRunMode::Invalid;
using R = TRefusalReason;

const Case kCases[] = {
    // The program's own name, quoted or not, with blanks and backslashes, is never an argument.
    {L"untsal.exe", W, L"", false},
    {L"C:\\Temp\\untsal.exe   ", W, L"", false},
    {L"\"C:\\Program Files\\x\\untsal.exe\"", W, L"", false},
    {L"\"C:\\a b\\un tsal.exe\" /S", S, L"", false},
    {L"\"C:\\a b\\\"/S", S, L"", false},
    // Every spelling of silent, either sign, any letter case; several of them, or one again, count as one.
    {L"untsal.exe /S", S, L"", false},
    {L"untsal.exe -s", S, L"", false},
    {L"untsal.exe /silent", S, L"", false},
    {L"untsal.exe /VerySilent", S, L"", false},
    {L"untsal.exe -QUIET", S, L"", false},
    {L"untsal.exe /q", S, L"", false},
    {L"untsal.exe\t/S\t/AllUsers", S, L"", true},
    {L"untsal.exe /ALLUSERS", W, L"", true},
    {L"untsal.exe /S /VERYSILENT", S, L"", false},
    {L"untsal.exe /SILENT /QUIET /LOG=C:\\x.log /q", S, L"C:\\x.log", false},
    {L"untsal.exe /S /s", S, L"", false},
    // Taken and nothing more: the program never restarts Windows.
    {L"untsal.exe /S /NORESTART /LOG=C:\\x.log", S, L"C:\\x.log", false},
    {L"untsal.exe -norestart", W, L"", false},
    // Beside a silent switch, where it changes nothing: no box comes up in a silent run anyway.
    {L"untsal.exe /SUPPRESSMSGBOXES /S /NORESTART", S, L"", false},
    {L"untsal.exe /VERYSILENT -SuppressMsgBoxes /LOG=C:\\x.log", S, L"C:\\x.log", false},
    // The report: what of the product is here, with or without a window, for one user or all.
    {L"untsal.exe /REPORT", W, L"", false, true},
    {L"untsal.exe -report /s /LOG=C:\\x.log", S, L"C:\\x.log", false, true},
    {L"untsal.exe /S /Report /ALLUSERS", S, L"", true, true},
    // The deadline, in whole seconds from one to a day, on any run.
    {L"untsal.exe /S /TIMEOUT=1", S, L"", false, false, L"", R::None, 1},
    {L"untsal.exe -timeout=86400", W, L"", false, false, L"", R::None, 86400},
    {L"untsal.exe /REPORT /Timeout=0600", W, L"", false, true, L"", R::None, 600},
    {L"untsal.exe /S /TIMEOUT=0", X, L"", false, false, L"/TIMEOUT=0", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=86401", X, L"", false, false, L"/TIMEOUT=86401", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=99999999999", X, L"", false, false, L"/TIMEOUT=99999999999", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=abc", X, L"", false, false, L"/TIMEOUT=abc", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=-5", X, L"", false, false, L"/TIMEOUT=-5", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=60s", X, L"", false, false, L"/TIMEOUT=60s", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT=", X, L"", false, false, L"/TIMEOUT=", R::TimeoutRefused},
    {L"untsal.exe /S /TIMEOUT", X, L"", false, false, L"/TIMEOUT", R::TimeoutRefused},
    {L"untsal.exe /TIMEOUT=60 /LOG=C:\\x.log /timeout=60", X, L"C:\\x.log", false, false, L"/timeout=60",
     R::GivenTwice},
    // Usage, also beside other switches; nothing is removed then.
    {L"untsal.exe /?", U, L"", false},
    {L"untsal.exe -?", U, L"", false},
    {L"untsal.exe /S /? /LOG=C:\\x.log", U, L"C:\\x.log", false},
    // Everything else, refused at its first fault; a /LOG= before or after it is still known.
    {L"untsal.exe /X", X, L"", false, false, L"/X", R::UnknownSwitch},
    {L"untsal.exe /SILENTLY", X, L"", false, false, L"/SILENTLY", R::UnknownSwitch},
    {L"untsal.exe S", X, L"", false, false, L"S", R::BareWord},
    {L"untsal.exe /S now", X, L"", false, false, L"now", R::BareWord},
    {L"untsal.exe /", X, L"", false, false, L"/", R::UnknownSwitch},
    {L"untsal.exe -", X, L"", false, false, L"-", R::UnknownSwitch},
    {L"untsal.exe \"\"", X, L"", false, false, L"", R::BareWord},
    {L"untsal.exe /LOG", X, L"", false, false, L"/LOG", R::LogWithoutPath},
    {L"untsal.exe /LOG=", X, L"", false, false, L"/LOG=", R::LogPathRefused},
    {L"untsal.exe /LOG=\"\"", X, L"", false, false, L"/LOG=", R::LogPathRefused},
    {L"untsal.exe /LOG:C:\\x.log", X, L"", false, false, L"/LOG:C:\\x.log", R::UnknownSwitch},
    {L"untsal.exe /LOG=a=b.log", X, L"", false, false, L"/LOG=a=b.log", R::LogPathRefused},
    // The escaped quote ends up in the path.
    {L"untsal.exe -Log=\"C:\\a b\\\" /ALLUSERS /s", X, L"", false, false, L"-Log=C:\\a b\" /ALLUSERS /s",
     R::LogPathRefused},
    {L"untsal.exe /S=1", X, L"", false, false, L"/S=1", R::TakesNoValue},
    {L"untsal.exe /ALLUSERS=yes", X, L"", false, false, L"/ALLUSERS=yes", R::TakesNoValue},
    {L"untsal.exe /NORESTART=yes", X, L"", false, false, L"/NORESTART=yes", R::TakesNoValue},
    {L"untsal.exe /REPORT=C:\\x.txt", X, L"", false, false, L"/REPORT=C:\\x.txt", R::TakesNoValue},
    {L"untsal.exe /ALLUSERS -allusers", X, L"", false, false, L"-allusers", R::GivenTwice},
    {L"untsal.exe /NORESTART /norestart", X, L"", false, false, L"/norestart", R::GivenTwice},
    {L"untsal.exe /LOG=C:\\a.log /LOG=C:\\b.log", X, L"C:\\a.log", false, false, L"/LOG=C:\\b.log", R::GivenTwice},
    {L"untsal.exe /? /?", X, L"", false, false, L"/?", R::GivenTwice},
    {L"untsal.exe /REPORT /report", X, L"", false, false, L"/report", R::GivenTwice},
    {L"untsal.exe /S /SUPPRESSMSGBOXES /suppressmsgboxes", X, L"", false, false, L"/suppressmsgboxes", R::GivenTwice},
    {L"untsal.exe /S \"/ALL USERS\"", X, L"", false, false, L"/ALL USERS", R::UnknownSwitch},
    // Without a silent switch it would leave the confirmation up before a deployment that asked for
    // no box.
    {L"untsal.exe /SUPPRESSMSGBOXES", X, L"", false, false, L"/SUPPRESSMSGBOXES", R::OnlyWithSilent},
    {L"untsal.exe /LOG=C:\\x.log -SuppressMsgBoxes /?", X, L"C:\\x.log", false, false, L"-SuppressMsgBoxes",
     R::OnlyWithSilent},
    // The log is known wherever it stands; the first fault is the one told.
    {L"untsal.exe /S /VERYSILNET /LOG=C:\\x.log", X, L"C:\\x.log", false, false, L"/VERYSILNET", R::UnknownSwitch},
    {L"untsal.exe /LOG=\"C:\\a b\\x.log\" /S remove /X", X, L"C:\\a b\\x.log", false, false, L"remove", R::BareWord},
    {L"untsal.exe /LOG=x.log /LOG=C:\\x.log", X, L"", false, false, L"/LOG=x.log", R::LogPathRefused},
    {L"untsal.exe /SUPPRESSMSGBOXES /X /LOG=C:\\x.log", X, L"C:\\x.log", false, false, L"/X", R::UnknownSwitch},
};

TEST(CommandLine, EachCommandLineGivesItsDecision) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.commandLine)));
        const app::TCommandLine result = ParseCommandLine(c.commandLine);
        EXPECT_EQ(result.Mode, c.mode);
        EXPECT_EQ(result.LogPath, c.logPath);
        EXPECT_EQ(result.Refusal.Argument, c.refused);
        EXPECT_EQ(result.Refusal.Why, c.why);
        if (c.mode != TRunMode::Invalid) {
            EXPECT_EQ(result.AllUsers, c.allUsers);
            EXPECT_EQ(result.Report, c.report);
            EXPECT_EQ(result.TimeoutSeconds, c.timeoutSeconds);
        }
    }
    EXPECT_TRUE(ParseCommandLine(L"untsal.exe /S /NORESTART").NoRestart);
}

// The line a deployment reads on standard error or in the log: the argument as given, whatever its
// language, and the reason in English, which reads right in any code page. Each reason its own words.
TEST(CommandLine, TheRefusalNamesTheArgumentAndWhy) {
    const struct {
        TRefusalReason why;
        const char* words;
    } cases[] = {
        {R::BareWord, "not a switch"},       {R::UnknownSwitch, "an unknown switch"},
        {R::GivenTwice, "given twice"},      {R::LogWithoutPath, "/LOG needs =path"},
        {R::LogPathRefused, "a whole path"}, {R::TakesNoValue, "takes no =value"},
        {R::OnlyWithSilent, "only with /S"}, {R::TimeoutRefused, "/TIMEOUT needs =seconds"},
    };
    for (const auto& c : cases) {
        const std::string text = app::RefusalText({L"/X", c.why});
        EXPECT_EQ(text.rfind("the command line is not understood at \"/X\": ", 0), 0u) << text;
        EXPECT_NE(text.find(c.words), std::string::npos) << text;
        EXPECT_NE(text.find("nothing was removed"), std::string::npos) << text;
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char b) { return b >= 0x20 && b < 0x7F; })) << text;
    }
    EXPECT_NE(app::RefusalText({L"/LOG=C:\\로그\\x?.log", R::LogPathRefused})
                  .find(reinterpret_cast<const char*>(u8"\"/LOG=C:\\로그\\x?.log\"")),
              std::string::npos);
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
