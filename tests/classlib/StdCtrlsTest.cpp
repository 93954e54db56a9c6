#include "classlib/StdCtrls.h"

#include "tests/classlib/TestForm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

SIZE TextExtent(const classlib::TFont& font, const std::string& text) {
    platform::ScreenDC dc(::GetDC(nullptr));
    classlib::SelectedObject selected(dc.get(), font.Handle());
    RECT extent = {0, 0, 0, 0};
    ::DrawTextA(dc.get(), text.c_str(), -1, &extent, DT_SINGLELINE | DT_NOPREFIX | DT_CALCRECT);
    return {extent.right, extent.bottom};
}

// Pixels of a window's client area whose blue stands out: text drawn in clBlue.
int BluePixels(HWND window) {
    RECT client = {};
    ::GetClientRect(window, &client);
    const HDC dc = ::GetDC(window);
    int count = 0;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x) {
            const COLORREF pixel = ::GetPixel(dc, x, y);
            if (GetBValue(pixel) > 160 && GetRValue(pixel) < 90 && GetGValue(pixel) < 90)
                ++count;
        }
    ::ReleaseDC(window, dc);
    return count;
}

TEST(Label, SizesItselfToItsTextWhichOtherProgramsCanRead) {
    testform::TTestForm* form = testform::CreateMainForm();
    classlib::TLabel& label = *form->Label1;
    const std::string text = "테살로 제거가 정상적으로 완료되었습니다";
    label.SetCaption(text);

    const SIZE extent = TextExtent(label.Font(), text);
    RECT window = {};
    ::GetWindowRect(label.Handle(), &window);
    EXPECT_EQ(window.right - window.left, extent.cx);
    EXPECT_EQ(window.bottom - window.top, extent.cy);
    EXPECT_GT(extent.cx, TextExtent(label.Font(), "Label1").cx);
    EXPECT_EQ(fixture::WindowText(label.Handle()), text);
}

std::vector<COLORREF> Pixels(HWND window) {
    RECT client = {};
    ::GetClientRect(window, &client);
    const HDC dc = ::GetDC(window);
    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y)
        for (int x = 0; x < client.right; ++x)
            pixels.push_back(::GetPixel(dc, x, y));
    ::ReleaseDC(window, dc);
    return pixels;
}

TEST(Label, AShorterTextLeavesNothingOfTheLongerOne) {
    const std::string longer = "테살로 제거가 정상적으로 완료되었습니다";
    const std::string shorter = "인터넷창을 모두 닫습니다.";
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    form->Label1->SetCaption(longer);
    testform::PumpFor(100ms);
    RECT before = {};
    ::GetWindowRect(form->Label1->Handle(), &before);
    form->Label1->SetCaption(shorter);
    testform::PumpFor(100ms);
    RECT after = {};
    ::GetWindowRect(form->Label1->Handle(), &after);
    ASSERT_LT(after.right, before.right);

    // Drawn exactly as a label that never showed anything else.
    testform::TTestForm fresh;
    fresh.HandleNeeded();
    fresh.Show();
    ::SetWindowPos(fresh.Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER); // beside the other
    fresh.Label1->SetCaption(shorter);
    testform::PumpFor(100ms);
    EXPECT_EQ(Pixels(form->Label1->Handle()), Pixels(fresh.Label1->Handle()));

    // Where the longer text stood, the form shows its own background again.
    ::MapWindowPoints(HWND_DESKTOP, form->Handle(), reinterpret_cast<POINT*>(&before), 2);
    ::MapWindowPoints(HWND_DESKTOP, form->Handle(), reinterpret_cast<POINT*>(&after), 2);
    const HDC dc = ::GetDC(form->Handle());
    int left = 0;
    for (int y = before.top; y < before.bottom; ++y)
        for (int x = after.right; x < before.right; ++x)
            left += ::GetPixel(dc, x, y) != ::GetSysColor(COLOR_BTNFACE) ? 1 : 0;
    ::ReleaseDC(form->Handle(), dc);
    EXPECT_EQ(left, 0);
}

TEST(Label, FontColourTurnsTheTextBlue) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    form->Label1->SetCaption("테살로 제거가 정상적으로 완료되었습니다");
    testform::PumpFor(100ms);
    EXPECT_EQ(BluePixels(form->Label1->Handle()), 0);

    form->Label1->SetFontColor(classlib::clBlue);
    testform::PumpFor(100ms);
    EXPECT_GT(BluePixels(form->Label1->Handle()), 20);
    EXPECT_EQ(form->Label1->Font().Color(), classlib::clBlue);
}

} // namespace
