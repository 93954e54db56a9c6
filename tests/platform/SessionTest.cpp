// The session: its window station and the console's user. Wine has one session, visible, and hands out
// the console user's token without SeTcbPrivilege: what it can show is that the calls are made and
// their answers read, and that a missing library or function is an error, never a stop.
#include "platform/Session.h"

#include "platform/Token.h"

#include <gtest/gtest.h>

namespace {

TEST(Session, TheWindowStationsFlagsAreRead) {
    DWORD flags = 0;
    ASSERT_TRUE(platform::ReadWindowStationFlags(flags));
    EXPECT_NE(flags & WSF_VISIBLE, 0u) << "Wine's WinSta0 is visible";
}

TEST(Session, TheSessionIsThisProcesssOwn) {
    DWORD session = 0xFFFFFFFF;
    ASSERT_TRUE(platform::ReadSessionId(session));
    // The same as the process's token says.
    const platform::TokenHandle token = platform::OpenOwnToken();
    DWORD fromToken = 0xFFFFFFFE, size = 0;
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenSessionId, &fromToken, sizeof fromToken, &size));
    EXPECT_EQ(session, fromToken);
}

TEST(Session, TheConsoleUsersTokenIsTheUserLoggedOnThere) {
    DWORD error = 0xFFFFFFFF;
    const platform::TokenHandle token = platform::ConsoleUserToken(&error);
    ASSERT_TRUE(token) << "error " << error;
    EXPECT_EQ(error, 0u);
    const platform::TokenHandle own = platform::OpenOwnToken();
    EXPECT_TRUE(platform::SameSid(platform::TokenUserSid(token.get()), platform::TokenUserSid(own.get())));
}

TEST(Session, WithoutTheLibraryOrItsFunctionThereIsNoTokenAndAnError) {
    struct Case {
        platform::ConsoleUserNames names;
        DWORD error;
    };
    const Case cases[] = {
        {{"untsal-missing.dll", "WTSQueryUserToken"}, ERROR_MOD_NOT_FOUND},
        {{"wtsapi32.dll", "WTSQueryUserTokenMissing"}, ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.module + " " + c.names.queryUserToken);
        DWORD error = 0;
        EXPECT_FALSE(platform::ConsoleUserToken(&error, c.names));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
