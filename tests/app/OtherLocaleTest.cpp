// The real untsal.exe on a system whose locale is not Korean: this test program runs under en_US
// (code page 1252), while its own manifest keeps it in code page 949 to plant and check the product
// as on a Korean system. With the code page its manifest asks for, the program removes everything;
// without it, it refuses and removes nothing.
#include "tests/app/StatusLine.h"
#include "tests/product/Product.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using removal_watch::ShowsBlue;
using removal_watch::StatusLine;

namespace {

constexpr char kConfirmationCaption[] = "확인";
const std::vector<std::string> kStatusTexts = {
    "제거 준비중입니다.",
    "테살로를 종료합니다.",
    "단축아이콘과 폴더를 제거합니다.",
    "실행프로그램과 폴더를 제거합니다.",
    "인터넷창을 모두 닫습니다.",
    "레지스트리값을 제거합니다.",
    "ActiveX 컨트롤을 제거합니다.",
    "인증게시자를 제거합니다.",
    "테살로 제거가 정상적으로 완료되었습니다",
};
// The refusal as the reader sees it, written here in UTF-16 on its own.
const std::wstring kRefusalTitle = L"테살로 제거";
const std::wstring kRefusalText = L"테살로를 제거하려면 한국어 코드 페이지(949)가 필요합니다.\r\n"
                                  L"Windows 11에서 실행하거나, 시스템 로캘을 한국어로 바꾼 뒤 다시 실행하십시오.\r\n"
                                  L"아무것도 제거하지 않았습니다.\r\n\r\n"
                                  L"Removing 테살로 needs the Korean code page (949).\r\n"
                                  L"Run it on Windows 11, or set the system locale to Korean and run it again.\r\n"
                                  L"Nothing was removed.";

// The code pages a program without a manifest of its own gets here, "ANSI OEM".
std::string PlainProgramsCodePages() {
    const std::string record = fixture::ScratchFolder() + "codepages.txt";
    fixture::ChildProcess probe = fixture::Start(fixture::BuiltProgram("codepage_probe.exe"), "\"" + record + "\"");
    EXPECT_TRUE(probe.WaitForExit(30s));
    return fixture::ReadText(record);
}

// The setting itself: this program in 949 through its manifest, every other program in 1252.
void ExpectAnotherLocale() {
    ASSERT_EQ(::GetACP(), 949u) << "the test program's manifest did not take";
    ASSERT_EQ(PlainProgramsCodePages(), "1252 437") << "the programs started here do not run under en_US";
}

void ExpectAll(const product::Inventory& inventory, bool present) {
    for (const auto& item : inventory)
        EXPECT_EQ(item.present, present) << item.label;
}

std::wstring WindowTextW(HWND window) {
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

BOOL CALLBACK FirstLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR found) {
    *reinterpret_cast<WORD*>(found) = language;
    return FALSE;
}

// A copy of the program whose manifest no longer asks for a code page: what Windows 10 and older
// make of the real one, since they ignore a locale name there.
std::string CopyWithoutActiveCodePage(const std::string& copy) {
    fixture::CopyFileTo(fixture::BuiltProgram("untsal.exe"), copy);
    std::string manifest;
    WORD language = 0;
    if (const HMODULE module = ::LoadLibraryExA(copy.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE)) {
        if (const HRSRC resource = ::FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST)) {
            manifest.assign(static_cast<const char*>(::LockResource(::LoadResource(module, resource))),
                            ::SizeofResource(module, resource));
            ::EnumResourceLanguagesA(module, RT_MANIFEST, MAKEINTRESOURCEA(1), FirstLanguage,
                                     reinterpret_cast<LONG_PTR>(&language));
        }
        ::FreeLibrary(module);
    }
    const std::size_t start = manifest.find("<activeCodePage");
    const std::string end = "</activeCodePage>";
    const std::size_t stop = manifest.find(end);
    if (start == std::string::npos || stop == std::string::npos) {
        ADD_FAILURE() << "the program's manifest asks for no code page";
        return manifest;
    }
    manifest.erase(start, stop + end.size() - start);
    const HANDLE update = ::BeginUpdateResourceA(copy.c_str(), FALSE);
    EXPECT_NE(update, nullptr);
    EXPECT_TRUE(::UpdateResourceA(update, RT_MANIFEST, MAKEINTRESOURCEA(1), language, manifest.data(),
                                  static_cast<DWORD>(manifest.size())));
    EXPECT_TRUE(::EndUpdateResourceA(update, FALSE));
    return manifest;
}

// With the code page its manifest asks for, the whole removal as on a Korean system: every trace,
// the Korean-named ones included, is gone, every neighbour stays, and the status line shows the texts
// as written, ending in blue.
TEST(OtherLocale, WholeRemovalRunsInCodePage949) {
    ExpectAnotherLocale();
    ASSERT_NO_THROW(product::PlantSurvivors(fixture::ProgramFolder()));
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    ExpectAll(product::Traces(), true);

    fixture::ChildProcess removal = fixture::Start(fixture::BuiltProgram("untsal.exe"));
    StatusLine status(removal.Id());
    ASSERT_TRUE(fixture::AnswerMessageBox(kConfirmationCaption, IDYES, removal.Id()).pressed);
    ASSERT_TRUE(status.WaitFor(kStatusTexts.back(), 120s));

    EXPECT_EQ(status.Texts(), kStatusTexts);
    EXPECT_EQ(fixture::WindowText(status.Label()), kStatusTexts.back());
    EXPECT_TRUE(ShowsBlue(status.Label())) << "the success text is not blue";
    ExpectAll(product::Traces(), false);
    ExpectAll(product::Survivors(), true);
    removal.Terminate();
}

// Where the system does not give the program code page 949, it says so in one box, readable in any
// code page, and ends with an error code; nothing is removed and no window of its own was made.
TEST(OtherLocale, WithoutTheCodePageOfItsManifestTheProgramRefuses) {
    ExpectAnotherLocale();
    const std::string copy = fixture::ScratchFolder() + "untsal.exe";
    const std::string manifest = CopyWithoutActiveCodePage(copy);
    ASSERT_NE(manifest.find("requireAdministrator"), std::string::npos) << "the rest of the manifest was lost";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    fixture::ChildProcess refused = fixture::Start(copy);
    std::vector<HWND> boxes;
    ASSERT_TRUE(fixture::WaitUntil(
        [&] {
            boxes.clear();
            for (HWND window : fixture::TopLevelWindows(refused.Id()))
                if (fixture::ClassNameOf(window) == "#32770" && ::IsWindowVisible(window))
                    boxes.push_back(window);
            return !boxes.empty();
        },
        30s))
        << "no box";
    ::Sleep(300); // a second box, or a window, would have had time to appear
    std::vector<std::string> classes;
    for (HWND window : fixture::TopLevelWindows(refused.Id()))
        if (::IsWindowVisible(window) || fixture::ClassNameOf(window) != "IME")
            classes.push_back(fixture::ClassNameOf(window));
    EXPECT_EQ(classes, std::vector<std::string>{"#32770"}) << "one box and no window of the program's own";
    EXPECT_EQ(::FindWindowA("TfrmRemTsal", nullptr), nullptr);

    const HWND box = boxes.front();
    EXPECT_EQ(WindowTextW(box), kRefusalTitle);
    std::wstring text;
    for (HWND child : fixture::ChildWindows(box, "Static"))
        text += WindowTextW(child);
    EXPECT_EQ(text, kRefusalText);
    EXPECT_NE(::GetDlgItem(box, IDOK), nullptr);
    DWORD_PTR result = 0;
    ASSERT_NE(::SendMessageTimeoutA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result), 0);

    ASSERT_TRUE(refused.WaitForExit(20s));
    EXPECT_NE(refused.ExitCode(), 0u);
    ExpectAll(product::Traces(), true);
}

// Silent, nobody could answer the box: the reason goes to the log and the exit code is the failure a
// deployment system reads. It ends by itself, which a box would not let it do.
TEST(OtherLocale, SilentWithoutTheCodePageEndsWith1603AndSaysWhyInItsLog) {
    ExpectAnotherLocale();
    const std::string copy = fixture::ScratchFolder() + "untsal.exe";
    CopyWithoutActiveCodePage(copy);
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string log = fixture::ScratchFolder() + "refused.log";

    fixture::ChildProcess refused = fixture::Start(copy, "/S /LOG=" + log);
    ASSERT_TRUE(refused.WaitForExit(30s)) << "it waits for something";
    EXPECT_EQ(refused.ExitCode(), 1603u);
    const std::string text = fixture::ReadText(log);
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(text.find("code page (949)"), std::string::npos) << text;
    EXPECT_NE(text.find("exit code: 1603\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("stage: "), std::string::npos) << text;
    ExpectAll(product::Traces(), true);
}

} // namespace
