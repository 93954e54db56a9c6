// A user's hive loaded below HKEY_USERS and unloaded again: the retries of an unload, and what an owner
// of a loaded hive does as it ends.
#include "platform/Hive.h"

#include "platform/Token.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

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
