// Command lines as a deployment system or a user writes them, against the one decision taken.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

using app::ParseCommandLine;
using app::TRunMode;

namespace {

struct Case {
    const char* commandLine;
    TRunMode mode;
    const char* logPath;
    bool allUsers;
};

constexpr auto W = TRunMode::Window;
constexpr auto S = TRunMode::Silent;
constexpr auto U = TRunMode::Usage;
constexpr auto X = TRunMode::Invalid;

const Case kCases[] = {
    // The program's own name, quoted or not, with blanks and backslashes, is never an argument.
    {"untsal.exe", W, "", false},
    {"C:\\Temp\\untsal.exe   ", W, "", false},
    {"\"C:\\Program Files\\x\\untsal.exe\"", W, "", false},
    {"\"C:\\a b\\un tsal.exe\" /S", S, "", false},
    {"\"C:\\a b\\\"/S", S, "", false},
    // Every spelling of silent, either sign, any letter case.
    {"untsal.exe /S", S, "", false},
    {"untsal.exe -s", S, "", false},
    {"untsal.exe /silent", S, "", false},
    {"untsal.exe /VerySilent", S, "", false},
    {"untsal.exe -QUIET", S, "", false},
    {"untsal.exe /q", S, "", false},
    {"untsal.exe\t/S\t/AllUsers", S, "", true},
    {"untsal.exe /ALLUSERS", W, "", true},
    // The log's path: bare, quoted after "=", the whole switch quoted, Korean, in any order.
    {"untsal.exe /LOG=C:\\x.log", W, "C:\\x.log", false},
    {"untsal.exe /S /log=\"C:\\a b\\x.log\"", S, "C:\\a b\\x.log", false},
    {"untsal.exe \"/LOG=C:\\a b\\x.log\" /S", S, "C:\\a b\\x.log", false},
    {"untsal.exe -Log=\"C:\\a b\\\" /ALLUSERS /s", W, "C:\\a b\" /ALLUSERS /s", false},
    {"untsal.exe /ALLUSERS -log=C:\\로그\\제거.log /QUIET", S, "C:\\로그\\제거.log", true},
    {"untsal.exe /LOG=\\\\server\\share\\x.log", W, "\\\\server\\share\\x.log", false},
    {"untsal.exe /LOG=a=b.log", W, "a=b.log", false},
    // Usage, also beside other switches; nothing is removed then.
    {"untsal.exe /?", U, "", false},
    {"untsal.exe -?", U, "", false},
    {"untsal.exe /S /? /LOG=C:\\x.log", U, "C:\\x.log", false},
    // Everything else.
    {"untsal.exe /X", X, "", false},
    {"untsal.exe /SILENTLY", X, "", false},
    {"untsal.exe S", X, "", false},
    {"untsal.exe /S now", X, "", false},
    {"untsal.exe /", X, "", false},
    {"untsal.exe -", X, "", false},
    {"untsal.exe \"\"", X, "", false},
    {"untsal.exe /LOG", X, "", false},
    {"untsal.exe /LOG=", X, "", false},
    {"untsal.exe /LOG=\"\"", X, "", false},
    {"untsal.exe /LOG:C:\\x.log", X, "", false},
    {"untsal.exe /S=1", X, "", false},
    {"untsal.exe /ALLUSERS=yes", X, "", false},
    {"untsal.exe /S /S", X, "", false},
    {"untsal.exe /S /QUIET", X, "", false},
    {"untsal.exe /ALLUSERS -allusers", X, "", false},
    {"untsal.exe /LOG=a.log /LOG=b.log", X, "", false},
    {"untsal.exe /? /?", X, "", false},
    {"untsal.exe /S \"/ALL USERS\"", X, "", false},
};

TEST(CommandLine, EachCommandLineGivesItsDecision) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.commandLine);
        const app::TCommandLine result = ParseCommandLine(c.commandLine);
        EXPECT_EQ(result.Mode, c.mode);
        if (c.mode != TRunMode::Invalid) {
            EXPECT_EQ(result.LogPath, c.logPath);
            EXPECT_EQ(result.AllUsers, c.allUsers);
        }
    }
}

// What the system hands over when a program is started with nothing at all on its command line.
TEST(CommandLine, NoCommandLineIsTheWindow) {
    EXPECT_EQ(ParseCommandLine("").Mode, TRunMode::Window);
    EXPECT_EQ(ParseCommandLine(nullptr).Mode, TRunMode::Window);
}

} // namespace
