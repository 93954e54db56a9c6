/*
 * Covers the life of a form built from a text description: making components and binding handlers,
 * creating and showing the window, closing it, and handling errors thrown by handlers. The first
 * two tests construct the form directly, while the others use the application's main form. The
 * test form counts its events and offers onShow, onClick and onTick hooks through which a test
 * injects behaviour. An error box blocks the thread that raised it, so the thread that answers it
 * is started first.
 */
#include "tests/classlib/TestForm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

using classlib::Application;
using testform::TTestForm;
using namespace std::chrono_literals;

namespace {

constexpr char kTitle[] = "테살로 제거";

// Replaces the first occurrence only. If the fragment is not there, the test is marked as failed
// and the text comes back unchanged, so a case that no longer matches the description cannot pass
// unnoticed.
std::string Replaced(std::string_view text, const std::string& from, const std::string& to) {
    std::string result(text);
    const auto at = result.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        result.replace(at, from.size(), to);
    return result;
}

RECT ChildRect(HWND child) {
    // GetWindowRect gives screen coordinates; mapping the rectangle as two points turns them into
    // the parent's client coordinates, which are the ones a description uses.
    RECT rect = {};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(Forms, DescriptionMakesTheComponentsAndBindsHandlersByName) {
    TTestForm form;
    EXPECT_EQ(form.created, 1);
    EXPECT_FALSE(form.windowExistedAtCreate) << "OnCreate runs before the window exists";
    EXPECT_EQ(form.Name(), "frmTest");

    ASSERT_NE(form.Label1, nullptr);
    EXPECT_EQ(form.Label1->Caption(), "Label1");
    EXPECT_EQ(form.Label1->Font().Name(), "굴림");
    EXPECT_EQ(form.Label1->Font().Height(), -12);
    // The label has a font of its own, whereas the button below keeps ParentFont and so draws with
    // a different face, MS Sans Serif.
    EXPECT_FALSE(form.Label1->ParentFont());
    EXPECT_TRUE(form.Label1->Transparent());

    ASSERT_NE(form.sbGo, nullptr);
    EXPECT_EQ(form.sbGo->Caption(), "닫 기");
    EXPECT_TRUE(form.sbGo->ParentFont());
    EXPECT_EQ(form.sbGo->DrawingFont().Name(), "MS Sans Serif");
    BITMAP glyph = {};
    ASSERT_NE(::GetObjectA(form.sbGo->Glyph(), sizeof glyph, &glyph), 0);
    EXPECT_EQ(glyph.bmWidth, 16);
    EXPECT_EQ(glyph.bmBitsPixel, 32);

    ASSERT_NE(form.tmrTick, nullptr);
    EXPECT_FALSE(form.tmrTick->Enabled());
    EXPECT_EQ(form.tmrTick->Interval(), 50u);

    // The handlers are called directly below, so the test has to stop here if one of them was not
    // bound.
    ASSERT_TRUE(form.OnShow && form.sbGo->OnClick && form.tmrTick->OnTimer);
    form.sbGo->Click();
    form.tmrTick->OnTimer(form.tmrTick);
    form.OnShow(&form);
    EXPECT_EQ(form.clicks, 1);
    EXPECT_EQ(form.ticks, 1);
    EXPECT_EQ(form.shown, 1);
}

TEST(Forms, DescriptionThatDoesNotFitFailsTheLoad) {
    // Each case spoils one fragment of a description that otherwise loads. OnClick is a valid
    // event for the button but not for the label, and a quoted '50' is a string that must not be
    // converted to a number. A component needs a field that matches in both name and class:
    // sbOther fails by its name, tmrTick as a TLabel by its class.
    const struct {
        std::string from, to, error;
    } cases[] = {
        {"OnClick = sbGoClick", "OnClick = sbGoClik", "no handler sbGoClik for sbGo.OnClick"},
        {"OnShow = FormShow", "OnShow = FormShown", "no handler FormShown for frmTest.OnShow"},
        {"ParentFont = False", "OnClick = sbGoClick", "Label1 has no event OnClick"},
        {"Transparent = True", "Transparnt = True", "Label1 has no property Transparnt"},
        {"BorderStyle = bsSingle", "BorderStyle = bsRound", "invalid value for property BorderStyle"},
        {"Interval = 50", "Interval = '50'", "invalid value for property Interval"},
        {"object tmrTick: TTimer", "object tmrTick: TTicker", "unknown component class TTicker"},
        {"object sbGo: TSpeedButton", "object sbOther: TSpeedButton", "no field sbOther of class TSpeedButton"},
        {"object tmrTick: TTimer", "object tmrTick: TLabel", "no field tmrTick of class TLabel"},
        {"object frmTest: TTestForm", "object frmTest: TOtherForm", "the description is of TOtherForm"},
        {"Glyph = 'TESTGLYPH'", "Glyph = 'NOGLYPH'", "No bitmap resource NOGLYPH"},
    };
    for (const auto& c : cases) {
        const std::string description = Replaced(testform::kDescription, c.from, c.to);
        try {
            TTestForm form(description);
            ADD_FAILURE() << "loaded with " << c.to;
        } catch (const classlib::EReadError& error) {
            // Looks for the expected words anywhere in the message, since the error may carry more
            // around them.
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

TEST(Forms, WindowAsDescribed) {
    TTestForm* form = testform::CreateMainForm();
    const HWND window = form->Handle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(fixture::ClassNameOf(window), "TTestForm");
    EXPECT_FALSE(::IsWindowVisible(window));
    // A window owned by another gets no taskbar button of its own, so the application window
    // stands for the program there.
    EXPECT_EQ(::GetWindow(window, GW_OWNER), Application.Handle());

    RECT client = {};
    ::GetClientRect(window, &client);
    // The described size is that of the client area; the caption and borders come on top of it.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 90);
    const auto style = ::GetWindowLongPtrA(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    // The form has a caption and a system menu, but must offer neither resizing nor a minimise or
    // maximise box.
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

    const auto labels = fixture::ChildWindows(window, "Static");
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(fixture::WindowText(labels[0]), "Label1");
    EXPECT_EQ(ChildRect(labels[0]).left, 30);
    EXPECT_EQ(ChildRect(labels[0]).top, 20);

    const auto buttons = fixture::ChildWindows(window, "TSpeedButton");
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(fixture::WindowText(buttons[0]), "닫 기");
    const RECT button = ChildRect(buttons[0]);
    EXPECT_EQ(button.left, 180);
    EXPECT_EQ(button.top, 50);
    EXPECT_EQ(button.right - button.left, 100);
    EXPECT_EQ(button.bottom - button.top, 30);
}

TEST(Forms, ShowRunsOnShowWhileHiddenThenShowsTheFormCentred) {
    TTestForm* form = testform::CreateMainForm();
    form->Show();
    EXPECT_EQ(form->shown, 1);
    // OnShow runs before the window appears, so what it changes is in place when the user first
    // sees the form.
    EXPECT_FALSE(form->visibleAtShow);
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));

    RECT window = {};
    ::GetWindowRect(form->Handle(), &window);
    // Compares midpoints with the middle of the primary screen; integer halving can put them one
    // pixel apart.
    EXPECT_NEAR((window.left + window.right) / 2, ::GetSystemMetrics(SM_CXSCREEN) / 2, 1);
    EXPECT_NEAR((window.top + window.bottom) / 2, ::GetSystemMetrics(SM_CYSCREEN) / 2, 1);
}

TEST(Forms, MessageMethodsAreBoundByNumber) {
    TTestForm* form = testform::CreateMainForm();
    // 42 can only come from the form's own handler. The next number up has no handler, so it gets
    // 0 and leaves no entry in testMessages.
    EXPECT_EQ(::SendMessageA(form->Handle(), WM_APP + 1, 7, 0), 42);
    EXPECT_EQ(::SendMessageA(form->Handle(), WM_APP + 2, 8, 0), 0);
    EXPECT_EQ(form->testMessages, std::vector<WPARAM>{7});
}

TEST(Forms, ClosingTheMainFormEndsTheApplicationAndKeepsTheWindow) {
    TTestForm* form = testform::CreateMainForm();
    form->Show();
    ::SendMessageA(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    // Closing the main form does not destroy its window; the end shows in Terminated() once the
    // waiting messages have been processed.
    EXPECT_TRUE(::IsWindow(form->Handle()));
    Application.ProcessMessages();
    EXPECT_TRUE(Application.Terminated());
}

TEST(Forms, ErrorFromAHandlerGoesToTheErrorBoxAndTheFormStays) {
    TTestForm* form = testform::CreateMainForm();
    Application.SetTitle(kTitle);
    form->Show();

    // The texts pass through the same full-stop rule as ErrorBoxText, so only the Korean one gains
    // a full stop. A thrown value that is not an exception object, such as 42, has no text to show
    // and gives a fixed message.
    const struct {
        std::function<void()> fault;
        std::string shown;
    } cases[] = {
        // The text of the trust-database error: it ends in an apostrophe, which sorts before '.'.
        {[] { throw std::runtime_error("Invalid data type for 'Tsal'"); }, "Invalid data type for 'Tsal'"},
        {[] { throw std::runtime_error("파일이 없습니다"); }, "파일이 없습니다."},
        {[] { throw std::runtime_error("Stopped."); }, "Stopped."},
        {[] { throw 42; }, "Unknown error."},
    };
    for (const auto& c : cases) {
        form->onClick = c.fault;
        // Must be started before the click is sent, because the click does not return until its
        // error box has been answered.
        auto box = std::async(std::launch::async, [] { return fixture::AnswerMessageBox(kTitle, IDOK); });
        ::SendMessageA(form->sbGo->Handle(), BM_CLICK, 0, 0); // returns once the box is answered
        const auto seen = box.get();
        ASSERT_TRUE(seen.pressed) << c.shown;
        EXPECT_EQ(seen.text, c.shown);
        EXPECT_EQ(seen.buttons, std::vector<int>{IDOK});
    }
    EXPECT_EQ(form->clicks, 4);
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
    EXPECT_TRUE(::IsWindowEnabled(form->Handle()));
    // Processes whatever the errors left in the queue, so that a quit posted by one of them would
    // show in the check below.
    Application.ProcessMessages();
    EXPECT_FALSE(Application.Terminated());
}

TEST(Forms, ErrorInOnShowIsShownAndTheFormStillAppears) {
    TTestForm* form = testform::CreateMainForm();
    // The error interrupts OnShow before the window is visible; Show must report it and then carry
    // on to show the form.
    form->onShow = [] { throw classlib::EOutOfResources("Not enough timers available"); };
    auto box = std::async(std::launch::async, [] { return fixture::AnswerMessageBox("", IDOK); });
    form->Show();
    const auto seen = box.get();
    EXPECT_EQ(seen.text, "Not enough timers available.");
    EXPECT_EQ(seen.title, fixture::WindowText(Application.Handle())) << "the application's title";
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
}

TEST(Forms, ErrorFromATimerHandlerIsShownOnceAndNotRetried) {
    TTestForm* form = testform::CreateMainForm();
    form->Show();
    form->onTick = [form] {
        // Has to come before the throw: the error box runs its own message loop, in which a timer
        // still enabled would tick again.
        form->tmrTick->SetEnabled(false);
        throw std::runtime_error("stage failed");
    };
    auto box = std::async(std::launch::async, [] { return fixture::AnswerMessageBox("", IDOK); });
    form->tmrTick->SetEnabled(true);
    // Long enough for the 50 ms tick to fire and for the other thread to answer the box, which
    // opens and closes inside this call.
    testform::PumpFor(500ms);
    EXPECT_EQ(box.get().text, "stage failed.");
    // Another 300 ms is six timer intervals, so a tick that was retried would have raised the
    // count or opened a second box.
    testform::PumpFor(300ms);
    EXPECT_EQ(form->ticks, 1);
    EXPECT_EQ(fixture::FindTopLevel("#32770", ""), nullptr);
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
}

} // namespace
