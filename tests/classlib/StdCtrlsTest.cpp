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

TEST(Label, NewTextIsDrawnWhenTheThreadNextTakesItsMessages) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    testform::PumpFor(100ms);
    form->Label1->SetCaption("제거 준비중입니다.");
    EXPECT_TRUE(::GetUpdateRect(form->Label1->Handle(), nullptr, FALSE)) << "the label was not marked for drawing";
    testform::PumpFor(100ms);
    EXPECT_FALSE(::GetUpdateRect(form->Label1->Handle(), nullptr, FALSE));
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
