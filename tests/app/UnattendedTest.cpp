// A start with nobody at the screen, decided over what the system says. Wine has one session, visible,
// and never runs a program as SYSTEM: the decisions are tried over every answer the system can give,
// and the wiring over the one Wine gives.
#include "app/Unattended.h"

#include <gtest/gtest.h>

#include <sddl.h>

using namespace app;

namespace {

platform::Sid SidOf(const char* text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidA(text, &sid))
        return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    platform::Sid copy(bytes, bytes + ::GetLengthSid(sid));
    ::LocalFree(sid);
    return copy;
}

TEST(Unattended, ModeForTheScreen) {
    struct Case {
        TRunMode asked;
        TScreen screen;
        TRunMode mode;
        const char* why; // a part of the log line; "" for none
    };
    const TWindowStation visible{true, WSF_VISIBLE};
    const TWindowStation hidden{true, 0};
    const TWindowStation unread{false, 0};
    const TScreen seen{visible, true, 1};
    const TScreen unseen{hidden, true, 1};
    // An interactive service, or psexec -s -i 0: session 0's WinSta0 says it is visible.
    const TScreen sessionZero{visible, true, 0};
    const Case cases[] = {
        {TRunMode::Window, seen, TRunMode::Window, ""},
        {TRunMode::Window, unseen, TRunMode::Silent, "window station"},
        // Another flag than WSF_VISIBLE does not make a screen seen.
        {TRunMode::Window, {{true, 0x100}, true, 1}, TRunMode::Silent, "window station"},
        {TRunMode::Window, sessionZero, TRunMode::Silent, "session 0"},
        {TRunMode::Window, {unread, true, 0}, TRunMode::Silent, "session 0"},
        {TRunMode::Window, {hidden, true, 0}, TRunMode::Silent, "session 0"},
        // A doubt keeps the confirmation: a user's double-click never removes without asking.
        {TRunMode::Window, {unread, true, 1}, TRunMode::Window, ""},
        {TRunMode::Window, {visible, false, 0}, TRunMode::Window, ""},
        {TRunMode::Window, {unread, false, 0}, TRunMode::Window, ""},
        {TRunMode::Silent, unseen, TRunMode::Silent, ""},
        {TRunMode::Silent, sessionZero, TRunMode::Silent, ""},
        {TRunMode::Silent, seen, TRunMode::Silent, ""},
        {TRunMode::Usage, unseen, TRunMode::Usage, ""},
        {TRunMode::Usage, sessionZero, TRunMode::Usage, ""},
        {TRunMode::Invalid, unseen, TRunMode::Invalid, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "asked " << static_cast<int>(c.asked) << ", station read "
                                          << c.screen.Station.Read << " flags " << c.screen.Station.Flags
                                          << ", session read " << c.screen.SessionRead << " id " << c.screen.Session);
        const TModeDecision decision = ModeForScreen(c.asked, c.screen);
        EXPECT_EQ(decision.Mode, c.mode);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(decision.Why, "");
        } else {
            EXPECT_NE(decision.Why.find(c.why), std::string::npos) << decision.Why;
            EXPECT_NE(decision.Why.find("/S"), std::string::npos) << decision.Why;
        }
    }
    // /? shows its box only where somebody can see it: the same judgement.
    EXPECT_TRUE(NobodyCanSee(unseen));
    EXPECT_TRUE(NobodyCanSee(sessionZero));
    EXPECT_FALSE(NobodyCanSee(seen));
    EXPECT_FALSE(NobodyCanSee({unread, false, 0}));
}

// Session 0 as Microsoft documents it (Wine has session 1 alone): nobody sits there, whoever the run's
// account is.
TEST(Unattended, WhoseProfiles) {
    struct Case {
        const char* what;
        bool allUsers;
        bool system;
        TScreen screen;
        TConsoleUser console;
        TWhoseProfiles whose;
        const char* why; // a part of the log line; "" for none
    };
    const TConsoleUser taken{true, "S-1-5-21-1-2-3-1001", 0};
    const TConsoleUser nobody{false, "", ERROR_NO_TOKEN};
    const TConsoleUser noSession{false, "", ERROR_NO_SUCH_LOGON_SESSION};
    // Only SYSTEM may have the console user's token: another account's run gets this.
    const TConsoleUser notSystem{false, "", ERROR_PRIVILEGE_NOT_HELD};
    const TWindowStation visible{true, WSF_VISIBLE};
    const TScreen desktop{visible, true, 1};
    const TScreen sessionZero{visible, true, 0};
    const TScreen sessionUnread{visible, false, 0};
    const Case cases[] = {
        {"an administrator", false, false, desktop, {}, TWhoseProfiles::UserAtTheDesktop, ""},
        {"an administrator, /ALLUSERS", true, false, desktop, {}, TWhoseProfiles::EveryProfile, ""},
        {"SYSTEM, a user at the console", false, true, sessionZero, taken, TWhoseProfiles::ConsoleUser,
         "S-1-5-21-1-2-3-1001"},
        {"SYSTEM, nobody logged on", false, true, sessionZero, nobody, TWhoseProfiles::EveryProfile, "error 1008"},
        {"SYSTEM, no console session", false, true, sessionZero, noSession, TWhoseProfiles::EveryProfile, "error 1312"},
        {"SYSTEM in a user's session", false, true, desktop, taken, TWhoseProfiles::ConsoleUser, "S-1-5-21-1-2-3-1001"},
        {"SYSTEM, /ALLUSERS", true, true, sessionZero, taken, TWhoseProfiles::EveryProfile, ""},
        // Invoke-Command, psexec -u: an administrator in session 0 is nobody at a screen.
        {"an administrator in session 0", false, false, sessionZero, notSystem, TWhoseProfiles::EveryProfile,
         "error 1314"},
        {"an administrator in session 0, nobody logged on", false, false, sessionZero, nobody,
         TWhoseProfiles::EveryProfile, "error 1008"},
        {"an administrator in session 0 given the console user", false, false, sessionZero, taken,
         TWhoseProfiles::ConsoleUser, "S-1-5-21-1-2-3-1001"},
        {"an administrator in session 0, /ALLUSERS", true, false, sessionZero, notSystem, TWhoseProfiles::EveryProfile,
         ""},
        // A session that cannot be read is a user's, as for the confirmation.
        {"an administrator, session unread", false, false, sessionUnread, {}, TWhoseProfiles::UserAtTheDesktop, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TProfilesDecision decision = WhoseProfiles(c.allUsers, c.system, c.screen, c.console);
        EXPECT_EQ(decision.Whose, c.whose);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(decision.Why, "");
        } else {
            EXPECT_NE(decision.Why.find(c.why), std::string::npos) << decision.Why;
            EXPECT_NE(decision.Why.find(c.system ? "SYSTEM" : "session 0"), std::string::npos) << decision.Why;
            EXPECT_NE(decision.Why.find("never"), std::string::npos) << decision.Why;
        }
    }
}

TEST(Unattended, NoElevatedRunWithoutTheSafeLibrarySearch) {
    using platform::LibrarySearch;
    struct Case {
        LibrarySearch search;
        TElevation elevation;
        bool refused;
    };
    const Case cases[] = {
        {LibrarySearch::SystemFolderOnly, TElevation::Elevated, false},
        {LibrarySearch::SystemFolderOnly, TElevation::NotElevated, false},
        {LibrarySearch::SystemFolderOnly, TElevation::Unknown, false},
        {LibrarySearch::ProgramFolderFirst, TElevation::Elevated, true},
        // A doubt counts as elevated.
        {LibrarySearch::ProgramFolderFirst, TElevation::Unknown, true},
        // Without administrator rights a planted library gains nothing its user did not have.
        {LibrarySearch::ProgramFolderFirst, TElevation::NotElevated, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "search " << static_cast<int>(c.search) << ", elevation " << static_cast<int>(c.elevation));
        const TLibrarySearchDecision decision = ForLibrarySearch(c.search, c.elevation);
        EXPECT_EQ(decision.Refused, c.refused);
        if (c.refused) {
            EXPECT_NE(decision.Why.find("KB2533623"), std::string::npos) << decision.Why;
        } else {
            EXPECT_EQ(decision.Why, "");
        }
    }
}

TEST(Unattended, OnlyTheLocalSystemAccountIsSystem) {
    EXPECT_TRUE(IsLocalSystem(SidOf("S-1-5-18")));
    for (const char* other : {"S-1-5-19", "S-1-5-20", "S-1-5-32-544", "S-1-5-21-1-2-3-1001", "S-1-5-21-1-2-3-18"}) {
        SCOPED_TRACE(other);
        const platform::Sid sid = SidOf(other);
        ASSERT_FALSE(sid.empty());
        EXPECT_FALSE(IsLocalSystem(sid));
    }
    EXPECT_FALSE(IsLocalSystem({}));
}

// Under Wine the screen is seen and the program is not SYSTEM: a start is as it was asked, and a run
// for one user takes the user at the desktop.
TEST(Unattended, UnderWineNothingChanges) {
    const TScreen screen = ThisScreen();
    EXPECT_TRUE(screen.Station.Read);
    EXPECT_TRUE(screen.SessionRead);
    EXPECT_NE(screen.Session, 0u) << "Wine runs everything in session 1";
    EXPECT_EQ(ModeForScreen(TRunMode::Window, screen).Mode, TRunMode::Window);
    EXPECT_NE(ThisElevation(), TElevation::Unknown);
    u_Define::TProfileOwner owner;
    const TProfilesDecision decision = DecideWhoseProfiles(false, owner);
    EXPECT_EQ(decision.Whose, TWhoseProfiles::UserAtTheDesktop);
    EXPECT_EQ(decision.Why, "");
}

} // namespace
