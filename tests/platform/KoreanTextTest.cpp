// UTF-16 to code page 949, strictly for paths and with '?' for messages. The cases are those that the
// ANSI functions turn into something else: a look-alike (measured under Wine: "À" and "é" become "A"
// and "e"), or '?' ("Ă").
#include "platform/KoreanText.h"

#include <gtest/gtest.h>

namespace {

TEST(KoreanText, FromWideStrictlyAndShown) {
    struct Case {
        const wchar_t* wide;
        const char* strict; // KoreanFromWide
        const char* shown;  // KoreanShownFromWide
    };
    const Case cases[] = {
        {L"", "", ""},
        {L"C:\\users\\\xD14C\xC0B4\xB85C\\Desktop", "C:\\users\\테살로\\Desktop", "C:\\users\\테살로\\Desktop"},
        {L"C:\\\x00C0-desk\\Desktop", "", "C:\\?-desk\\Desktop"},
        {L"caf\x00E9", "", "caf?"},
        {L"\x0102\x00C0\xAC00", "", "??가"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(platform::KoreanFromWide(c.wide), c.strict);
        EXPECT_EQ(platform::KoreanShownFromWide(c.wide), c.shown);
    }
}

TEST(KoreanText, RoundTripOfKoreanText) {
    const std::string korean = "C:\\사용자\\테살로.lnk";
    EXPECT_EQ(platform::KoreanFromWide(platform::WideFromKorean(korean)), korean);
}

} // namespace
