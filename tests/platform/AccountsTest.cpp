// Tokens, privileges for a scope, and acting as a token's user for a scope. Wine grants whatever is
// asked, so what it can show is the state a scope leaves behind, never a refusal.
#include "platform/Accounts.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

platform::TokenHandle OwnToken() {
    platform::TokenHandle token;
    EXPECT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()));
    return token;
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
    const platform::TokenHandle token = OwnToken();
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

// --- unloading a hive ---

// Stands in for RegUnLoadKeyA: answers each call with the next result of its script (the last one
// for ever after) and records what it was asked.
struct UnloadScript {
    std::vector<LONG> results;
    std::vector<std::string> names;
    bool allUnderUsers = true;
};
UnloadScript* script = nullptr;

LONG WINAPI ScriptedUnload(HKEY root, LPCSTR name) {
    script->allUnderUsers = script->allUnderUsers && root == HKEY_USERS;
    script->names.push_back(name);
    const std::size_t call = script->names.size() - 1;
    return script->results[std::min(call, script->results.size() - 1)];
}

// Windows refuses to unload a hive while a key of it is open anywhere; Wine never does. A refusal for
// sharing or access is tried again, briefly; any other answer is final; the result tells the caller.
TEST(UnloadHive, ARefusalIsTriedAgainBrieflyAndTheLastAnswerTold) {
    struct Case {
        std::vector<LONG> answers;
        LONG result;
        std::size_t calls;
    };
    const Case cases[] = {
        {{ERROR_SUCCESS}, ERROR_SUCCESS, 1},
        {{ERROR_SHARING_VIOLATION, ERROR_ACCESS_DENIED, ERROR_SUCCESS}, ERROR_SUCCESS, 3},
        {{ERROR_ACCESS_DENIED}, ERROR_ACCESS_DENIED, 5},
        {{ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}, ERROR_FILE_NOT_FOUND, 2},
        {{ERROR_PRIVILEGE_NOT_HELD}, ERROR_PRIVILEGE_NOT_HELD, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "first answer " << c.answers.front() << ", " << c.calls << " calls");
        UnloadScript scripted{c.answers, {}};
        script = &scripted;
        EXPECT_EQ(platform::UnloadHive("untsal-S-1-5-21-1-2-3-1001", ScriptedUnload), c.result);
        EXPECT_EQ(scripted.names.size(), c.calls);
        EXPECT_TRUE(scripted.allUnderUsers);
        for (const std::string& name : scripted.names)
            EXPECT_EQ(name, "untsal-S-1-5-21-1-2-3-1001");
    }
    script = nullptr;
}

// The owner tells the caller what became of its hive and is empty afterwards; ending it then asks
// nothing more. One that ends still holding a hive unloads it, with nobody to tell.
TEST(LoadedHive, UnloadTellsWhetherTheHiveWentAndTheOwnerEndsEmpty) {
    UnloadScript scripted{{ERROR_ACCESS_DENIED}, {}};
    script = &scripted;
    {
        platform::LoadedHive hive("untsal-refused", platform::RegistryKey(), ScriptedUnload);
        EXPECT_TRUE(hive);
        EXPECT_EQ(hive.Unload(), ERROR_ACCESS_DENIED);
        EXPECT_FALSE(hive);
        EXPECT_EQ(hive.Unload(), ERROR_SUCCESS);
    }
    EXPECT_EQ(scripted.names.size(), 5u);
    {
        platform::LoadedHive hive("untsal-ended", platform::RegistryKey(), ScriptedUnload);
        platform::LoadedHive moved = std::move(hive);
    }
    EXPECT_EQ(scripted.names.size(), 10u) << "unloaded once, by the owner it moved to";
    script = nullptr;

    // A real hive under Wine: unloaded, its name free again.
    const fixture::OtherProfile profile = fixture::MakeOtherProfile("S-1-5-21-1-2-3-1007", "hive owner");
    DWORD error = 0;
    platform::LoadedHive real =
        platform::LoadHive("untsal-S-1-5-21-1-2-3-1007", fixture::Widen(profile.HiveFile), &error);
    ASSERT_TRUE(real) << "error " << error;
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-S-1-5-21-1-2-3-1007"));
    EXPECT_EQ(real.Unload(), ERROR_SUCCESS);
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-S-1-5-21-1-2-3-1007"));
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
            const platform::TokenHandle token = OwnToken();
            {
                const platform::ImpersonationScope asUser(token.get(), RevertRefused);
                if (!asUser.Active())
                    std::exit(2);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(1603), "noted: this thread cannot stop acting as another user");
}

// An owner that ends, or is given another hive, still holding one that will not unload tells so
// through the failure note: nobody else would learn it.
TEST(LoadedHive, AHiveThatStaysAsItsOwnerLetsGoIsNoted) {
    std::vector<std::string> lines;
    const platform::FailureNoteScope noting([&](const std::string& line) { lines.push_back(line); });
    UnloadScript scripted{{ERROR_ACCESS_DENIED}, {}};
    script = &scripted;
    {
        platform::LoadedHive ends("untsal-ends", platform::RegistryKey(), ScriptedUnload);
        platform::LoadedHive replaced("untsal-replaced", platform::RegistryKey(), ScriptedUnload);
        replaced = std::move(ends);
    }
    script = nullptr;
    EXPECT_EQ(lines,
              (std::vector<std::string>{"a hive of this program stays loaded (error 5): HKEY_USERS\\untsal-replaced",
                                        "a hive of this program stays loaded (error 5): HKEY_USERS\\untsal-ends"}));
}

} // namespace
