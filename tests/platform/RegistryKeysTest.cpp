#include "platform/RegistryKeys.h"

#include "platform/KoreanText.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using platform::KeyCreation;
using platform::WalkResult;

namespace {

constexpr char kScratch[] = "Software\\untsal-test";
constexpr char kSentinel[] = "Software\\untsal-sentinel";

std::string Key(const std::string& below) {
    return std::string(kScratch) + "\\" + below;
}

// A key of HKEY_LOCAL_MACHINE with a value and a subkey, for links to lead to.
std::string PlantSentinel() {
    fixture::SetString(HKEY_LOCAL_MACHINE, kSentinel, "value", "x");
    fixture::SetString(HKEY_LOCAL_MACHINE, std::string(kSentinel) + "\\sub", "value", "x");
    return fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel);
}

WalkResult Open(const std::string& path, KeyCreation creation, platform::RegistryKey& opened) {
    return platform::OpenKeyPath(HKEY_CURRENT_USER, platform::WideFromKorean(path), KEY_ALL_ACCESS, creation, opened)
        .result;
}

// The link stands at the end, in the middle, or at the start of the path below the scratch key; the
// open never goes through it, with creation or without, and creates nothing behind it.
TEST(OpenKeyPath, NeverGoesThroughALink) {
    const std::string sentinel = PlantSentinel();
    fixture::MakeRegistryLink(HKEY_CURRENT_USER, Key("link"), kSentinel);
    fixture::MakeKey(HKEY_CURRENT_USER, Key("plain\\테살로"));
    struct Case {
        std::string path;
        WalkResult withoutCreation;
        WalkResult withCreation;
    };
    const Case cases[] = {
        {Key("link"), WalkResult::Link, WalkResult::Link},
        {Key("link\\"), WalkResult::Link, WalkResult::Link},
        {Key("link\\sub"), WalkResult::Link, WalkResult::Link},
        {Key("link\\new\\deeper"), WalkResult::Link, WalkResult::Link},
        {Key("plain\\테살로\\"), WalkResult::Done, WalkResult::Done},
        {Key("plain\\missing"), WalkResult::Missing, WalkResult::Done},
    };
    for (const auto& c : cases) {
        for (const KeyCreation creation : {KeyCreation::Never, KeyCreation::Allowed}) {
            SCOPED_TRACE(c.path + (creation == KeyCreation::Allowed ? " with creation" : ""));
            platform::RegistryKey opened;
            const WalkResult result = Open(c.path, creation, opened);
            EXPECT_EQ(result, creation == KeyCreation::Allowed ? c.withCreation : c.withoutCreation);
            EXPECT_EQ(static_cast<bool>(opened), result == WalkResult::Done);
        }
    }
    EXPECT_EQ(fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel), sentinel);
    EXPECT_TRUE(fixture::IsRegistryLink(HKEY_CURRENT_USER, Key("link")));
}

// A link deep inside the tree: everything beside it goes, the link and every key above it stay, and
// what it leads to is untouched.
TEST(DeleteKeyTree, LeavesALinkInsideAndEveryKeyAboveIt) {
    const std::string sentinel = PlantSentinel();
    fixture::SetString(HKEY_CURRENT_USER, Key("doomed"), "value", "x");
    fixture::MakeKey(HKEY_CURRENT_USER, Key("doomed\\a\\b\\c"));
    fixture::MakeKey(HKEY_CURRENT_USER, Key("doomed\\a\\b2\\테살로"));
    fixture::MakeKey(HKEY_CURRENT_USER, Key("doomed\\z"));
    fixture::MakeRegistryLink(HKEY_CURRENT_USER, Key("doomed\\a\\b\\link"), kSentinel);

    const platform::WalkStep step =
        platform::DeleteKeyTree(HKEY_CURRENT_USER, platform::WideFromKorean(Key("doomed")), 0);

    EXPECT_EQ(step.result, WalkResult::Link);
    EXPECT_EQ(fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel), sentinel);
    EXPECT_TRUE(fixture::IsRegistryLink(HKEY_CURRENT_USER, Key("doomed\\a\\b\\link")));
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("doomed")), std::vector<std::string>{"a"});
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("doomed\\a")), std::vector<std::string>{"b"});
    EXPECT_EQ(fixture::SubkeyNames(HKEY_CURRENT_USER, Key("doomed\\a\\b")), std::vector<std::string>{"link"});

    // The key that is itself a link, and a path through one: nothing deleted.
    for (const std::string& path : {Key("doomed\\a\\b\\link"), Key("doomed\\a\\b\\link\\sub")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(platform::DeleteKeyTree(HKEY_CURRENT_USER, platform::WideFromKorean(path), 0).result,
                  WalkResult::Link);
        EXPECT_EQ(fixture::RegistryListing(HKEY_LOCAL_MACHINE, kSentinel), sentinel);
        EXPECT_TRUE(fixture::IsRegistryLink(HKEY_CURRENT_USER, Key("doomed\\a\\b\\link")));
    }
}

} // namespace
