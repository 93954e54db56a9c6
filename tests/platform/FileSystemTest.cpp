#include "platform/FileSystem.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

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
