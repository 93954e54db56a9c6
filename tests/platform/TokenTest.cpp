// Tokens, privileges for a scope, and acting as a token's user for a scope. Wine grants whatever is
// asked, so what it can show is the state a scope leaves behind, never a refusal.
#include "platform/Token.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A privilege's locally unique identifier as one number.
std::uint64_t Id(const LUID& luid) {
    return (static_cast<std::uint64_t>(static_cast<DWORD>(luid.HighPart)) << 32) | luid.LowPart;
}

// Every privilege of this process's token with its attributes, in the token's order.
std::vector<std::pair<std::uint64_t, DWORD>> Privileges() {
    platform::TokenHandle token;
    EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    DWORD size = 0;
    ::GetTokenInformation(token.get(), ::TokenPrivileges, nullptr, 0, &size);
    std::vector<TOKEN_PRIVILEGES> buffer(size / sizeof(TOKEN_PRIVILEGES) + 1);
    std::vector<std::pair<std::uint64_t, DWORD>> privileges;
    if (!::GetTokenInformation(token.get(), ::TokenPrivileges, buffer.data(),
                               static_cast<DWORD>(buffer.size() * sizeof(TOKEN_PRIVILEGES)), &size)) {
        ADD_FAILURE() << "cannot read the token's privileges";
        return privileges;
    }
    const TOKEN_PRIVILEGES& list = buffer.front();
    for (DWORD i = 0; i < list.PrivilegeCount; ++i)
        privileges.emplace_back(Id(list.Privileges[i].Luid), list.Privileges[i].Attributes);
    return privileges;
}

// Whether the process holds privilege, and whether it is on.
struct PrivilegeState {
    bool held = false;
    bool on = false;
};

PrivilegeState StateOf(const char* privilege) {
    LUID luid = {};
    EXPECT_TRUE(::LookupPrivilegeValueA(nullptr, privilege, &luid)) << privilege;
    for (const auto& [id, attributes] : Privileges())
        if (id == Id(luid))
            return {true, (attributes & SE_PRIVILEGE_ENABLED) != 0};
    return {};
}

// Puts privilege on or off directly, as the starting point of a case.
void Set(const char* privilege, bool on) {
    platform::TokenHandle token;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()));
    TOKEN_PRIVILEGES wanted = {};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = on ? SE_PRIVILEGE_ENABLED : 0;
    ASSERT_TRUE(::LookupPrivilegeValueA(nullptr, privilege, &wanted.Privileges[0].Luid));
    ASSERT_TRUE(::AdjustTokenPrivileges(token.get(), FALSE, &wanted, 0, nullptr, nullptr));
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << privilege << " is not held";
    ASSERT_EQ(StateOf(privilege).on, on);
}

// Whether the calling thread acts as another token's user; ERROR_NO_TOKEN when it is itself.
bool ThreadHasToken(DWORD* error = nullptr) {
    platform::TokenHandle token;
    const bool has = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, token.put()) != FALSE;
    if (error != nullptr)
        *error = has ? 0 : ::GetLastError();
    return has;
}

// On inside the scope, and afterwards as it was before: off stays off, on stays on.
TEST(PrivilegeScope, OnInsideAndAsBeforeAfter) {
    for (const char* privilege : {SE_DEBUG_NAME, SE_RESTORE_NAME}) {
        ASSERT_TRUE(StateOf(privilege).held) << privilege << ": Wine's token lacks it";
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::string(privilege) + (before ? " on before" : " off before"));
            Set(privilege, before);
            {
                const platform::PrivilegeScope scope(privilege);
                EXPECT_TRUE(scope.Enabled());
                EXPECT_TRUE(StateOf(privilege).on);
            }
            EXPECT_EQ(StateOf(privilege).on, before);
        }
    }
}

// A name the system does not know enables nothing and changes nothing, inside or after.
TEST(PrivilegeScope, UnknownPrivilegeChangesNothing) {
    Set(SE_DEBUG_NAME, false);
    const auto before = Privileges();
    {
        const platform::PrivilegeScope scope("SeNoSuchPrivilege");
        EXPECT_FALSE(scope.Enabled());
        EXPECT_EQ(Privileges(), before);
    }
    EXPECT_EQ(Privileges(), before);
}

// Opening the shell's process and token takes SeDebugPrivilege on Windows when the shell is another
// account's (Wine opens it without). Either way the privilege is left as it was found.
TEST(OpenWindowOwnerToken, LeavesSeDebugPrivilegeAsItWasFound) {
    fixture::ChildProcess host =
        fixture::StartWindowHost(fixture::ScratchFolder() + "closes.txt", {"ShellStandIn/another process"});
    const HWND window = fixture::FindTopLevel("ShellStandIn", "another process", host.Id());
    ASSERT_NE(window, nullptr);
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before ? "on before" : "off before");
        Set(SE_DEBUG_NAME, before);
        const platform::TokenHandle token = platform::OpenWindowOwnerToken(window);
        EXPECT_TRUE(token);
        EXPECT_EQ(StateOf(SE_DEBUG_NAME).on, before);
    }
    host.Terminate();
}

// The thread is itself again when the work inside the scope throws, as a failed deletion may.
TEST(ImpersonationScope, TheThreadIsItselfAgainWhenTheWorkThrows) {
    const platform::TokenHandle token = fixture::OwnToken();
    ASSERT_FALSE(ThreadHasToken());
    const auto deleteAsTheUser = [&] {
        const platform::ImpersonationScope asUser(token.get());
        EXPECT_TRUE(asUser.Active());
        EXPECT_TRUE(ThreadHasToken()) << "not acting as the token's user";
        throw std::runtime_error("the deletion failed");
    };
    EXPECT_THROW(deleteAsTheUser(), std::runtime_error);
    DWORD error = 0;
    EXPECT_FALSE(ThreadHasToken(&error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_NO_TOKEN));
}

// Without a token, or with a handle that is none, the thread stays itself.
TEST(ImpersonationScope, WithoutATokenNothingChanges) {
    const platform::EventHandle notAToken(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    for (const HANDLE token : {static_cast<HANDLE>(nullptr), notAToken.get()}) {
        const platform::ImpersonationScope asUser(token);
        EXPECT_FALSE(asUser.Active());
        EXPECT_FALSE(ThreadHasToken());
    }
}

// --- what no caller can carry ---

BOOL WINAPI RevertRefused() {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
}

// A thread that cannot be itself again must not go on, as the user or as anyone: one line is told,
// and the process ends at once with 1603, before the code after the scope runs. (Windows' refusal
// cannot be made here: the revert is the seam.)
TEST(ImpersonationScopeDeathTest, AThreadThatCannotBeItselfAgainEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const platform::FailureNoteScope noting([](const std::string& line) {
                std::fprintf(stderr, "noted: %s\n", line.c_str());
                std::fflush(stderr);
            });
            const platform::TokenHandle token = fixture::OwnToken();
            {
                const platform::ImpersonationScope asUser(token.get(), RevertRefused);
                if (!asUser.Active())
                    std::exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(1603), "noted: this thread cannot stop acting as another user");
}

} // namespace
