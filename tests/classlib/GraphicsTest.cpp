#include "classlib/Graphics.h"

#include <gtest/gtest.h>

namespace {

// GDI takes an ANSI face name in the system's code page. Run where that is not 949 (this test runs
// under en_US, code page 1252): a face name handed over as ANSI bytes would come out as other
// characters there.
TEST(FontOtherCodePage, KoreanFaceNameReachesGdiWhole) {
    if (::GetACP() == 949)
        GTEST_SKIP() << "meant for a process whose code page is not 949";
    const struct {
        const char* name;
        const wchar_t* face;
    } cases[] = {{"굴림", L"굴림"}, {"MS Sans Serif", L"MS Sans Serif"}};
    for (const auto& c : cases) {
        classlib::TFont font;
        font.SetName(c.name);
        LOGFONTW logFont = {};
        ASSERT_NE(::GetObjectW(font.Handle(), sizeof logFont, &logFont), 0) << c.name;
        EXPECT_STREQ(logFont.lfFaceName, c.face);
    }
}

} // namespace
