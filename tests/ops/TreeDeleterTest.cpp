#include "ops/u_Define.h"
#include "platform/FileWalk.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using u_Define::DeleteFolderFiles;
using u_Define::TPlace;

namespace {

// path (code page 949) reached from root.
TPlace Place(const std::string& root, const std::string& path) {
    return {fixture::Widen(root), fixture::Widen(path)};
}

constexpr DWORD kReadOnly = FILE_ATTRIBUTE_READONLY;
constexpr DWORD kHidden = FILE_ATTRIBUTE_HIDDEN;
constexpr DWORD kSystem = FILE_ATTRIBUTE_SYSTEM;

class DeleteFolderFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fixture::ScratchFolder();
        root = dir + "root";
    }

    void MakeAttributedFolder(const std::string& path, DWORD attributes) {
        fixture::MakeFolder(path);
        fixture::SetAttributes(path, FILE_ATTRIBUTE_DIRECTORY | attributes);
    }

    std::string dir;
    std::string root; // the folder handed to the routine, without a trailing backslash
};

class DeleteFolderFilesTree : public DeleteFolderFilesTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeleteFolderFilesTree, EmptiesEveryLevelWhateverTheAttributes) {
    fixture::MakeFile(root + "\\plain.txt");
    fixture::MakeFile(root + "\\.x");
    fixture::MakeFile(root + "\\readonly.txt", "x", kReadOnly);
    fixture::MakeFile(root + "\\hidden.txt", "x", kHidden);
    fixture::MakeFile(root + "\\system.txt", "x", kSystem);
    fixture::MakeFile(root + "\\all three.txt", "x", kReadOnly | kHidden | kSystem);
    fixture::MakeFolder(root + "\\empty");
    fixture::MakeFile(root + "\\.config\\settings");
    fixture::MakeFile(root + "\\테살로\\바로 가기.lnk");
    fixture::MakeFile(root + "\\a\\b\\c\\d\\e\\deep.txt", "x", kReadOnly | kHidden);
    fixture::MakeFolder(root + "\\a\\b\\empty");
    fixture::MakeFile(root + "\\a\\b\\mid.txt", "x", kSystem);
    MakeAttributedFolder(root + "\\a\\b\\c", kReadOnly);
    MakeAttributedFolder(root + "\\a", kHidden | kSystem);
    fixture::MakeFile(root + "\\locked\\inner.txt", "x", kReadOnly);
    MakeAttributedFolder(root + "\\locked", kReadOnly | kHidden | kSystem);
    fixture::MakeFile(dir + "beside root.txt");

    DeleteFolderFiles(Place(dir, root + GetParam()));

    EXPECT_TRUE(fixture::IsFolder(root));
    EXPECT_EQ(fixture::ListFolder(root), std::vector<std::string>{});
    EXPECT_TRUE(fixture::Exists(dir + "beside root.txt"));
}

INSTANTIATE_TEST_SUITE_P(Endings, DeleteFolderFilesTree, ::testing::Values("", "\\"),
                         [](const auto& param) { return std::string(param.param[0] ? "TrailingBackslash" : "Bare"); });

// A path without a drive, and a drive root, empty nothing. The working folder is C:\, so the
// relative path names the very folder (as the network form would on a real network).
struct Refused {
    const char* label;
    std::string (*path)(const std::string& root);
};

class DeleteFolderFilesRefuses : public DeleteFolderFilesTest, public ::testing::WithParamInterface<Refused> {};

TEST_P(DeleteFolderFilesRefuses, DeletesNothing) {
    char current[MAX_PATH + 1] = {};
    ::GetCurrentDirectoryA(MAX_PATH, current);
    ASSERT_STREQ(current, "C:\\");
    fixture::MakeFile(root + "\\file.txt");
    fixture::MakeFile(root + "\\sub\\file.txt");
    fixture::MakeFile("C:\\untsal-root-file.txt");

    DeleteFolderFiles(Place(dir, GetParam().path(root)));
    DeleteFolderFiles(Place("C:\\", GetParam().path(root)));

    EXPECT_TRUE(fixture::Exists(root + "\\file.txt"));
    EXPECT_TRUE(fixture::Exists(root + "\\sub\\file.txt"));
    EXPECT_TRUE(fixture::Exists("C:\\untsal-root-file.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DeleteFolderFilesRefuses,
    ::testing::Values(Refused{"Relative", [](const std::string& root) { return root.substr(3); }},
                      Refused{"Network",
                              [](const std::string& root) { return "\\\\localhost\\C$\\" + root.substr(3); }},
                      Refused{"Drive", [](const std::string&) { return std::string("C:"); }},
                      Refused{"DriveRoot", [](const std::string&) { return std::string("C:\\"); }},
                      Refused{"Missing", [](const std::string& root) { return root + "\\missing"; }},
                      Refused{"Empty", [](const std::string&) { return std::string(); }}),
    [](const auto& param) { return std::string(param.param.label); });

// Held open without delete sharing, as by a running program: that file stays, and so do the folders
// above it. Everything beside it, before and after it in the listing, goes.
TEST_F(DeleteFolderFilesTest, PassesOverAFileInUse) {
    fixture::MakeFile(root + "\\a\\b\\a first.txt");
    fixture::MakeFile(root + "\\a\\b\\in use.txt");
    fixture::MakeFile(root + "\\a\\b\\z last.txt");
    fixture::MakeFile(root + "\\a\\beside.txt");
    fixture::MakeFile(root + "\\a\\sibling\\file.txt");
    fixture::MakeFile(root + "\\top.txt");
    fixture::MakeFile(root + "\\z\\file.txt");
    const platform::FileHandle inUse = fixture::HoldOpen(root + "\\a\\b\\in use.txt");

    DeleteFolderFiles(Place(dir, root));

    EXPECT_EQ(fixture::ListFolder(root), std::vector<std::string>{"a"});
    EXPECT_EQ(fixture::ListFolder(root + "\\a"), std::vector<std::string>{"b"});
    EXPECT_EQ(fixture::ListFolder(root + "\\a\\b"), std::vector<std::string>{"in use.txt"});
}

// A chain of folders with a file at the bottom that cannot go, as anyone who may write in the folder
// can build one: every entry is handled a fixed number of times whatever stays, so the walker's opens
// grow with the chain, not with its square or 2 to its length. Opens are counted, never timed.
TEST_F(DeleteFolderFilesTest, AFileHeldAtTheBottomOfAChainCostsOpensInProportion) {
    constexpr int kLevels = 20;
    std::string bottom = root;
    for (int level = 0; level < kLevels; ++level)
        bottom += "\\d";
    fixture::MakeFile(bottom + "\\held.txt");
    fixture::MakeFile(root + "\\d\\beside.txt");
    const platform::FileHandle inUse = fixture::HoldOpen(bottom + "\\held.txt");

    const std::uint64_t before = platform::WalkerOpens();
    DeleteFolderFiles(Place(dir, root));
    const std::uint64_t opens = platform::WalkerOpens() - before;

    // The starting folder reached from its root, then each folder and each file opened once or twice.
    EXPECT_LE(opens, 2u * (kLevels + 2) + 4) << "opens for a chain of " << kLevels;
    EXPECT_TRUE(fixture::Exists(bottom + "\\held.txt"));
    EXPECT_FALSE(fixture::Exists(root + "\\d\\beside.txt"));
}

// C:\untsal-links is planted in the master prefix (tools/make-prefix.sh): tree\link and
// tree\sub\link are folder links to target, which lies outside tree. A link inside is removed only
// through a handle that shows it is one: Wine opens what every link leads to, so the links (and sub
// above one) stay here; on Windows the links go.
TEST(DeleteFolderFilesLinks, NeverEntersAFolderLink) {
    const std::string links = "C:\\untsal-links\\";
    for (const char* link : {"tree\\link", "tree\\sub\\link"})
        ASSERT_EQ(fixture::Attributes(links + link) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
                  static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            << link << " is not a folder link in this prefix";
    ASSERT_EQ(fixture::ListFolder(links + "tree\\link"), (std::vector<std::string>{"inner", "sentinel.txt"}));

    DeleteFolderFiles(Place(links, links + "tree"));

    EXPECT_EQ(fixture::ListFolder(links + "target"), (std::vector<std::string>{"inner", "sentinel.txt"}));
    EXPECT_EQ(fixture::ListFolder(links + "target\\inner"), std::vector<std::string>{"deep.txt"});
    EXPECT_FALSE(fixture::Exists(links + "tree\\plain.txt"));
    EXPECT_FALSE(fixture::Exists(links + "tree\\sub\\file.txt"));
}

// Handed a folder that is itself a link, with or without a trailing backslash: the target stays whole.
TEST(DeleteFolderFilesLinks, NeverEmptiesAFolderThatIsItselfALink) {
    const std::string links = "C:\\untsal-links\\";
    for (const char* ending : {"", "\\"}) {
        SCOPED_TRACE(std::string("ending \"") + ending + "\"");
        DeleteFolderFiles(Place(links, links + "tree\\link" + ending));
        EXPECT_EQ(fixture::ListFolder(links + "target"), (std::vector<std::string>{"inner", "sentinel.txt"}));
        EXPECT_EQ(fixture::ListFolder(links + "target\\inner"), std::vector<std::string>{"deep.txt"});
    }
    EXPECT_TRUE(fixture::Exists(links + "tree\\plain.txt")) << "nothing beside the link is touched";
}

// The window stays responsive during a long deletion: a message posted before the call is handled
// at the first entry, while the tree is still whole.
std::size_t entriesWhenHandled = 0;
bool handled = false;
std::string observedFolder;

LRESULT CALLBACK ObservingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) {
        handled = true;
        entriesWhenHandled = fixture::ListFolder(observedFolder).size();
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(DeleteFolderFilesTest, HandlesWindowMessagesDuringTheWalk) {
    fixture::MakeFile(root + "\\one.txt");
    fixture::MakeFile(root + "\\two\\three.txt");
    observedFolder = root;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = ObservingProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "UntsalObserver";
    ASSERT_NE(::RegisterClassA(&windowClass), 0);
    const HWND window = ::CreateWindowExA(0, "UntsalObserver", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    ::PostMessageA(window, WM_APP, 0, 0);

    DeleteFolderFiles(Place(dir, root));

    EXPECT_TRUE(handled);
    EXPECT_EQ(entriesWhenHandled, 2u);
    EXPECT_TRUE(fixture::ListFolder(root).empty());
    ::DestroyWindow(window);
}

} // namespace
