// Whose per-user traces the removal takes. Wine has one user, so "another user" is made up here: a
// SID that is not this process's user, or a process user that is not the shell's.
#include "ops/Files.h"
#include "ops/ProductFacts.h"
#include "ops/Profiles.h"
#include "ops/RemovalCheck.h"
#include "ops/Traces.h"

#include "platform/Token.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sddl.h>

#include <algorithm>

using namespace u_Define;

namespace {

const std::string kMadeUpUser = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::string kProbeKey = "Software\\untsal-test\\profile-owner";

platform::Sid SidFromText(const std::string& text) {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidA(text.c_str(), &sid))
        return {};
    const auto* bytes = static_cast<const BYTE*>(sid);
    platform::Sid copy(bytes, bytes + ::GetLengthSid(sid));
    ::LocalFree(sid);
    return copy;
}

// The folders and the registry of the process's own user: no folder token, HKEY_CURRENT_USER.
void ExpectProcessUsersProfile(const TProfileOwner& owner) {
    EXPECT_FALSE(owner.IsOtherUser());
    EXPECT_EQ(owner.FolderToken(), nullptr);
    EXPECT_EQ(owner.RegistryRoot(), HKEY_CURRENT_USER);
}

// As above, and nothing to act as: the deletions run as this process, as ever.
void ExpectOneUserRun(const TProfileOwner& owner) {
    ExpectProcessUsersProfile(owner);
    EXPECT_EQ(owner.ActingToken(), nullptr);
}

// The owner keeps a token of user that the thread can act as.
void ExpectActingAs(const TProfileOwner& owner, const platform::Sid& user) {
    ASSERT_NE(owner.ActingToken(), nullptr);
    EXPECT_TRUE(platform::SameSid(platform::TokenUserSid(owner.ActingToken()), user));
    const platform::ImpersonationScope asUser(owner.ActingToken());
    EXPECT_TRUE(asUser.Active()) << "the token was not opened to be acted as";
}

// Wine starts no shell window in the test prefix: the run is then exactly the one-user run.
TEST(ProfileOwner, WithoutAShellWindowItIsTheProcessUser) {
    ASSERT_EQ(::GetShellWindow(), nullptr) << "this prefix has a shell window now; the test needs another";
    ExpectOneUserRun(GetProfileOwner());
    ExpectOneUserRun(ProfileOwnerOf(nullptr));
}

// A shell of this process's own user, a window of this process or the shell window of another: the
// folders and the registry are the process user's, and the shell's token is kept, so that the user's
// files are deleted as that user. A window that is gone gives the process user's profile.
TEST(ProfileOwner, AShellOfTheSameUserIsTheProcessUserWithItsTokenToActAs) {
    const platform::Sid processUser = platform::TokenUserSid(fixture::OwnToken().get());
    ASSERT_FALSE(processUser.empty());

    const TProfileOwner fromToken = ProfileOwnerFor(fixture::OwnToken(), processUser);
    ExpectProcessUsersProfile(fromToken);
    ExpectActingAs(fromToken, processUser);

    fixture::StandInWindow own("ShellStandIn", "this process");
    const TProfileOwner ofOwnWindow = ProfileOwnerOf(own.Handle());
    ExpectProcessUsersProfile(ofOwnWindow);
    ExpectActingAs(ofOwnWindow, processUser);

    fixture::ChildProcess host =
        fixture::StartWindowHost(fixture::ScratchFolder() + "closes.txt", {"ShellStandIn/another process/shell"});
    const HWND other = fixture::FindTopLevel("ShellStandIn", "another process", host.Id());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(fixture::WaitUntil([&] { return ::GetShellWindow() == other; })) << "no shell window";
    const TProfileOwner ofShell = GetProfileOwner();
    ExpectProcessUsersProfile(ofShell);
    ExpectActingAs(ofShell, processUser);
    host.Terminate();

    const HWND gone = own.Handle();
    own.Destroy();
    ExpectProcessUsersProfile(ProfileOwnerOf(gone));
}

// The shell's token against a process user that differs from it: the token is kept for the shell
// folders, and the registry root is the token user's hive, the very keys that user sees as
// HKEY_CURRENT_USER.
TEST(ProfileOwner, AShellOfAnotherUserGivesThatUsersTokenAndHive) {
    fixture::SetString(HKEY_CURRENT_USER, kProbeKey, "seen", "through the hive");
    platform::TokenHandle token = fixture::OwnToken();
    const HANDLE tokenHandle = token.get();

    const TProfileOwner owner = ProfileOwnerFor(std::move(token), SidFromText(kMadeUpUser));

    EXPECT_TRUE(owner.IsOtherUser());
    EXPECT_EQ(owner.FolderToken(), tokenHandle);
    EXPECT_EQ(owner.ActingToken(), tokenHandle);
    ASSERT_NE(owner.RegistryRoot(), HKEY_CURRENT_USER);
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(::RegGetValueA(owner.RegistryRoot(), kProbeKey.c_str(), "seen", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "through the hive");
}

// Without a token, without the process's own user, and with a handle whose user cannot be read (it
// is no token): the one-user run, with nothing to act as.
TEST(ProfileOwner, DoubtEndsInTheProcessUser) {
    const platform::Sid processUser = platform::TokenUserSid(fixture::OwnToken().get());
    ASSERT_FALSE(processUser.empty());
    EXPECT_EQ(platform::SidText(processUser).rfind("S-1-5-", 0), 0u);

    ExpectOneUserRun(ProfileOwnerFor(platform::TokenHandle(), SidFromText(kMadeUpUser)));
    ExpectOneUserRun(ProfileOwnerFor(fixture::OwnToken(), {}));
    ExpectOneUserRun(ProfileOwnerFor(platform::TokenHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
                                     SidFromText(kMadeUpUser)));
}

// A user whose token cannot be acted as: their places are not looked at as this process, not even
// inside their profile folder. They stay, each named with the system's refusal, and the end says so.
TEST(ProfileOwner, APlaceOfAUserWhoCannotBeActedAsIsLeftAndSaysWhy) {
    const fixture::OtherProfile other =
        fixture::MakeOtherProfile(kMadeUpUser, "not acted as", {}, fixture::HiveFile::Missing);
    const std::string shortcut = other.DesktopFolder + product::kName + product::kShortcutExtension;
    const std::string menu = other.ProgramsFolder + product::kName;
    fixture::MakeFile(shortcut);
    fixture::MakeFile(menu + "\\" + product::kName + product::kShortcutExtension);
    const platform::EventHandle notAToken(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    TUserProfile profile;
    profile.Name = kMadeUpUser;
    profile.ProfileFolder = fixture::Widen(other.Folder.substr(0, other.Folder.size() - 1));
    profile.DesktopFolder = fixture::Widen(other.DesktopFolder);
    profile.ProgramsFolder = fixture::Widen(other.ProgramsFolder);
    profile.Token = notAToken.get();

    const TTraceOutcomes outcomes = CheckProfile(profile);

    for (const std::string& place : {shortcut, menu}) {
        SCOPED_TRACE(place);
        const auto found = std::find_if(outcomes.begin(), outcomes.end(),
                                        [&](const TTraceOutcome& outcome) { return outcome.Trace == place; });
        ASSERT_NE(found, outcomes.end());
        EXPECT_EQ(found->State, TTraceState::Remains);
        EXPECT_EQ(found->Reason, ReasonText(TReason::NotAsTheUser));
        EXPECT_NE(found->Error, 0u);
    }
    EXPECT_TRUE(fixture::Exists(shortcut));
    EXPECT_TRUE(fixture::Exists(menu));
}

// While the thread acts as a user in their places, the tree deleter lets no window message through:
// what a message leads to would run as that user. As itself it lets them through, as ever.
TEST(ProfileOwner, NoMessageIsHandledWhileActingAsTheUser) {
    const std::string scratch = fixture::ScratchFolder();
    const std::string folder = scratch + "acting";
    const TPlace place{fixture::Widen(scratch), fixture::Widen(folder)};
    constexpr UINT kProbe = WM_APP + 29;
    const auto waiting = [] {
        MSG message;
        return ::PeekMessageW(&message, nullptr, kProbe, kProbe, PM_NOREMOVE) != FALSE;
    };
    MSG none;
    ::PeekMessageW(&none, nullptr, 0, 0, PM_NOREMOVE); // the thread's message queue
    const platform::TokenHandle token = fixture::OwnToken();

    fixture::MakeFile(folder + "\\a.txt");
    ASSERT_TRUE(::PostThreadMessageW(::GetCurrentThreadId(), kProbe, 0, 0));
    {
        const platform::ImpersonationScope asUser(token.get());
        ASSERT_TRUE(asUser.Active());
        DeleteFolderFiles(place);
    }
    EXPECT_FALSE(fixture::Exists(folder + "\\a.txt")) << "not emptied as the user";
    EXPECT_TRUE(waiting()) << "a message was handled while acting as the user";

    fixture::MakeFile(folder + "\\b.txt");
    DeleteFolderFiles(place);
    EXPECT_FALSE(fixture::Exists(folder + "\\b.txt"));
    EXPECT_FALSE(waiting()) << "as itself, the deleter no longer lets messages through";
}

} // namespace
