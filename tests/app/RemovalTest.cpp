// The whole removal, end to end: the real untsal.exe, started as users start it, in a prefix where
// the product is installed beside things that must stay, answered as a user answers it.
#include "tests/app/StatusLine.h"
#include "tests/product/Product.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using namespace std::chrono_literals;

using removal_watch::ShowsBlue;
using removal_watch::StatusLine;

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

class RemovalTest : public ::testing::Test {
protected:
    void TearDown() override { removal.Terminate(); }

    // Starts untsal.exe (in folder, when given) and answers its confirmation.
    void StartAndAnswer(int answer, const std::string& folder = "") {
        removal = fixture::Start(fixture::BuiltProgram("untsal.exe"), "", folder);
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
