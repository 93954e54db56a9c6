// Where a folder that a user's settings name lies, from its text alone.
#include "platform/UserPath.h"

#include "platform/KoreanText.h"

#include <gtest/gtest.h>

namespace {

// Where a folder that a user's settings name lies against their profile folder, from its text alone.
// Only a local path inside the profile folder is walked without the user's token; a local path or a
// share outside it only as the user; anything the system would read another way never.
TEST(JudgeUserPath, OnlyAPlainLocalPathInsideTheProfileIsInside) {
    using platform::UserPathPlace;
    const std::wstring profile = L"C:\\users\\kim";
    struct Case {
        const wchar_t* value; // as the user's hive holds it
        UserPathPlace place;
        const wchar_t* whole; // Inside and Outside
        const wchar_t* root;  // Outside
    };
    const Case cases[] = {
        {L"%USERPROFILE%\\Desktop", UserPathPlace::Inside, L"C:\\users\\kim\\Desktop", L""},
        {L"%UserProfile%\\OneDrive\\\xBC14\xD0D5 \xD654\xBA74\\", UserPathPlace::Inside,
         L"C:\\users\\kim\\OneDrive\\\xBC14\xD0D5 \xD654\xBA74", L""},
        {L"c:\\USERS\\Kim\\.\\Desktop\\\\Sub", UserPathPlace::Inside, L"c:\\USERS\\Kim\\Desktop\\Sub", L""},
        {L"C:\\users\\kim", UserPathPlace::Inside, L"C:\\users\\kim", L""},
        {L"%USERPROFILE%\\a\\..\\Desktop", UserPathPlace::Inside, L"C:\\users\\kim\\Desktop", L""},
        // Local paths outside: a longer name with the profile's as its start, another drive, ".." out.
        {L"C:\\users\\kimchi\\Desktop", UserPathPlace::Outside, L"C:\\users\\kimchi\\Desktop", L"C:\\"},
        {L"D:\\Desktop", UserPathPlace::Outside, L"D:\\Desktop", L"D:\\"},
        {L"%USERPROFILE%\\..\\lee\\Desktop", UserPathPlace::Outside, L"C:\\users\\lee\\Desktop", L"C:\\"},
        // A share is never inside, whatever it holds.
        {L"\\\\evilhost\\share\\d", UserPathPlace::Outside, L"\\\\evilhost\\share\\d", L"\\\\evilhost\\share\\"},
        {L"\\\\evilhost\\share", UserPathPlace::Outside, L"\\\\evilhost\\share", L"\\\\evilhost\\share\\"},
        // Anything else is no plain path of a drive or a share.
        {L"\\\\?\\C:\\users\\kim\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"\\\\?\\UNC\\evilhost\\share\\d", UserPathPlace::NotPlain, L"", L""},
        {L"\\\\.\\pipe\\untsal\\d", UserPathPlace::NotPlain, L"", L""},
        {L"\\\\.\\C:\\users\\kim\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"\\??\\C:\\users\\kim\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"\\\\evilhost", UserPathPlace::NotPlain, L"", L""},
        {L"\\\\evilhost\\share\\..\\..\\x", UserPathPlace::NotPlain, L"", L""},
        {L"C:Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"C:..\\users\\kim\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"\\users\\kim\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"C:\\..\\users\\kim", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\Desktop:hidden", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\Desktop::$INDEX_ALLOCATION", UserPathPlace::NotPlain, L"", L""},
        {L"%APPDATA%\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\%USERNAME%\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\NUL\\Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\com1.txt", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\Desktop.", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\Desktop ", UserPathPlace::NotPlain, L"", L""},
        {L"C:/users/kim/Desktop", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\*", UserPathPlace::NotPlain, L"", L""},
        {L"%USERPROFILE%\\Desk\ttop", UserPathPlace::NotPlain, L"", L""},
        {L"", UserPathPlace::NotPlain, L"", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << platform::KoreanShownFromWide(c.value));
        const platform::UserPath judged = platform::JudgeUserPath(c.value, profile);
        EXPECT_EQ(judged.place, c.place);
        EXPECT_EQ(judged.whole, c.place == UserPathPlace::NotPlain ? L"" : c.whole);
        EXPECT_EQ(judged.root, c.place == UserPathPlace::Outside ? c.root : L"");
    }
    // With a profile folder that is no local path, nothing is inside it.
    EXPECT_EQ(platform::JudgeUserPath(L"%USERPROFILE%\\Desktop", L"\\\\server\\profiles\\kim").place,
              UserPathPlace::Outside);
    EXPECT_EQ(platform::JudgeUserPath(L"%USERPROFILE%\\Desktop", L"").place, UserPathPlace::NotPlain);
}

} // namespace
