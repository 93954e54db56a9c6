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
        TWindowStation station;
        TRunMode mode;
        bool why;
    };
    const TWindowStation seen{true, WSF_VISIBLE};
    const TWindowStation unseen{true, 0};
    const TWindowStation unread{false, 0};
    const Case cases[] = {
        {TRunMode::Window, seen, TRunMode::Window, false},
        {TRunMode::Window, unseen, TRunMode::Silent, true},
        // Another flag than WSF_VISIBLE does not make a screen seen.
        {TRunMode::Window, {true, 0x100}, TRunMode::Silent, true},
        // A doubt keeps the confirmation: a user's double-click never removes without asking.
        {TRunMode::Window, unread, TRunMode::Window, false},
        {TRunMode::Silent, unseen, TRunMode::Silent, false},
        {TRunMode::Silent, seen, TRunMode::Silent, false},
        {TRunMode::Usage, unseen, TRunMode::Usage, false},
        {TRunMode::Invalid, unseen, TRunMode::Invalid, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "asked " << static_cast<int>(c.asked) << ", station read "
                                          << c.station.Read << " flags " << c.station.Flags);
        const TModeDecision decision = ModeForScreen(c.asked, c.station);
        EXPECT_EQ(decision.Mode, c.mode);
        EXPECT_EQ(!decision.Why.empty(), c.why) << decision.Why;
    }
    EXPECT_NE(ModeForScreen(TRunMode::Window, unseen).Why.find("/S"), std::string::npos);
    EXPECT_TRUE(NobodyCanSee(unseen));
    EXPECT_FALSE(NobodyCanSee(seen));
    EXPECT_FALSE(NobodyCanSee(unread));
}

TEST(Unattended, WhoseProfiles) {
    struct Case {
        const char* what;
        bool allUsers;
        bool system;
        TConsoleUser console;
        TWhoseProfiles whose;
        const char* why; // a part of the log line; "" for none
    };
    const TConsoleUser taken{true, "S-1-5-21-1-2-3-1001", 0};
    const TConsoleUser nobody{false, "", ERROR_NO_TOKEN};
    const TConsoleUser noSession{false, "", ERROR_NO_SUCH_LOGON_SESSION};
    const Case cases[] = {
        {"an administrator", false, false, {}, TWhoseProfiles::UserAtTheDesktop, ""},
        {"an administrator, /ALLUSERS", true, false, {}, TWhoseProfiles::EveryProfile, ""},
        {"SYSTEM, a user at the console", false, true, taken, TWhoseProfiles::ConsoleUser, "S-1-5-21-1-2-3-1001"},
        {"SYSTEM, nobody logged on", false, true, nobody, TWhoseProfiles::EveryProfile, "error 1008"},
        {"SYSTEM, no console session", false, true, noSession, TWhoseProfiles::EveryProfile, "error 1312"},
        {"SYSTEM, /ALLUSERS", true, true, taken, TWhoseProfiles::EveryProfile, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const TProfilesDecision decision = WhoseProfiles(c.allUsers, c.system, c.console);
        EXPECT_EQ(decision.Whose, c.whose);
        if (std::string(c.why).empty()) {
            EXPECT_EQ(decision.Why, "");
        } else {
            EXPECT_NE(decision.Why.find(c.why), std::string::npos) << decision.Why;
            EXPECT_NE(decision.Why.find("SYSTEM"), std::string::npos) << decision.Why;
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
    const TWindowStation station = ThisWindowStation();
    EXPECT_TRUE(station.Read);
    EXPECT_EQ(ModeForScreen(TRunMode::Window, station).Mode, TRunMode::Window);
    u_Define::TProfileOwner owner;
    const TProfilesDecision decision = DecideWhoseProfiles(false, owner);
    EXPECT_EQ(decision.Whose, TWhoseProfiles::UserAtTheDesktop);
    EXPECT_EQ(decision.Why, "");
}

} // namespace
