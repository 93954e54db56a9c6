/*
 * Runs the registry wrapper against the real registry, with keys made and inspected through the
 * separate fixture functions so that the wrapper is not its own witness. The tests cover how paths
 * resolve against the open key or the root, what a failed open leaves behind, deletion of whole
 * subtrees, and listing and reading values. The wrapper holds at most one open key, and what it
 * reads, lists or deletes depends on it, so many checks show which key is open by reading or
 * changing a value through it.
 */
#include "classlib/Registry.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

using classlib::ERegistryException;
using classlib::TRegistry;
using classlib::TStringList;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Nearly every key and value here lies below this path; the exceptions are one value put directly
// at the root and one key under the same path in the machine's root.
constexpr const char* kScratch = "Software\\untsal-test";
const std::string kKorean = "테살로"; // code page 949 bytes: two per syllable

std::string Key(const std::string& below) {
    return std::string(kScratch) + "\\" + below;
}

std::vector<std::string> Entries(const TStringList& list) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < list.Count(); ++i)
        entries.push_back(list[i]);
    return entries;
}

// The value names of the open key, as the removal reads them; none when no key is open.
std::vector<std::string> OpenKeyValues(const TRegistry& registry) {
    // GetValueNames replaces what the list held, so an empty result means either a key without
    // values or no open key.
    TStringList names;
    registry.GetValueNames(names);
    return Entries(names);
}

// Proves the open key is key (below the current user) and was opened to be changed, as the removal
// changes it: a value put there is listed through the object and deleted through it.
void ExpectOpenToChange(TRegistry& registry, const std::string& key) {
    // The exact comparison requires that the key holds no values beforehand. The probe is deleted
    // again, so the check can be repeated on the same key.
    fixture::SetString(HKEY_CURRENT_USER, key, "probe", "x");
    EXPECT_EQ(OpenKeyValues(registry), std::vector<std::string>{"probe"}) << key << " is not the open key";
    EXPECT_TRUE(registry.DeleteValue("probe"));
    EXPECT_FALSE(fixture::ValueExists(HKEY_CURRENT_USER, key, "probe"));
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the registry error that action raises, or "" when it raises none.
std::string ErrorOf(const std::function<void()>& action) {
    // Only registry errors are turned into text; any other exception passes through and fails the
    // test.
    try {
        action();
    } catch (const ERegistryException& error) {
        return error.what();
    }
    return {};
}

// --- opening ---

TEST(TRegistry, OpensBelowTheCurrentUserWithFullAccess) {
    fixture::MakeKey(HKEY_CURRENT_USER, Key("a"));
    // Both passes use the same key: the probe and the child are gone at the end of each, so the
    // second starts from the same state. An existing key must open alike in both modes.
    for (const bool canCreate : {false, true}) {
        SCOPED_TRACE(canCreate ? "with creation" : "without creation");
        TRegistry registry;
        // The trailing backslash names the key before it.
        ASSERT_TRUE(registry.OpenKey(Key("a\\"), canCreate));
        ExpectOpenToChange(registry, Key("a"));
        fixture::MakeKey(HKEY_CURRENT_USER, Key("a\\child\\grandchild"));
        EXPECT_TRUE(registry.DeleteKey("child"));
        EXPECT_TRUE(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("a")).empty());
    }
}

TEST(TRegistry, OpenKeyCreatesAMissingKeyOnlyWhenAllowed) {
    fixture::MakeKey(HKEY_CURRENT_USER, kScratch);
    TRegistry registry;
    // Without permission to create, a missing key gives false and not an exception, and nothing
    // may be left in the registry.
    EXPECT_FALSE(registry.OpenKey(Key("new\\"), false));
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, Key("new")));

    ASSERT_TRUE(registry.OpenKey(Key("new\\deeper\\"), true));
    // Missing parents are created too, one key per level. The trailing backslash must not add a
    // further level, so "deeper" is checked to be empty.
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, kScratch), std::vector<std::string>{"new"});
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("new")), std::vector<std::string>{"deeper"});
    EXPECT_TRUE(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("new\\deeper")).empty());
    EXPECT_TRUE(fixture::ValueNames(HKEY_CURRENT_USER, Key("new\\deeper")).empty());
    ExpectOpenToChange(registry, Key("new\\deeper"));
}

TEST(TRegistry, PathsGoBelowTheOpenKeyUnlessTheyStartWithABackslash) {
    fixture::MakeKey(HKEY_CURRENT_USER, Key("a\\b"));
    fixture::MakeKey(HKEY_CURRENT_USER, Key("c"));
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key("a"), false));
    // "b" has no leading backslash, so it is looked up below the key already open, "a".
    ASSERT_TRUE(registry.OpenKey("b", false));
    ExpectOpenToChange(registry, Key("a\\b"));

    // Creation is allowed on purpose: had the path been taken as relative, the open would still
    // have succeeded, by making new keys below a\b. The check at the end catches that.
    ASSERT_TRUE(registry.OpenKey("\\" + Key("c"), true));
    ExpectOpenToChange(registry, Key("c"));
    EXPECT_TRUE(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("a\\b")).empty()) << "created below the open key";
}

TEST(TRegistry, AFailedOpenKeepsTheCurrentKey) {
    fixture::SetString(HKEY_CURRENT_USER, Key("a"), "kept", "x");
    fixture::MakeKey(HKEY_CURRENT_USER, Key("a\\locked"));
    // This key exists but cannot be opened with full access, so allowing creation must not turn
    // the failure into a success.
    fixture::DenyFullAccess(HKEY_CURRENT_USER, Key("a\\locked"));
    struct Case {
        std::string path;
        bool canCreate;
    };
    // Covers a missing key, a locked key in both modes, and the locked key named from the root.
    const Case cases[] = {
        {"missing", false},
        {"locked", false},
        {"locked", true},
        {"\\" + Key("a\\locked"), true},
    };
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key("a"), false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + (c.canCreate ? " with creation" : " without creation"));
        EXPECT_FALSE(registry.OpenKey(c.path, c.canCreate));
        // "kept" exists only in "a", so reading it shows that "a" is still the open key after the
        // failed attempt.
        EXPECT_EQ(registry.ReadString("kept"), "x");
    }
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, Key("a\\missing")));
}

TEST(TRegistry, ChangingTheRootClosesTheOpenKey) {
    fixture::SetString(HKEY_CURRENT_USER, Key("a"), "kept", "x");
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key("a"), false));
    // Setting the root it already has must leave the open key alone; only a different root closes
    // it.
    registry.SetRootKey(HKEY_CURRENT_USER);
    EXPECT_EQ(registry.ReadString("kept"), "x");

    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // With no key open, reading gives empty text and raises no error.
    EXPECT_EQ(registry.ReadString("kept"), "");
    // The same relative path now starts at the new root. Had the old key stayed open, the new one
    // would have appeared below it.
    ASSERT_TRUE(registry.OpenKey(Key("machine"), true));
    EXPECT_TRUE(fixture::KeyExists(HKEY_LOCAL_MACHINE, Key("machine")));
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, Key("machine")));
    EXPECT_TRUE(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("a")).empty()) << "made below the key open before";
}

// --- deleting ---

// A tree several levels deep, more than one subkey per level, Korean names (two bytes a character
// in code page 949, one of them longer than half the longest name the registry would allow).
void MakeTree(const std::string& top) {
    // 40 repeats of three syllables make 120 characters but 240 bytes in code page 949. That is
    // within the registry's limit of 255 characters for a key name, yet twice what a buffer sized
    // by characters would hold.
    const std::string longKorean = [] {
        std::string name;
        for (int i = 0; i < 40; ++i)
            name += kKorean;
        return name;
    }();
    fixture::SetString(HKEY_CURRENT_USER, top, "value", "x");
    // Values at several levels make sure that keys holding data are deleted as well as empty ones.
    fixture::SetDword(HKEY_CURRENT_USER, top + "\\one", kKorean, 1);
    fixture::MakeKey(HKEY_CURRENT_USER, top + "\\one\\two\\three\\four");
    fixture::MakeKey(HKEY_CURRENT_USER, top + "\\one\\two\\" + kKorean);
    fixture::MakeKey(HKEY_CURRENT_USER, top + "\\" + kKorean + "\\" + longKorean + "\\" + kKorean);
    fixture::SetString(HKEY_CURRENT_USER, top + "\\" + longKorean, "", "default");
    fixture::MakeKey(HKEY_CURRENT_USER, top + "\\z\\y");
}

TEST(TRegistry, DeleteKeyRemovesTheWholeSubtreeAndKeepsTheCurrentKey) {
    MakeTree(Key("doomed"));
    // The name starts with "doomed" and the tree has a key of exactly that name further down, so
    // deletion by prefix, or at the wrong level, would show.
    MakeTree(Key("doomed-not\\doomed"));
    fixture::MakeKey(HKEY_CURRENT_USER, Key("keep\\sub"));
    // Keys and values have separate names in the registry, so deleting the key "doomed" must leave
    // this value in place.
    fixture::SetString(HKEY_CURRENT_USER, kScratch, "doomed", "a value of the same name");
    // The procedure rests on this: the registry refuses to delete a key that has subkeys.
    ASSERT_NE(::RegDeleteKeyA(HKEY_CURRENT_USER, Key("keep").c_str()), ERROR_SUCCESS);

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(kScratch, false));
    EXPECT_TRUE(registry.DeleteKey("doomed"));

    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, Key("doomed")));
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, kScratch), (std::vector<std::string>{"doomed-not", "keep"}));
    EXPECT_TRUE(fixture::KeyExists(HKEY_CURRENT_USER, Key("doomed-not\\doomed\\one\\two\\three\\four")));
    EXPECT_TRUE(fixture::KeyExists(HKEY_CURRENT_USER, Key("keep\\sub")));
    // Reads through the object again: the recursive deletion must leave the same key open as
    // before.
    EXPECT_EQ(registry.ReadString("doomed"), "a value of the same name");
    EXPECT_FALSE(registry.DeleteKey("doomed")) << "a missing key";
}

TEST(TRegistry, DeleteKeyWithNoKeyOpenNamesTheKeyBelowTheRoot) {
    MakeTree(Key("doomed"));
    TRegistry registry;
    // With no key open, the path is resolved from the root, here the current user.
    EXPECT_TRUE(registry.DeleteKey(Key("doomed")));
    EXPECT_FALSE(fixture::KeyExists(HKEY_CURRENT_USER, Key("doomed")));
    EXPECT_TRUE(fixture::KeyExists(HKEY_CURRENT_USER, kScratch));
    // Any key opened on the way to delete the tree must not remain as the current one.
    EXPECT_TRUE(OpenKeyValues(registry).empty()) << "a key was left open";
}

TEST(TRegistry, DeleteValueActsOnTheOpenKeyOnly) {
    fixture::SetString(HKEY_CURRENT_USER, Key("a"), "gone", "x");
    fixture::SetString(HKEY_CURRENT_USER, Key("a"), "kept", "x");
    // Lies directly in the root, where a DeleteValue that fell back on the root when no key is
    // open would find and delete it.
    fixture::SetString(HKEY_CURRENT_USER, "", "untsal-test-value", "x");
    TRegistry registry;
    EXPECT_FALSE(registry.DeleteValue("untsal-test-value")) << "no key open";
    EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, "", "untsal-test-value"));

    ASSERT_TRUE(registry.OpenKey(Key("a"), false));
    EXPECT_TRUE(registry.DeleteValue("gone"));
    // Deleting a value that no longer exists gives false and raises no error.
    EXPECT_FALSE(registry.DeleteValue("gone"));
    EXPECT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, Key("a")), std::vector<std::string>{"kept"});
}

// --- listing and reading values ---

TEST(TRegistry, GetValueNamesListsEveryNameWholeInTheRegistrysOrder) {
    // 100 repeats make 300 characters, or 600 bytes: more than a key name may have, but allowed
    // for a value name. A buffer sized for key names would cut it short or fail.
    std::string longKorean;
    for (int i = 0; i < 100; ++i)
        longKorean += kKorean;
    // The empty name is the key's default value, which has to be listed like the others.
    const std::vector<std::string> names = {"plain", kKorean, longKorean, "with space", kKorean + " 2", ""};
    for (const auto& name : names)
        fixture::SetString(HKEY_CURRENT_USER, Key("names"), name, "x");

    TStringList list;
    list.Add("stale");
    TRegistry registry;
    registry.GetValueNames(list);
    // The list is emptied even when there is nothing to read, so a caller never mistakes old
    // entries for the key's.
    EXPECT_EQ(list.Count(), 0u) << "no key open";

    list.Add("stale");
    ASSERT_TRUE(registry.OpenKey(Key("names"), false));
    registry.GetValueNames(list);
    // The first comparison fixes the order, as the fixture lists it; the second checks the names
    // against those written, whatever their order.
    EXPECT_EQ(Entries(list), fixture::ValueNames(HKEY_CURRENT_USER, Key("names")));
    EXPECT_EQ(Sorted(Entries(list)), Sorted(names));
}

TEST(TRegistry, ReadStringGivesTheTextOrRaisesTheRegistryError) {
    const std::string invalid = "Invalid data type for '";
    struct Case {
        std::string name;
        DWORD type;
        std::string data;
        std::string text;
        std::string error;
    };
    // Text ends at the first nul, or at the end of the data when there is none, and %SystemRoot%
    // stays unexpanded. Data of zero length gives empty text whatever its type. Other types with
    // data raise an error naming the value, so the 4-byte "dword" fails while "empty dword" does
    // not. The s suffix keeps nuls inside a literal, which otherwise would end it.
    const Case cases[] = {
        {"text", REG_SZ, "Merova\0"s, "Merova", ""},
        {"no terminating nul", REG_SZ, "Merova", "Merova", ""},
        {"nul inside", REG_SZ, "Merova\0junk\0"s, "Merova", ""},
        {"unexpanded", REG_EXPAND_SZ, "%SystemRoot%\\x\0"s, "%SystemRoot%\\x", ""},
        {kKorean, REG_SZ, kKorean + "\0"s, kKorean, ""},
        {"empty text", REG_SZ, "", "", ""},
        {"empty binary", REG_BINARY, "", "", ""},
        {"empty dword", REG_DWORD, "", "", ""},
        {"dword", REG_DWORD, "\1\0\0\0"s, "", invalid + "dword'"},
        {"binary", REG_BINARY, "Merova", "", invalid + "binary'"},
        {"multi", REG_MULTI_SZ, "Merova\0\0"s, "", invalid + "multi'"},
        {"개수", REG_QWORD, "\1\0\0\0\0\0\0\0"s, "", invalid + "개수'"},
    };
    for (const auto& c : cases)
        fixture::SetValue(HKEY_CURRENT_USER, Key("values"), c.name, c.type, c.data.data(),
                          static_cast<DWORD>(c.data.size()));

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key("values"), false));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A start value no case expects, so an empty result must really have come from ReadString.
        std::string text = "unset";
        EXPECT_EQ(ErrorOf([&] { text = registry.ReadString(c.name); }), c.error);
        // When an error is expected nothing was assigned to text, so there is nothing to compare.
        if (c.error.empty()) {
            EXPECT_EQ(text, c.text);
        }
    }
    // A value that does not exist reads as empty text, not as an error.
    EXPECT_EQ(registry.ReadString("missing"), "");
    const std::vector<std::string> names = OpenKeyValues(registry);
    EXPECT_NE(std::find(names.begin(), names.end(), "dword"), names.end()) << "the key stays open after an error";
}

// The size is asked for first and the data read after it: another program makes the value longer in
// between, again and again. Each read still gives one whole text that the value held.
TEST(TRegistry, ReadStringOfDataThatGrewBeforeTheReadReadsItAgain) {
    const std::string shortText = "x";
    // Far longer than the short text, so a buffer sized for "x" and its nul, 2 bytes, cannot hold
    // the 1001 bytes that may have replaced them.
    const std::string longText(1000, 'y');
    fixture::SetString(HKEY_CURRENT_USER, Key("race"), "growing", shortText);
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        platform::RegistryKey key;
        ::RegOpenKeyExA(HKEY_CURRENT_USER, Key("race").c_str(), 0, KEY_SET_VALUE, key.put());
        // Alternates between the two lengths without pause, so a change can fall between the two
        // steps of a read.
        for (bool grow = false; !stop; grow = !grow) {
            const std::string& text = grow ? longText : shortText;
            ::RegSetValueExA(key.get(), "growing", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1));
        }
    });

    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(Key("race"), false));
    std::string error;
    int longReads = 0;
    int brokenReads = 0;
    // Many reads are needed because the overlap is a matter of chance; the first registry error
    // ends the loop.
    for (int i = 0; i < 20000 && error.empty(); ++i)
        error = ErrorOf([&] {
            const std::string text = registry.ReadString("growing");
            // Counting the long texts proves that the writer really changed the value during the
            // reads; without any, the test would show nothing.
            longReads += text == longText ? 1 : 0;
            // Anything but one of the two whole texts is a mixed or cut read.
            brokenReads += text != longText && text != shortText ? 1 : 0;
        });
    // The writer uses stop and both texts by reference, so it has to finish before they go out of
    // scope.
    stop = true;
    writer.join();
    EXPECT_EQ(error, "");
    EXPECT_EQ(brokenReads, 0);
    EXPECT_GT(longReads, 0);
}

} // namespace
