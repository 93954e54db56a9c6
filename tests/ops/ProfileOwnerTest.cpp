// Whose per-user traces the removal takes. Wine has one user, so "another user" is made up here: a
// SID that is not this process's user, or a process user that is not the shell's.
#include "ops/u_Define.h"

#include "platform/Accounts.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sddl.h>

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

platform::TokenHandle OwnToken() {
    platform::TokenHandle token;
    EXPECT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()));
    return token;
}

void ExpectProcessUsersProfile(const TProfileOwner& owner) {
    EXPECT_FALSE(owner.IsOtherUser());
    EXPECT_EQ(owner.FolderToken(), nullptr);
    EXPECT_EQ(owner.RegistryRoot(), HKEY_CURRENT_USER);
}

// Wine starts no shell window in the test prefix: the run is then exactly the one-user run.
TEST(ProfileOwner, WithoutAShellWindowItIsTheProcessUser) {
    ASSERT_EQ(::GetShellWindow(), nullptr) << "this prefix has a shell window now; the test needs another";
    ExpectProcessUsersProfile(GetProfileOwner());
    ExpectProcessUsersProfile(ProfileOwnerOf(nullptr));
}

// Windows of this process, of another process of the same user, and a window that is gone.
TEST(ProfileOwner, AShellOfTheSameUserIsTheProcessUser) {
    fixture::StandInWindow own("ShellStandIn", "this process");
    ExpectProcessUsersProfile(ProfileOwnerOf(own.Handle()));

    fixture::ChildProcess host =
        fixture::StartWindowHost(fixture::ScratchFolder() + "closes.txt", {"ShellStandIn/another process"});
    const HWND other = fixture::FindTopLevel("ShellStandIn", "another process", host.Id());
    ASSERT_NE(other, nullptr);
    ExpectProcessUsersProfile(ProfileOwnerOf(other));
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
    platform::TokenHandle token = OwnToken();
    const HANDLE tokenHandle = token.get();

    const TProfileOwner owner = ProfileOwnerFor(std::move(token), SidFromText(kMadeUpUser));

    EXPECT_TRUE(owner.IsOtherUser());
    EXPECT_EQ(owner.FolderToken(), tokenHandle);
    ASSERT_NE(owner.RegistryRoot(), HKEY_CURRENT_USER);
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(::RegGetValueA(owner.RegistryRoot(), kProbeKey.c_str(), "seen", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "through the hive");
}

TEST(ProfileOwner, DoubtEndsInTheProcessUser) {
    const platform::TokenHandle own = OwnToken();
    const platform::Sid processUser = platform::TokenUserSid(own.get());
    ASSERT_FALSE(processUser.empty());
    EXPECT_EQ(platform::SidText(processUser).rfind("S-1-5-", 0), 0u);

    ExpectProcessUsersProfile(ProfileOwnerFor(OwnToken(), processUser));                           // the same user
    ExpectProcessUsersProfile(ProfileOwnerFor(platform::TokenHandle(), SidFromText(kMadeUpUser))); // no token
    ExpectProcessUsersProfile(ProfileOwnerFor(OwnToken(), {}));                                    // own user unknown
    // A handle that is no token: its user cannot be read.
    ExpectProcessUsersProfile(ProfileOwnerFor(platform::TokenHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr)),
                                              SidFromText(kMadeUpUser)));
}

} // namespace
