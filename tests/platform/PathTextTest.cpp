// Paths compared as Windows compares file names. The Korean pair differs only in the second byte of
// its first character in code page 949, 0x41 against 0x61 (갂 is 81 41, 갵 is 81 61): lowering ASCII
// letters byte by byte takes them for one name.
#include "platform/PathText.h"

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

// A path split at its last backslash, as the walks take a place apart into the folder they reach and
// the name they look for there, and the log its folder and its file.
TEST(FolderOfAndNameOf, SplitAtTheLastBackslash) {
    struct Case {
        const wchar_t* path;
        const wchar_t* folder;
        const wchar_t* name;
    };
    const Case cases[] = {
        {L"C:\\Program Files\\tsal\\tesalo.exe", L"C:\\Program Files\\tsal", L"tesalo.exe"},
        // A drive's root keeps its backslash: "C:" alone names the drive's current folder.
        {L"C:\\untsal.log", L"C:\\", L"untsal.log"},
        {L"C:\\", L"C:\\", L""},
        // A path ending in a backslash names no file in its folder.
        {L"C:\\logs\\", L"C:\\logs", L""},
        {L"\\\\server\\share\\untsal.log", L"\\\\server\\share", L"untsal.log"},
        {L"C:\\\xD14C\xC0B4\xB85C\\\xD14C\xC0B4\xB85C.sui", L"C:\\\xD14C\xC0B4\xB85C", L"\xD14C\xC0B4\xB85C.sui"},
        {L"tesalo.exe", L"", L"tesalo.exe"},
        {L"", L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::KoreanShownFromWide(c.path));
        EXPECT_EQ(platform::FolderOf(c.path), c.folder);
        EXPECT_EQ(platform::NameOf(c.path), c.name);
    }
}

} // namespace
