// Hives a killed run left loaded below HKEY_USERS, found and unloaded by the next run. Only names of
// ours: a user's own hive stays.
#include "ops/Profiles.h"
#include "ops/Traces.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace u_Define;

namespace {

const std::string kFirst = "S-1-5-21-1111111111-2222222222-3333333333-1005";
const std::string kSecond = "S-1-5-21-1111111111-2222222222-3333333333-1006";
const std::string kLoggedOn = "S-1-5-21-1111111111-2222222222-3333333333-1008";

LONG WINAPI RefusedUnload(HKEY, LPCSTR) {
    return ERROR_ACCESS_DENIED;
}

std::vector<std::string> Names(const std::vector<TStaleHive>& hives) {
    std::vector<std::string> names;
    for (const TStaleHive& hive : hives)
        names.push_back(hive.Name);
    std::sort(names.begin(), names.end());
    return names;
}

class StaleHives : public ::testing::Test {
protected:
    void SetUp() override {
        fixture::LoadHiveAndLeaveIt("untsal-" + kFirst, fixture::MakeOtherProfile(kFirst, "first").HiveFile);
        fixture::LoadHiveAndLeaveIt("UNTSAL-" + kSecond, fixture::MakeOtherProfile(kSecond, "second").HiveFile);
        // A user who is logged on: the system loaded their hive under their SID.
        fixture::LoadHiveAndLeaveIt(kLoggedOn, fixture::MakeOtherProfile(kLoggedOn, "logged on").HiveFile);
    }
};

TEST_F(StaleHives, OursAreUnloadedAndAUsersOwnHiveStays) {
    const std::vector<TStaleHive> unloaded = UnloadStaleHives();
    EXPECT_EQ(Names(unloaded), (std::vector<std::string>{"UNTSAL-" + kSecond, "untsal-" + kFirst}));
    for (const TStaleHive& hive : unloaded)
        EXPECT_EQ(hive.Error, 0u) << hive.Name;
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + kFirst));
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + kSecond));
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, kLoggedOn));
    EXPECT_TRUE(StaleHivesThatStay(unloaded).empty());
    EXPECT_TRUE(UnloadStaleHives().empty()) << "found again";
}

// A hive the system will not let go is reported with the error, and stays: a trace of the run that
// remains, as its user would log on with a temporary profile. Windows' refusal cannot be shown under
// Wine (its RegUnLoadKey unloads whatever holds the hive): the unloader is the seam.
TEST_F(StaleHives, OneThatCannotBeUnloadedIsToldWithItsErrorAndRemains) {
    const std::vector<TStaleHive> refused = UnloadStaleHives(RefusedUnload);
    ASSERT_EQ(refused.size(), 2u);
    for (const TStaleHive& hive : refused)
        EXPECT_EQ(hive.Error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << hive.Name;
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + kFirst));
    std::vector<std::string> traces;
    for (const TTraceOutcome& outcome : StaleHivesThatStay(refused)) {
        traces.push_back(outcome.Trace);
        EXPECT_EQ(outcome.State, TTraceState::Remains) << outcome.Trace;
        EXPECT_EQ(outcome.Error, static_cast<DWORD>(ERROR_ACCESS_DENIED)) << outcome.Trace;
        EXPECT_EQ(outcome.Reason, ReasonText(TReason::HiveStaysLoaded)) << outcome.Trace;
    }
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, (std::vector<std::string>{"HKEY_USERS\\UNTSAL-" + kSecond, "HKEY_USERS\\untsal-" + kFirst}));
    EXPECT_EQ(RemovalEnd(StaleHivesThatStay(refused)), TRemovalEnd::Incomplete);
}

// The report changes nothing: each hive of ours left loaded is found and named as a trace that is
// there, and stays loaded; a user's own hive is none of them.
TEST_F(StaleHives, TheReportFindsThemAndLeavesThemLoaded) {
    std::vector<std::string> traces;
    for (const TTraceOutcome& outcome : StaleHivesPresent()) {
        traces.push_back(outcome.Trace);
        EXPECT_EQ(outcome.State, TTraceState::Remains) << outcome.Trace;
        EXPECT_EQ(outcome.Reason, ReasonText(TReason::StaleHive)) << outcome.Trace;
    }
    std::sort(traces.begin(), traces.end());
    EXPECT_EQ(traces, (std::vector<std::string>{"HKEY_USERS\\UNTSAL-" + kSecond, "HKEY_USERS\\untsal-" + kFirst}));
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + kFirst));
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + kSecond));
    EXPECT_EQ(FindStaleHives().size(), 2u) << "not found again";
}

} // namespace
