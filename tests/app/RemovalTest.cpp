// The whole removal, end to end: the real untsal.exe, started as users start it, in a prefix where
// the product is installed beside things that must stay, answered as a user answers it.
#include "tests/product/Product.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

namespace {

constexpr char kTitle[] = "테살로 제거";
constexpr char kConfirmationCaption[] = "확인";
constexpr char kStatusPreparing[] = "제거 준비중입니다.";
const std::vector<std::string> kStageTexts = {
    "테살로를 종료합니다.",      "단축아이콘과 폴더를 제거합니다.", "실행프로그램과 폴더를 제거합니다.",
    "인터넷창을 모두 닫습니다.", "레지스트리값을 제거합니다.",      "ActiveX 컨트롤을 제거합니다.",
    "인증게시자를 제거합니다.",
};
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";
const std::string kTrustKey0 =
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\0";

// Every text the status line of the removal window shows, in order, as it is written. A hook of
// sent messages in a DLL of ours (tests/helpers/status_watch.cpp) runs inside the program and
// records each text the moment it is written: read from outside, a stage that takes a millisecond
// would pass unseen.
class StatusLine {
public:
    explicit StatusLine(DWORD processId) : processId_(processId) {
        ::DeleteFileA(kRecord);
        module_ = ::LoadLibraryA(fixture::BuiltProgram("status_watch.dll").c_str());
        const auto hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(module_, "StatusWatch")));
        hook_ = hook != nullptr ? ::SetWindowsHookExA(WH_CALLWNDPROC, hook, module_, 0) : nullptr;
        EXPECT_NE(hook_, nullptr) << "cannot watch the status line";
    }
    ~StatusLine() {
        if (hook_ != nullptr)
            ::UnhookWindowsHookEx(hook_);
        if (module_ != nullptr)
            ::FreeLibrary(module_);
    }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout) const {
        return fixture::WaitUntil(
            [&] {
                const auto texts = Texts();
                return !texts.empty() && texts.back() == text;
            },
            timeout);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        const std::string record = fixture::ReadText(kRecord);
        for (std::size_t start = 0, end; (end = record.find('\n', start)) != std::string::npos; start = end + 1)
            texts.push_back(record.substr(start, end - start));
        return texts;
    }
    HWND Label() const {
        const HWND window = fixture::FindTopLevel("TfrmRemTsal", kTitle, processId_);
        const auto labels = window != nullptr ? fixture::ChildWindows(window, "Static") : std::vector<HWND>{};
        return labels.empty() ? nullptr : labels.front();
    }

private:
    static constexpr const char* kRecord = "C:\\untsal-test\\status-line.txt";
    DWORD processId_;
    HMODULE module_ = nullptr;
    HHOOK hook_ = nullptr;
};

// The program under test: the one built beside the tests, or the one UNTSAL_PROGRAM names (the tests
// built for 32-bit Windows run the shipped 32-bit program, which is built on its own).
std::string ProgramUnderTest() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_PROGRAM", path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path) : fixture::BuiltProgram("untsal.exe");
}

// Whether text drawn in the window's rectangle has a pixel of pure blue (clBlue), read off the screen.
bool ShowsBlue(HWND window) {
    RECT rect = {};
    ::GetWindowRect(window, &rect);
    const HDC screen = ::GetDC(nullptr);
    bool blue = false;
    for (LONG y = rect.top; y < rect.bottom && !blue; ++y)
        for (LONG x = rect.left; x < rect.right && !blue; ++x) {
            const COLORREF pixel = ::GetPixel(screen, x, y);
            blue = GetBValue(pixel) > 200 && GetRValue(pixel) < 60 && GetGValue(pixel) < 60;
        }
    ::ReleaseDC(nullptr, screen);
    return blue;
}

class RemovalTest : public ::testing::Test {
protected:
    void TearDown() override { removal.Terminate(); }

    // Starts untsal.exe (in folder, when given) and answers its confirmation.
    void StartAndAnswer(int answer, const std::string& folder = "") {
        removal = fixture::Start(ProgramUnderTest(), "", folder);
        status = std::make_unique<StatusLine>(removal.Id());
        ASSERT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, answer, removal.Id()).pressed);
    }

    // Answers Yes and waits for the end of the run.
    void RunRemoval(const std::string& folder = "") {
        StartAndAnswer(IDYES, folder);
        ASSERT_TRUE(status->WaitFor(kStatusDone, 120s)) << "last status: " << Last();
    }

    std::string Last() const {
        const auto texts = status->Texts();
        return texts.empty() ? "" : texts.back();
    }

    static void ExpectAll(const product::Inventory& inventory, bool present) {
        for (const auto& item : inventory)
            EXPECT_EQ(item.present, present) << item.label;
    }

    fixture::ChildProcess removal;
    std::unique_ptr<StatusLine> status;
};

TEST_F(RemovalTest, RemovesEveryTraceAndNothingElse) {
    ASSERT_NO_THROW(product::PlantSurvivors(fixture::ProgramFolder()));
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    ExpectAll(product::Traces(), true);

    RunRemoval();

    std::vector<std::string> expected = {kStatusPreparing};
    expected.insert(expected.end(), kStageTexts.begin(), kStageTexts.end());
    expected.push_back(kStatusDone);
    EXPECT_EQ(status->Texts(), expected);
    EXPECT_TRUE(ShowsBlue(status->Label())) << "the success text is not blue";
    ExpectAll(product::Traces(), false);
    ExpectAll(product::Survivors(), true);
    // Asked once; the control was unregistered (it must be there for regsvr32 to load it) and then
    // deleted, which the traces above show.
    EXPECT_EQ(fixture::RecordedCloses(product::BrowserCloseRecord()).size(), 1u);
    EXPECT_TRUE(removal.Running()) << "the window stays until the user closes it";
}

TEST_F(RemovalTest, NothingInstalledStillRunsEveryStage) {
    RunRemoval();
    std::vector<std::string> expected = {kStatusPreparing};
    expected.insert(expected.end(), kStageTexts.begin(), kStageTexts.end());
    expected.push_back(kStatusDone);
    EXPECT_EQ(status->Texts(), expected);
    EXPECT_TRUE(ShowsBlue(status->Label()));
}

TEST_F(RemovalTest, NoRemovesNothing) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    StartAndAnswer(IDNO);
    EXPECT_TRUE(removal.WaitForExit(20s));
    EXPECT_EQ(removal.ExitCode(), 0u);
    ExpectAll(product::Traces(), true);
}

// A trust-database value that is not text ends the run in stage 7 with the registry error.
TEST_F(RemovalTest, ValueThatIsNotTextStopsTheRunWithTheErrorBox) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    // Listed before the product's value, whichever order the registry enumerates in.
    fixture::SetDword(HKEY_CURRENT_USER, kTrustKey0, "0x0000000000000001", 1);
    ASSERT_EQ(fixture::ValueNames(HKEY_CURRENT_USER, kTrustKey0).front(), "0x0000000000000001");

    StartAndAnswer(IDYES);
    auto error =
        std::async(std::launch::async, [&] { return fixture::AnswerMessageBox(kTitle, IDOK, removal.Id(), 120s); });
    ASSERT_TRUE(status->WaitFor(kStageTexts.back(), 120s));
    const fixture::MessageBoxSeen box = error.get();
    ASSERT_TRUE(box.pressed) << "no error box";
    EXPECT_EQ(box.text, "Invalid data type for '0x0000000000000001'");
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});

    status->WaitFor(kStatusDone, 2s);
    EXPECT_EQ(Last(), kStageTexts.back()) << "the status line keeps the failing stage's text";
    EXPECT_FALSE(ShowsBlue(status->Label()));
    EXPECT_TRUE(fixture::ValueExists(HKEY_CURRENT_USER, kTrustKey0, "0x5a3c1e2b7d9f4c60")) << "the match stays";
    EXPECT_TRUE(removal.Running()) << "the window stays";
}

TEST_F(RemovalTest, FileInUseKeepsTheInstallFolderAndTheRunEnds) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string held = "C:\\Program Files\\tsal\\data\\skins\\blue\\skin.bmp";
    const platform::FileHandle file = fixture::HoldOpen(held);

    RunRemoval();

    EXPECT_TRUE(fixture::Exists(held));
    EXPECT_EQ(fixture::ListFolder("C:\\Program Files\\tsal"), std::vector<std::string>{"data"});
    EXPECT_FALSE(fixture::Exists("C:\\Program Files\\tsal\\tesalo.exe"));
}

// When a folder does not resolve, its step is left out: nothing of that name in the current folder
// of the program is touched.
TEST_F(RemovalTest, FoldersThatDoNotResolveLeaveTheCurrentFolderAlone) {
    const std::string here = fixture::ScratchFolder();
    fixture::MakeFile(here + "테살로.lnk", "not ours");
    fixture::MakeFile(here + "테살로\\keep.txt", "not ours");
    fixture::MakeFile(here + "tsal\\keep.txt", "not ours");
    const std::string shellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    fixture::SetString(HKEY_CURRENT_USER, shellFolders, "Desktop", "C:\\gone\\Desktop", REG_EXPAND_SZ);
    fixture::SetString(HKEY_CURRENT_USER, shellFolders, "Programs", "C:\\gone\\Programs", REG_EXPAND_SZ);
    ASSERT_TRUE(::MoveFileA("C:\\Program Files", "C:\\Program Files.away"));

    RunRemoval(here);

    EXPECT_TRUE(fixture::Exists(here + "테살로.lnk"));
    EXPECT_TRUE(fixture::Exists(here + "테살로\\keep.txt"));
    EXPECT_TRUE(fixture::Exists(here + "tsal\\keep.txt"));
}

TEST_F(RemovalTest, FolderNamedLikeTheShortcutStays) {
    char desktop[MAX_PATH + 1] = {};
    ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
    const std::string folder = std::string(desktop) + "\\테살로.lnk";
    fixture::MakeFile(folder + "\\inside.txt");

    RunRemoval();

    EXPECT_TRUE(fixture::Exists(folder + "\\inside.txt"));
}

} // namespace
