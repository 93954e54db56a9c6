#include "platform/FileSystem.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace platform;

namespace {

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override { dir = fixture::ScratchFolder(); }
    std::string dir;
};

TEST_F(FileSystemTest, FolderExistsOnlyForFolders) {
    fixture::MakeFolder(dir + "sub");
    fixture::MakeFile(dir + "file.txt");
    EXPECT_TRUE(FolderExists(dir + "sub"));
    EXPECT_TRUE(FolderExists(dir + "sub\\"));
    EXPECT_FALSE(FolderExists(dir + "file.txt"));
    EXPECT_FALSE(FolderExists(dir + "missing"));
    EXPECT_FALSE(FolderExists(""));
}

TEST_F(FileSystemTest, FileExistsAtIsFalseForFolders) {
    fixture::MakeFolder(dir + "folder.lnk");
    fixture::MakeFile(dir + "hidden.lnk", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_TRUE(FileExistsAt(dir + "hidden.lnk"));
    EXPECT_FALSE(FileExistsAt(dir + "folder.lnk"));
    EXPECT_FALSE(FileExistsAt(dir + "missing.lnk"));
    EXPECT_FALSE(FileExistsAt(""));
}

// C:\untsal-links\tree\link is a folder link planted in the master prefix (tools/make-prefix.sh).
TEST_F(FileSystemTest, IsLinkOnlyForTheLinkItself) {
    fixture::MakeFile(dir + "file.txt");
    EXPECT_TRUE(IsLink("C:\\untsal-links\\tree\\link"));
    EXPECT_FALSE(IsLink("C:\\untsal-links\\tree\\link\\inner")) << "a folder seen through a link is no link";
    EXPECT_FALSE(IsLink("C:\\untsal-links\\tree"));
    EXPECT_FALSE(IsLink(dir + "file.txt"));
    EXPECT_FALSE(IsLink(dir + "missing"));
    EXPECT_FALSE(IsLink(""));
}

TEST_F(FileSystemTest, EraseFileDeletesButNotReadOnly) {
    fixture::MakeFile(dir + "plain.txt");
    fixture::MakeFile(dir + "readonly.txt", "x", FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(EraseFile(dir + "plain.txt"));
    EXPECT_FALSE(fixture::Exists(dir + "plain.txt"));
    EXPECT_FALSE(EraseFile(dir + "readonly.txt"));
    EXPECT_TRUE(fixture::Exists(dir + "readonly.txt"));
    EXPECT_FALSE(EraseFile(dir + "missing.txt"));
}

TEST_F(FileSystemTest, ClearAttributesMakesFilesAndFoldersDeletable) {
    constexpr DWORD kAll = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    fixture::MakeFile(dir + "locked.txt", "x", kAll);
    fixture::MakeFolder(dir + "locked");
    fixture::SetAttributes(dir + "locked", FILE_ATTRIBUTE_DIRECTORY | kAll);

    ClearAttributes(dir + "locked.txt");
    ClearAttributes(dir + "locked");

    EXPECT_EQ(fixture::Attributes(dir + "locked.txt") & kAll, 0u);
    EXPECT_EQ(fixture::Attributes(dir + "locked") & kAll, 0u);
    EXPECT_TRUE(EraseFile(dir + "locked.txt"));
    EXPECT_TRUE(RemoveFolder(dir + "locked"));
}

TEST_F(FileSystemTest, RemoveFolderOnlyWhenEmpty) {
    fixture::MakeFolder(dir + "empty");
    fixture::MakeFile(dir + "full\\file.txt");
    EXPECT_TRUE(RemoveFolder(dir + "empty"));
    EXPECT_FALSE(fixture::Exists(dir + "empty"));
    EXPECT_FALSE(RemoveFolder(dir + "full"));
    EXPECT_TRUE(fixture::Exists(dir + "full\\file.txt"));
}

struct MaskCase {
    DWORD mask;
    std::set<std::string> expected;
};

class ListEntriesMask : public FileSystemTest, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(ListEntriesMask, LeavesOutOnlyKindsTheMaskLacks) {
    fixture::MakeFile(dir + "plain file.text");
    fixture::MakeFile(dir + "readonly", "x", FILE_ATTRIBUTE_READONLY);
    fixture::MakeFile(dir + "hidden", "x", FILE_ATTRIBUTE_HIDDEN);
    fixture::MakeFile(dir + "system", "x", FILE_ATTRIBUTE_SYSTEM);
    fixture::MakeFolder(dir + "folder");
    fixture::MakeFolder(dir + "hidden folder");
    fixture::SetAttributes(dir + "hidden folder", FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);

    std::set<std::string> seen;
    ListEntries(dir + "*.*", GetParam().mask, [&](const FoundEntry& entry) {
        EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " listed twice";
        const bool isFolder = (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        EXPECT_EQ(isFolder, entry.name == "." || entry.name == ".." || entry.name.find("folder") != std::string::npos)
            << entry.name;
    });
    EXPECT_EQ(seen, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, ListEntriesMask,
    ::testing::Values(MaskCase{63, {".", "..", "plain file.text", "readonly", "hidden", "system", "folder", "hidden folder"}},
                      MaskCase{0, {"plain file.text", "readonly"}},
                      MaskCase{FILE_ATTRIBUTE_DIRECTORY, {".", "..", "plain file.text", "readonly", "folder"}},
                      MaskCase{FILE_ATTRIBUTE_HIDDEN, {"plain file.text", "readonly", "hidden"}},
                      MaskCase{FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, {"plain file.text", "readonly", "system"}}));

TEST_F(FileSystemTest, ListEntriesOfMissingFolderVisitsNothing) {
    int visits = 0;
    ListEntries(dir + "missing\\*.*", 63, [&](const FoundEntry&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

TEST_F(FileSystemTest, ListEntriesGivesKoreanNamesWhole) {
    fixture::MakeFile(dir + "테살로.sui");
    std::vector<std::string> names;
    ListEntries(dir + "*.*", 0, [&](const FoundEntry& entry) { names.push_back(entry.name); });
    EXPECT_EQ(names, std::vector<std::string>{"테살로.sui"});
}

struct TextCase {
    std::string in;
    std::string expected;
};

class AddTrailingBackslashCase : public ::testing::TestWithParam<TextCase> {};

TEST_P(AddTrailingBackslashCase, AppendsExactlyOne) {
    EXPECT_EQ(AddTrailingBackslash(GetParam().in), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, AddTrailingBackslashCase,
                         ::testing::Values(TextCase{"C:\\Program Files", "C:\\Program Files\\"},
                                           TextCase{"C:\\Program Files\\", "C:\\Program Files\\"},
                                           TextCase{"C:", "C:\\"}, TextCase{"", "\\"},
                                           TextCase{"C:\\테살로", "C:\\테살로\\"},
                                           TextCase{"C:\\테살로\\", "C:\\테살로\\"}));

// In code page 932 the character 表 is 0x95 0x5C: its second byte is a backslash by value only.
const std::string kShiftJisHyou = "\x95\x5C";

TEST(AddTrailingBackslashDoubleByte, TrailByteIsNotABackslash) {
    EXPECT_EQ(AddTrailingBackslash("C:\\" + kShiftJisHyou, 932), "C:\\" + kShiftJisHyou + "\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\" + kShiftJisHyou + "\\", 932), "C:\\" + kShiftJisHyou + "\\");
    EXPECT_EQ(AddTrailingBackslash("C:\\a\\", 932), "C:\\a\\");
    // A lone 0x5C after a single-byte character is a backslash.
    EXPECT_EQ(AddTrailingBackslash("C:\\\x95\x41\\", 932), "C:\\\x95\x41\\");
}

// Runs only in the process CTest starts under a Japanese locale (see tests/platform/CMakeLists.txt),
// where the system code page itself is 932.
TEST(AddTrailingBackslashDbcsLocale, SystemCodePageDecides) {
    if (::GetACP() != 932)
        GTEST_SKIP() << "needs the Japanese system code page, have " << ::GetACP();
    EXPECT_EQ(AddTrailingBackslash("C:\\" + kShiftJisHyou), "C:\\" + kShiftJisHyou + "\\");
    EXPECT_EQ(ChangeExtension("C:\\" + kShiftJisHyou + "x.ocx", ".inf"), "C:\\" + kShiftJisHyou + "x.inf");
}

struct ExtensionCase {
    std::string name;
    std::string extension;
    std::string expected;
};

class ChangeExtensionCase : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(ChangeExtensionCase, ReplacesOnlyAFinalExtension) {
    EXPECT_EQ(ChangeExtension(GetParam().name, GetParam().extension), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ChangeExtensionCase,
    ::testing::Values(
        ExtensionCase{"C:\\WINDOWS\\Downloaded Program Files\\zidoveza.ocx", ".inf",
                      "C:\\WINDOWS\\Downloaded Program Files\\zidoveza.inf"},
        ExtensionCase{"C:\\dir.d\\file", ".inf", "C:\\dir.d\\file.inf"}, ExtensionCase{"a.b.c", ".inf", "a.b.inf"},
        ExtensionCase{"name", ".inf", "name.inf"}, ExtensionCase{"C:x.ocx", ".inf", "C:x.inf"},
        ExtensionCase{"C:.d", ".inf", "C:.inf"}, ExtensionCase{"file.", ".inf", "file.inf"},
        ExtensionCase{"테살로.sui", ".inf", "테살로.inf"}, ExtensionCase{"a.ocx", "", "a"}));

} // namespace
