/*
 * Sends mouse and button messages to the speed button of the test form and checks the clicks,
 * capture and focus that follow, then reads the button's drawn pixels to check where the picture
 * and caption lie. Both tests need the form shown first, because they depend on a real window with
 * focus and painted content.
 */
#include "classlib/Buttons.h"

#include "tests/classlib/TestForm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

LPARAM At(int x, int y) {
    return MAKELPARAM(x, y);
}

TEST(SpeedButton, ClicksWithTheMouseAndNeverTakesTheFocus) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    ::SetForegroundWindow(form->Handle());
    testform::PumpFor(100ms);
    const HWND focusBefore = ::GetFocus();
    const HWND button = form->sbGo->Handle();

    // The button is 100 by 30, so (150, 15) lies outside it. Each case first drags far out to
    // (300, 300), which leaves the point of release alone to decide whether a click counts.
    const struct {
        const char* what;
        LPARAM down, up;
        int clicks;
    } cases[] = {
        {"released inside", At(50, 15), At(60, 20), 1},
        {"released outside", At(50, 15), At(150, 15), 0},
        {"dragged out and back", At(50, 15), At(5, 5), 1},
    };
    for (const auto& c : cases) {
        form->clicks = 0;
        ::SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, c.down);
        // Capture is what brings the button a release made outside its bounds; it has to be given
        // up again after each release.
        EXPECT_EQ(::GetCapture(), button) << c.what;
        ::SendMessageA(button, WM_MOUSEMOVE, MK_LBUTTON, At(300, 300));
        ::SendMessageA(button, WM_LBUTTONUP, 0, c.up);
        EXPECT_EQ(form->clicks, c.clicks) << c.what;
        EXPECT_EQ(::GetCapture(), nullptr) << c.what;
        EXPECT_NE(::GetFocus(), button) << c.what;
    }
    EXPECT_EQ(::GetFocus(), focusBefore);

    form->clicks = 0;
    ::SendMessageA(button, BM_CLICK, 0, 0);
    EXPECT_EQ(form->clicks, 1);
}

TEST(SpeedButton, GlyphLeftOfTheCaptionBothCentredAndItsWhiteTransparent) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    testform::PumpFor(100ms);
    const HWND button = form->sbGo->Handle();
    RECT client = {};
    ::GetClientRect(button, &client);

    // The picture is a red disc: find where it was drawn.
    const HDC dc = ::GetDC(button);
    // Starts inside out, so the first red pixel sets all four sides. With no red pixel the width
    // stays negative, the white count below has nothing to scan, and the width check fails.
    RECT red = {client.right, client.bottom, -1, -1};
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const COLORREF pixel = ::GetPixel(dc, x, y);
            if (GetRValue(pixel) > 150 && GetGValue(pixel) < 60 && GetBValue(pixel) < 60) {
                red = {std::min<LONG>(red.left, x), std::min<LONG>(red.top, y), std::max<LONG>(red.right, x),
                       std::max<LONG>(red.bottom, y)};
            }
        }
    // The corners of the disc's bounding box lie outside the disc, where an opaque picture would
    // show its white background.
    int white = 0;
    for (int y = red.top; y <= red.bottom; ++y)
        for (int x = red.left; x <= red.right; ++x)
            white += ::GetPixel(dc, x, y) == RGB(255, 255, 255) ? 1 : 0;
    ::ReleaseDC(button, dc);

    // Both edges are inclusive, so a difference of 12 to 15 means a disc 13 to 16 pixels wide,
    // from a picture 16 wide.
    ASSERT_GE(red.right - red.left, 12) << "no picture drawn";
    EXPECT_LE(red.right - red.left, 15);
    EXPECT_EQ(white, 0) << "the picture's white background was drawn";
    EXPECT_NEAR((red.top + red.bottom + 1) / 2, client.bottom / 2, 1);

    // Picture, 4 pixels, caption: centred together.
    platform::ScreenDC screen(::GetDC(nullptr));
    classlib::SelectedObject font(screen.get(), form->sbGo->DrawingFont().Handle());
    // The caption is measured in the font the button draws with. Its length of 5 counts bytes: two
    // for each syllable and one for the space.
    SIZE text = {};
    ::GetTextExtentPoint32A(screen.get(), "닫 기", 5, &text);
    // With a caption 30 wide, a button 100 wide leaves (100 - 50) / 2 = 25 pixels on the left. The
    // tolerance covers a disc that starts slightly inside its picture.
    EXPECT_NEAR(red.left, (client.right - (16 + 4 + text.cx)) / 2, 2);
}

} // namespace
