/*
 * Drives the application object through real windows: its message loop, error-box text, minimising
 * and restoring, and message boxes. Tests that need a form take one from testform::CreateMainForm,
 * send or post messages, and then read the result from window state or from what the form
 * recorded. ShowMessageBox does not return until the box is answered, so a second thread, started
 * before the call, finds the box and presses its button.
 */
#include "classlib/Application.h"

#include "tests/classlib/TestForm.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using classlib::Application;
using namespace std::chrono_literals;

namespace {

bool Topmost(HWND window) {
    return (::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

TEST(Application, ErrorBoxAddsAFullStopAfterCharactersSortingAfterIt) {
    // Only the last byte decides: above '.' (0x2E) a full stop is added, otherwise the text stays
    // as it is. So "a-" (0x2D) is unchanged while "path/" (0x2F) becomes "path/.". Korean bytes
    // lie above 0x7F and must count as larger, not as negative chars. Empty text has no last byte
    // and stays empty.
    const struct {
        std::string message, shown;
    } cases[] = {
        {"Disk full", "Disk full."},
        {"Done.", "Done."},
        {"Invalid data type for 'x'", "Invalid data type for 'x'"}, // ' sorts before .
        {"Really?", "Really?."},                                    // ? sorts after .
        {"Stop!", "Stop!"},
        {"path/", "path/."}, // / sorts after .
        {"a-", "a-"},
        {"실패", "실패."}, // both bytes of a Korean character sort after '.'
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classlib::ErrorBoxText(c.message), c.shown) << c.message;
}

TEST(Application, ProcessMessagesHandlesAllWaitingAndAQuitOnlyMarksTheEnd) {
    testform::TTestForm* form = testform::CreateMainForm();
    ::PostMessageA(form->Handle(), WM_APP + 1, 1, 0);
    ::PostQuitMessage(0);
    ::PostMessageA(form->Handle(), WM_APP + 1, 2, 0);
    // The message numbered 2 was posted after the quit request and must still reach the form; the
    // quit is only remembered, in Terminated().
    Application.ProcessMessages();
    EXPECT_EQ(form->testMessages, (std::vector<WPARAM>{1, 2}));
    EXPECT_TRUE(Application.Terminated());
}

// The removal lets messages through while it runs; a close taken there must not stop it, and the
// program must end once it returns, although the quit message is gone from the queue by then.
TEST(Application, RunEndsAfterAHandlerThatTookTheQuitMessageReturns) {
    testform::TTestForm* form = testform::CreateMainForm();
    bool handlerFinished = false;
    // Starting the timer from OnShow makes the tick, and the close inside it, happen while Run is
    // dispatching messages.
    form->onShow = [form] { form->tmrTick->SetEnabled(true); };
    form->onTick = [&] {
        // Without this the 50 ms timer could tick again during the 100 ms of pumping below, and
        // the count of one tick would fail.
        form->tmrTick->SetEnabled(false);
        form->Close();
        // This pumping takes the quit message off the queue, so Run has only Terminated() left to
        // tell it to stop.
        testform::PumpFor(100ms);
        EXPECT_TRUE(Application.Terminated());
        handlerFinished = true;
    };
    Application.Run(); // a Run that waits for another quit message never returns: the test times out
    EXPECT_TRUE(handlerFinished);
    EXPECT_EQ(form->ticks, 1);
}

TEST(Application, TitleIsTheApplicationWindowsText) {
    testform::CreateMainForm();
    Application.SetTitle("테살로 제거");
    EXPECT_EQ(fixture::WindowText(Application.Handle()), "테살로 제거");
    EXPECT_EQ(fixture::ClassNameOf(Application.Handle()), "TApplication");
}

TEST(Application, RestoreBringsBackAMinimisedApplicationWithoutShowingItsFormsAgain) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    Application.Minimize();
    EXPECT_TRUE(::IsIconic(Application.Handle()));
    // Minimising hides the form instead of turning it into an icon of its own; only the
    // application window becomes iconic.
    EXPECT_FALSE(::IsWindowVisible(form->Handle()));

    Application.Restore();
    EXPECT_FALSE(::IsIconic(Application.Handle()));
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
    EXPECT_FALSE(::IsIconic(form->Handle()));
    EXPECT_TRUE(Topmost(form->Handle()));
    // Gives a late second OnShow time to arrive before the count is read.
    testform::PumpFor(200ms);
    EXPECT_EQ(form->shown, 1) << "OnShow ran again on restoring";
}

TEST(Application, MinimizingTheMainFormMinimizesTheApplication) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    ::SendMessageA(form->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The command went to the form, yet the application window is the one minimised.
    EXPECT_TRUE(::IsIconic(Application.Handle()));
    EXPECT_FALSE(::IsWindowVisible(form->Handle()));
    ::SendMessageA(Application.Handle(), WM_SYSCOMMAND, SC_RESTORE, 0); // the taskbar button
    EXPECT_TRUE(::IsWindowVisible(form->Handle()));
}

TEST(Application, RestoreDoesNothingWhenNotMinimised) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    ::ShowWindow(form->Handle(), SW_HIDE);
    // The form was hidden directly, with the application not minimised. A Restore that showed
    // forms without checking that state would make it visible again.
    Application.Restore();
    EXPECT_FALSE(::IsWindowVisible(form->Handle()));
}

// Which of two top-level windows lies above the other.
bool Above(HWND upper, HWND lower) {
    // Walks the top-level windows from the top of the z-order downwards, so whichever of the two
    // is met first lies above the other. The result is false when neither is met.
    for (HWND window = ::GetTopWindow(nullptr); window != nullptr; window = ::GetWindow(window, GW_HWNDNEXT)) {
        if (window == upper)
            return true;
        if (window == lower)
            return false;
    }
    return false;
}

TEST(Application, MessageBoxIsOwnedByTheApplicationWindowWhileNoFormIsShown) {
    // The form is created but not shown, so the box has to fall back on the application window as
    // its owner.
    testform::CreateMainForm();
    auto box = std::async(std::launch::async, [] { return fixture::AnswerMessageBox("Question", IDYES); });
    EXPECT_EQ(Application.ShowMessageBox("Go on?", "Question", MB_YESNO), IDYES);
    const auto seen = box.get();
    EXPECT_EQ(seen.owner, Application.Handle());
    EXPECT_EQ(seen.buttons, (std::vector<int>{IDYES, IDNO}));
}

TEST(Application, MessageBoxIsModalAndNotCoveredByAStayOnTopForm) {
    testform::TTestForm* form = testform::CreateMainForm();
    form->Show();
    auto box = std::async(std::launch::async, [form] {
        const HWND shown = fixture::WaitForTopLevel("#32770", "Question");
        // The box can be found before it is visible, and its place above the form is only worth
        // reading once it is shown.
        fixture::WaitUntil([shown] { return ::IsWindowVisible(shown) != FALSE; });
        // Both facts are read while the box is still open; answering it enables the form again.
        const bool formEnabled = ::IsWindowEnabled(form->Handle()) != FALSE;
        const bool boxAbove = Above(shown, form->Handle());
        const auto seen = fixture::AnswerMessageBox("Question", IDNO);
        EXPECT_EQ(seen.window, shown);
        EXPECT_FALSE(formEnabled);
        EXPECT_TRUE(boxAbove);
        return seen.pressed;
    });
    EXPECT_EQ(Application.ShowMessageBox("Go on?", "Question", MB_YESNO), IDNO);
    EXPECT_TRUE(box.get());
    EXPECT_TRUE(::IsWindowEnabled(form->Handle()));
    EXPECT_TRUE(Topmost(form->Handle()));
}

} // namespace
