// Paths compared as Windows compares file names. The Korean pair differs only in the second byte of
// its first character in code page 949, 0x41 against 0x61 (갂 is 81 41, 갵 is 81 61): lowering ASCII
// letters byte by byte takes them for one name.
#include "platform/PathCompare.h"

#include "platform/FileSystem.h"
#include "platform/KoreanText.h"

#include <gtest/gtest.h>

namespace {

TEST(SamePath, AsWindowsComparesFileNames) {
    struct Case {
        const char* left; // code page 949
        const char* right;
        bool same;
    };
    const Case cases[] = {
        {"C:\\Program Files\\tsal\\tesalo.exe", "c:\\PROGRAM FILES\\TSAL\\TESALO.EXE", true},
        {"C:\\Program Files\\테살로\\tesalo.exe", "C:\\PROGRAM FILES\\테살로\\TeSaLo.exe", true},
        // Letters of other scripts that code page 949 holds in both cases.
        {"C:\\Program Files\\Ж\\tesalo.exe", "C:\\Program Files\\ж\\tesalo.exe", true},
        {"C:\\Program Files\\Ω\\tesalo.exe", "C:\\Program Files\\ω\\tesalo.exe", true},
        {"C:\\Program Files\\갂\\tesalo.exe", "C:\\Program Files\\갵\\tesalo.exe", false},
        {"C:\\Program Files\\tsal\\tesalo.exe", "C:\\PROGRA~1\\tsal\\tesalo.exe", false},
        {"C:\\Program Files\\tsal\\tesalo.exe", "C:\\Program Files\\tsal\\tesalo.exe ", false},
        {"C:\\Program Files\\tsal\\tesalo.exe", "C:\\Program Files\\tsal-old\\..\\tsal\\tesalo.exe", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.left) + " | " + c.right);
        const std::wstring left = platform::WideFromKorean(c.left);
        const std::wstring right = platform::WideFromKorean(c.right);
        ASSERT_EQ(left.empty(), std::string(c.left).empty());
        EXPECT_EQ(platform::SamePath(left, right), c.same);
        EXPECT_EQ(platform::SamePath(right, left), c.same);
    }
}

// What the comparison by bytes made of the Korean pair.
TEST(SamePath, TrailBytesThatLookLikeCapitalsKeepTwoNamesApart) {
    const std::string left = "C:\\Program Files\\갂\\tesalo.exe";
    const std::string right = "C:\\Program Files\\갵\\tesalo.exe";
    ASSERT_EQ(platform::LowerAsciiLetters(left), platform::LowerAsciiLetters(right));
    EXPECT_FALSE(platform::SamePath(platform::WideFromKorean(left), platform::WideFromKorean(right)));
}

} // namespace
