/*
 * Builds the removal window in the test process and checks its look, its handlers, the
 * confirmation and what a removal takes away. Each test makes the window with CreateRemovalWindow
 * before it touches frmRemTsal. The tests of the confirmation enter Application.Run, which holds
 * their thread until the program would end, so a second thread plays the user. The tests of whose
 * traces are taken call RunRemoval directly, with the files and registry entries it should find
 * already laid out.
 */
#include "app/Unit1.h"

#include "classlib/Application.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

#include <shlobj.h>

using classlib::Application;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kTitle[] = "테살로 제거";
constexpr char kStatusPreparing[] = "제거 준비중입니다.";
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";
constexpr char kConfirmationCaption[] = "확인";

// A child's rectangle in its parent's client coordinates. MapWindowPoints takes the RECT as two
// points, its corners, so both move by the same offset and width and height stay as they were.
RECT ChildRect(HWND child) {
    RECT rect = {};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Initialize comes before CreateForm, which fills the global frmRemTsal. The message loop is not
// entered here, so the window is still hidden afterwards.
void CreateRemovalWindow() {
    Application.Initialize();
    Application.CreateForm(frmRemTsal);
}

TEST(Unit1, WindowAsLoaded) {
    ASSERT_EQ(classlib::ScreenPixelsPerInch(), 96) << "the sizes below are those of a 96 DPI screen";
    CreateRemovalWindow();
    const HWND window = frmRemTsal->Handle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(fixture::ClassNameOf(window), "TfrmRemTsal");
    EXPECT_EQ(fixture::WindowText(window), kTitle);
    EXPECT_EQ(fixture::WindowText(Application.Handle()), kTitle) << "the application's title";
    EXPECT_EQ(::FindWindowA("TfrmRemTsal", kTitle), window) << "a second start would not find the hidden window";
    EXPECT_FALSE(::IsWindowVisible(window));

    RECT client = {};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 352);
    EXPECT_EQ(client.bottom, 93);
    const auto style = ::GetWindowLongPtrA(window, GWL_STYLE);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared: a test for
    // nonzero would pass with a border alone.
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU), WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME), 0);
    EXPECT_NE(::GetWindowLongPtrA(window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_NE(::GetClassLongPtrA(window, GCLP_HICON), 0) << "no MAINICON";

    const HWND label = frmRemTsal->Label1->Handle();
    EXPECT_EQ(fixture::ClassNameOf(label), "Static");
    EXPECT_EQ(fixture::WindowText(label), "Label1");
    EXPECT_EQ(ChildRect(label).left, 40);
    EXPECT_EQ(ChildRect(label).top, 30);
    EXPECT_EQ(frmRemTsal->Label1->Font().Name(), "굴림");
    // A negative height is that of the characters without the internal leading: 9 points at 96 DPI
    // is 9 * 96 / 72 = 12 pixels.
    EXPECT_EQ(frmRemTsal->Label1->Font().Height(), -12);
    EXPECT_EQ(frmRemTsal->Label1->Font().Color(), classlib::clWindowText);
    EXPECT_TRUE(frmRemTsal->Label1->Transparent());

    const HWND button = frmRemTsal->sbClose->Handle();
    EXPECT_EQ(fixture::WindowText(button), "닫 기");
    const RECT buttonRect = ChildRect(button);
    EXPECT_EQ(buttonRect.left, 218);
    EXPECT_EQ(buttonRect.top, 55);
    EXPECT_EQ(buttonRect.right - buttonRect.left, 100);
    EXPECT_EQ(buttonRect.bottom - buttonRect.top, 30);
    EXPECT_EQ(frmRemTsal->sbClose->DrawingFont().Name(), "MS Sans Serif");
    BITMAP glyph = {};
    // GetObjectA gives 0 for a handle that is no bitmap. The test stops there, as the sizes below
    // would be read from a zeroed structure.
    ASSERT_NE(::GetObjectA(frmRemTsal->sbClose->Glyph(), sizeof glyph, &glyph), 0);
    EXPECT_EQ(glyph.bmWidth, 16);
    EXPECT_EQ(glyph.bmHeight, 16);
    EXPECT_EQ(glyph.bmBitsPixel, 32);

    EXPECT_FALSE(frmRemTsal->tmrStart->Enabled());
    EXPECT_EQ(frmRemTsal->tmrStart->Interval(), 50u);
    // This shows only that the events are connected; the next test calls two of the handlers to
    // see whose they are.
    EXPECT_TRUE(frmRemTsal->OnCreate && frmRemTsal->OnShow && frmRemTsal->sbClose->OnClick &&
                frmRemTsal->tmrStart->OnTimer);
}

TEST(Unit1, HandlersAreTheRemovalWindowsOwn) {
    CreateRemovalWindow();
    // The timer is on before its handler is called by hand, so finding it off afterwards can only
    // be the handler's doing.
    frmRemTsal->tmrStart->SetEnabled(true);
    frmRemTsal->tmrStart->OnTimer(frmRemTsal->tmrStart);
    EXPECT_FALSE(frmRemTsal->tmrStart->Enabled()) << "tmrStartTimer leaves the timer running";

    frmRemTsal->sbClose->OnClick(frmRemTsal->sbClose);
    // Handles what the click left in the queue without entering Run, so that Terminated is read
    // after the close has been dealt with.
    Application.ProcessMessages();
    EXPECT_TRUE(Application.Terminated()) << "sbCloseClick does not close the window";
}

TEST(Unit1, NoEndsTheProgramWithTheFirstStatusTextOnly) {
    CreateRemovalWindow();
    int firings = 0;
    // The form's handler is copied before the counting one replaces it. Calling OnTimer from
    // inside the new handler would call itself without end.
    const auto timerHandler = frmRemTsal->tmrStart->OnTimer;
    frmRemTsal->tmrStart->OnTimer = [&](classlib::TObject* sender) {
        ++firings;
        timerHandler(sender);
    };
    // The future is kept in a variable because the destructor of one from std::async waits for its
    // thread. Dropped here, it would wait for a box that appears only once Run is entered below.
    auto answer = std::async(std::launch::async, [] {
        fixture::MessageBoxSeen seen;
        // "#32770" is the window class Windows gives its dialog boxes, message boxes among them.
        const HWND box = fixture::WaitForTopLevel("#32770", kConfirmationCaption);
        fixture::WaitUntil([box] { return ::IsWindowVisible(box) != FALSE; });
        // The box is shown alone: the window is still hidden, with its first status text.
        EXPECT_FALSE(::IsWindowVisible(frmRemTsal->Handle()));
        EXPECT_EQ(fixture::WindowText(frmRemTsal->Label1->Handle()), kStatusPreparing);
        return fixture::AnswerMessageBox(kConfirmationCaption, IDNO);
    });
    Application.Run(); // returns once the program would end

    const auto seen = answer.get();
    ASSERT_TRUE(seen.pressed);
    EXPECT_EQ(seen.text, "테살로의 제거를 위해 인터넷창을 모두 닫습니다.\r\n\r\n계속하시겠습니까?");
    EXPECT_EQ(seen.buttons, (std::vector<int>{IDYES, IDNO}));
    EXPECT_EQ(seen.owner, Application.Handle());

    EXPECT_TRUE(Application.Terminated());
    EXPECT_FALSE(frmRemTsal->tmrStart->Enabled());
    EXPECT_EQ(frmRemTsal->Label1->Caption(), kStatusPreparing);
    ::Sleep(200);
    // The 200 ms slept are four intervals of the 50 ms timer, so a timer left running would have
    // its message due and be counted here.
    Application.ProcessMessages();
    EXPECT_EQ(firings, 0);
}

// The owner of the per-user traces reaches both stages that take them: the shortcut and Start-menu
// folder are looked up through its token, the publisher trust is removed from its hive. Wine has one
// user, so the other user's hive lies under a made-up SID, and "a user whose folders are elsewhere"
// is a token under which none can be found: the process user's shortcut and folder must then stay.
TEST(Unit1, RemovalTakesThePerUserTracesOfTheOwnerItIsHanded) {
    const std::string otherUser = "S-1-5-21-1111111111-2222222222-3333333333-1001";
    const std::string trustKey = "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software "
                                 "Publishing\\Trust Database\\0";
    const std::string certificateKey = "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\C31F0E"
                                       "8A6B927D54E0A3B7F1962C8D4E5A07B13F";
    char desktop[MAX_PATH + 1] = {};
    char programs[MAX_PATH + 1] = {};
    // The null token asks for the process user's folders, the very ones the case with a real token
    // must empty. SHGFP_TYPE_CURRENT gives the folder as it is now set, not its default place.
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, programs)));
    const std::string shortcut = std::string(desktop) + "\\테살로.lnk";
    const std::string menuFolder = std::string(programs) + "\\테살로";
    CreateRemovalWindow();

    struct Case {
        const char* what;
        bool tokenFindsTheFolders;
    };
    for (const Case c : {Case{"folders not found through the token", false}, Case{"the token's folders", true}}) {
        SCOPED_TRACE(c.what);
        // Laid out anew in each turn, since a removal takes some of it away: the second turn must
        // not pass merely because the first had cleaned up.
        fixture::MakeFile(shortcut);
        fixture::MakeFile(menuFolder + "\\테살로.lnk");
        // The same two entries go under both users. With the SID as prefix the path starts at
        // HKEY_USERS, with the empty one at HKEY_CURRENT_USER.
        for (const std::string& under : {otherUser + "\\", std::string()}) {
            const HKEY root = under.empty() ? HKEY_CURRENT_USER : HKEY_USERS;
            fixture::SetString(root, under + certificateKey, "Blob", "certificate");
            fixture::SetString(root, under + trustKey, "match", "Merova");
        }
        u_Define::TProfileOwner owner;
        // The event is a real handle of the wrong kind, so no folder can be looked up through it.
        // A null token would not do: to the shell it means the process user, whose folders would
        // then be found.
        if (c.tokenFindsTheFolders)
            ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE,
                                           owner.Token.put()));
        else
            owner.Token.reset(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
        // The key exists only because the entries above were written under this SID, so it must be
        // opened after them.
        ASSERT_EQ(::RegOpenKeyExA(HKEY_USERS, otherUser.c_str(), 0, KEY_READ, owner.UserRoot.put()), ERROR_SUCCESS);

        frmRemTsal->RunRemoval(owner);

        // The success text is expected in both turns, also when the folders could not be looked
        // up.
        EXPECT_EQ(frmRemTsal->Label1->Caption(), kStatusDone);
        // With the event as token both must still exist; with the process's own token both must be
        // gone.
        EXPECT_EQ(fixture::Exists(shortcut), !c.tokenFindsTheFolders);
        EXPECT_EQ(fixture::Exists(menuFolder), !c.tokenFindsTheFolders);
        EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, otherUser + "\\" + certificateKey));
        EXPECT_FALSE(fixture::ValueExists(HKEY_USERS, otherUser + "\\" + trustKey, "match"));
        EXPECT_TRUE(fixture::KeyExists(HKEY_CURRENT_USER, certificateKey))
            << "the process user's trust is not theirs to lose";
        EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, trustKey, "match"));
    }
}

// Every profile, one at a time: each logged-off user's hive is loaded for stage 2 and unloaded, then
// loaded for stage 7 and the look, and unloaded; no two of ours are ever loaded together. The stand-in
// for RegUnLoadKey notes which hives of ours are loaded when it is called, then unloads.
std::vector<std::vector<std::string>> loadedAtEachUnload;

// A plain function, as its address is handed over in place of RegUnLoadKeyA; it can capture
// nothing and so writes to the global list.
LONG WINAPI NoteLoadedThenUnload(HKEY root, LPCSTR name) {
    std::vector<std::string> loaded;
    // The names are gathered before the unload, so the hive about to go is itself in the list.
    // Hives without our prefix, such as those of logged-on users, are left out.
    for (const std::string& key : fixture::SubkeyNames(HKEY_USERS, ""))
        if (key.rfind("untsal-", 0) == 0)
            loaded.push_back(key);
    loadedAtEachUnload.push_back(loaded);
    return ::RegUnLoadKeyA(root, name);
}

TEST(Unit1, EveryProfileIsTakenOneHiveAtATime) {
    const std::string first = "S-1-5-21-1111111111-2222222222-3333333333-1020";
    const std::string second = "S-1-5-21-1111111111-2222222222-3333333333-1021";
    const fixture::OtherProfile firstProfile = fixture::MakeOtherProfile(first, "first");
    const fixture::OtherProfile secondProfile = fixture::MakeOtherProfile(second, "second");
    // One profile has only the shortcut, the other only the Start-menu folder, so each must be
    // reached for its own trace to go.
    fixture::MakeFile(firstProfile.DesktopFolder + "테살로.lnk");
    fixture::MakeFile(secondProfile.ProgramsFolder + "테살로\\테살로.lnk");
    CreateRemovalWindow();

    const u_Define::TAllUserProfiles all(HKEY_LOCAL_MACHINE, u_Define::PROFILE_LIST_KEY, NoteLoadedThenUnload);
    const u_Define::TTraceOutcomes outcomes = frmRemTsal->RunRemoval(all);

    // Two rounds over the profiles, each entry naming a single hive. Had the first stayed loaded
    // while the second was worked on, an entry would hold both names.
    const std::vector<std::vector<std::string>> expected = {
        {"untsal-" + first}, {"untsal-" + second}, {"untsal-" + first}, {"untsal-" + second}};
    EXPECT_EQ(loadedAtEachUnload, expected);
    EXPECT_FALSE(fixture::Exists(firstProfile.DesktopFolder + "테살로.lnk"));
    EXPECT_FALSE(fixture::Exists(secondProfile.ProgramsFolder + "테살로"));
    EXPECT_EQ(u_Define::RemovalEnd(outcomes), u_Define::TRemovalEnd::Complete);
    // Each profile's part of the look while its hive is loaded, then the machine's, last.
    ASSERT_FALSE(outcomes.empty());
    // An outcome that names HKEY_USERS belongs to a profile, so the last one must not.
    EXPECT_EQ(outcomes.back().Trace.find("HKEY_USERS"), std::string::npos) << outcomes.back().Trace;
}

TEST(Unit1, YesShowsTheWindowAndStartsTheRemovalOnceAfterFiftyMilliseconds) {
    CreateRemovalWindow();
    Clock::time_point armed;
    std::vector<Clock::time_point> firings;
    const auto showHandler = frmRemTsal->OnShow;
    frmRemTsal->OnShow = [&](classlib::TObject* sender) {
        showHandler(sender);
        // Taken after the form's own handler has run, so the time measured can fall a little short
        // of the timer's real wait.
        armed = Clock::now();
    };
    const auto timerHandler = frmRemTsal->tmrStart->OnTimer;
    frmRemTsal->tmrStart->OnTimer = [&](classlib::TObject* sender) {
        firings.push_back(Clock::now());
        timerHandler(sender);
    };
    // The answer, the wait and the close come from this thread while Run handles the messages on
    // the test's own. It touches neither armed nor firings, which are read after Run has returned.
    auto user = std::async(std::launch::async, [] {
        const auto seen = fixture::AnswerMessageBox(kConfirmationCaption, IDYES);
        const HWND window = frmRemTsal->Handle();
        const bool visible = fixture::WaitUntil([window] { return ::IsWindowVisible(window) != FALSE; });
        // Half a second of the message loop taking messages, then the user closes the window.
        ::Sleep(500);
        ::PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return seen.pressed && visible;
    });
    Application.Run();

    EXPECT_TRUE(user.get());
    // The size is asserted first because front() of an empty vector is undefined. A timer still
    // running would have fired about ten times in the half second.
    ASSERT_EQ(firings.size(), 1u);
    // Only a lower bound: 40 ms leaves 10 of the 50 for coarse timers and the late stamp, and a
    // busy machine may fire as late as it likes.
    EXPECT_GE(firings.front() - armed, 40ms);
    EXPECT_FALSE(frmRemTsal->tmrStart->Enabled());
    // The removal ran to its end (nothing is installed here) before the close was taken.
    EXPECT_EQ(frmRemTsal->Label1->Caption(), kStatusDone);
    EXPECT_EQ(frmRemTsal->Label1->Font().Color(), classlib::clBlue);
    EXPECT_NE(::GetWindowLongPtrA(frmRemTsal->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
}

} // namespace
