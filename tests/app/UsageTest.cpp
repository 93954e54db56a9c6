// The usage box as its reader sees it, and the exit codes a deployment system reads.
#include "app/ExitCodes.h"
#include "app/Usage.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Usage, OneBoxNamesEverySwitchAndExitCodeInKoreanAndEnglish) {
    std::thread shown(app::ShowUsage);
    const fixture::MessageBoxSeen box = fixture::AnswerMessageBox("테살로 제거", IDOK, ::GetCurrentProcessId());
    shown.join();
    ASSERT_TRUE(box.pressed);
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(box.owner, nullptr);
    // Read back through the ANSI function of a 949 process: the wide text arrived whole.
    for (const char* part : {"/S",        "/SILENT",      "/VERYSILENT", "/QUIET",     "/Q",
                             "/LOG=경로", "/LOG=path",    "/ALLUSERS",   "/NORESTART", "/SUPPRESSMSGBOXES",
                             "/REPORT",   "/?",           "종료 코드",   "Exit codes", " 0 ",
                             "3010",      "1602",         "1603",        "1618",       "87",
                             "큰따옴표",  "double quotes"})
        EXPECT_NE(box.text.find(part), std::string::npos) << part;
}

TEST(Usage, ExitCodesFollowHowTheRunEnded) {
    EXPECT_EQ(app::ExitCodeFor(u_Define::TRemovalEnd::Complete), 0u);
    EXPECT_EQ(app::ExitCodeFor(u_Define::TRemovalEnd::CompleteAtRestart), 3010u);
    EXPECT_EQ(app::ExitCodeFor(u_Define::TRemovalEnd::Incomplete), 1603u);
    // The report: a trace queued for the restart is still on the computer.
    EXPECT_EQ(app::ReportExitCodeFor(u_Define::TRemovalEnd::Complete), 0u);
    EXPECT_EQ(app::ReportExitCodeFor(u_Define::TRemovalEnd::CompleteAtRestart), 1u);
    EXPECT_EQ(app::ReportExitCodeFor(u_Define::TRemovalEnd::Incomplete), 1u);
}

} // namespace
