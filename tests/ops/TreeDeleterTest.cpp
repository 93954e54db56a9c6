#include "ops/Files.h"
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

// ---------------------------------------------------------------------------------------------------
// Links and deletions only Windows makes. Wine has no junctions or symbolic links that Windows code can
// make, and no deletion with POSIX semantics: under Wine these report themselves skipped. On Windows
// they plant in the product's own places (its install folder, its Start-menu folder) only where
// nothing is there yet, keep everything else in a folder of their own under %TEMP%, and take away all
// they made, links removed as links.
// ---------------------------------------------------------------------------------------------------

#include <shlobj.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>

namespace {

std::wstring ShellFolder(int csidl) {
    wchar_t path[MAX_PATH + 1] = {};
    return SUCCEEDED(::SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : L"";
}

DWORD AttributesOf(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str());
}

bool IsThere(const std::wstring& path) {
    return AttributesOf(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsLink(const std::wstring& path) {
    const DWORD attributes = AttributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void MakeFolders(const std::wstring& path) {
    for (std::size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1))
        ::CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    ::CreateDirectoryW(path.c_str(), nullptr);
    ASSERT_TRUE(IsThere(path)) << "cannot make a folder, error " << ::GetLastError();
}

void MakeFileIn(const std::wstring& path, DWORD attributes = 0) {
    MakeFolders(path.substr(0, path.find_last_of(L'\\')));
    {
        const platform::FileHandle file(
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file) << "cannot make a file, error " << ::GetLastError();
        DWORD written = 0;
        ::WriteFile(file.get(), "x", 1, &written, nullptr);
    }
    if (attributes != 0) {
        ASSERT_TRUE(::SetFileAttributesW(path.c_str(), attributes));
    }
}

// Every file below folder, relative to it, sorted; a link is listed, never entered.
std::vector<std::wstring> Below(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW data;
    const platform::FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!search)
        return found;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
            const auto inner = Below(folder + L"\\" + name, prefix + name + L"\\");
            found.insert(found.end(), inner.begin(), inner.end());
        } else {
            found.push_back(prefix + name + (link ? L" (link)" : L""));
        }
    } while (::FindNextFileW(search.get(), &data));
    std::sort(found.begin(), found.end());
    return found;
}

// Takes away a tree this test made: a link is removed as itself (on Windows RemoveDirectoryW and
// DeleteFileW act on the link, never on what it leads to), and nothing behind one is entered.
void RemoveTree(const std::wstring& path) {
    const DWORD attributes = AttributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
        ::SetFileAttributesW(path.c_str(), attributes & FILE_ATTRIBUTE_DIRECTORY);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        ::DeleteFileW(path.c_str());
        return;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW data;
        const platform::FindHandle search(::FindFirstFileW((path + L"\\*").c_str(), &data));
        if (search) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..")
                    RemoveTree(path + L"\\" + name);
            } while (::FindNextFileW(search.get(), &data));
        }
    }
    ::RemoveDirectoryW(path.c_str());
}

// A folder of this test's own under %TEMP%, taken away when the test ends.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH, temp);
        // The long form: a junction's target is written out whole, without 8.3 names.
        ::GetLongPathNameW(temp, temp, MAX_PATH);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        path_ = std::wstring(temp) + L"untsal-test\\" + fixture::Widen(name);
        RemoveTree(path_);
        MakeFolders(path_);
    }
    ~TempFolder() { RemoveTree(path_); }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
};

// A product place this test plants: refused when something is there already (not ours to touch),
// taken away when the test ends.
class PlantedPlace {
public:
    explicit PlantedPlace(std::wstring path) : path_(std::move(path)) {
        EXPECT_FALSE(IsThere(path_)) << "something is already at a place of the product; this test touches "
                                        "only what it plants: run the tests on a throw-away Windows";
        ours_ = !IsThere(path_);
    }
    ~PlantedPlace() {
        if (ours_)
            RemoveTree(path_);
    }
    bool Ours() const { return ours_; }
    const std::wstring& Path() const { return path_; }

private:
    std::wstring path_;
    bool ours_ = false;
};

enum class LinkKind { Junction, SymbolicLink };

// The buffer of a mount point (junction), as Microsoft documents REPARSE_DATA_BUFFER for
// IO_REPARSE_TAG_MOUNT_POINT: the target in its NT form ("\??\C:\...") and in its printable form,
// each ended by a NUL.
struct MountPointBuffer {
    DWORD ReparseTag;
    WORD ReparseDataLength;
    WORD Reserved;
    WORD SubstituteNameOffset;
    WORD SubstituteNameLength;
    WORD PrintNameOffset;
    WORD PrintNameLength;
    wchar_t PathBuffer[1024];
};

// Makes link (which must not exist) lead to the folder target (a full path). A junction is set on an
// empty folder with FSCTL_SET_REPARSE_POINT; a symbolic link to a folder is made by
// CreateSymbolicLinkW, which an administrator may do.
void MakeFolderLink(const std::wstring& link, const std::wstring& target, LinkKind kind) {
    if (kind == LinkKind::SymbolicLink) {
        ASSERT_TRUE(::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
            << "cannot make a symbolic link, error " << ::GetLastError();
    } else {
        ASSERT_TRUE(::CreateDirectoryW(link.c_str(), nullptr)) << "error " << ::GetLastError();
        const std::wstring substitute = L"\\??\\" + target;
        MountPointBuffer buffer = {};
        const auto bytes = [](const std::wstring& text) { return static_cast<WORD>(text.size() * sizeof(wchar_t)); };
        buffer.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
        buffer.SubstituteNameOffset = 0;
        buffer.SubstituteNameLength = bytes(substitute);
        buffer.PrintNameOffset = static_cast<WORD>(bytes(substitute) + sizeof(wchar_t));
        buffer.PrintNameLength = bytes(target);
        ASSERT_LT(substitute.size() + target.size() + 2, std::size(buffer.PathBuffer));
        std::copy(substitute.begin(), substitute.end(), buffer.PathBuffer);
        std::copy(target.begin(), target.end(), buffer.PathBuffer + substitute.size() + 1);
        constexpr WORD kNameFields = 4 * sizeof(WORD);
        buffer.ReparseDataLength =
            static_cast<WORD>(kNameFields + buffer.PrintNameOffset + buffer.PrintNameLength + sizeof(wchar_t));
        const DWORD size = offsetof(MountPointBuffer, SubstituteNameOffset) + buffer.ReparseDataLength;
        const platform::FileHandle folder(::CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                        nullptr));
        ASSERT_TRUE(folder) << "cannot open the junction's folder, error " << ::GetLastError();
        DWORD returned = 0;
        ASSERT_TRUE(
            ::DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, &buffer, size, nullptr, 0, &returned, nullptr))
            << "cannot make a junction, error " << ::GetLastError();
    }
    ASSERT_TRUE(IsLink(link)) << "no link made";
}

// Someone's folder the links lead to: what must stay whole.
const std::vector<std::wstring> kTheirs = {L"inner\\deep.txt", L"sentinel.txt"};

void MakeTheirs(const std::wstring& folder) {
    for (const std::wstring& file : kTheirs)
        MakeFileIn(folder + L"\\" + file);
}

struct LinkPlace {
    const char* name;
    int csidl;            // the shell folder the product's folder lies in
    const wchar_t* below; // the product's folder there
    LinkKind kind;
};

class WindowsLinks : public ::testing::TestWithParam<LinkPlace> {};

// A link inside the product's folder, and one a level down, each leading to someone's folder: emptying
// the product's folder removes both as links and leaves their target whole. Then the product's folder
// itself as a link: emptying it touches nothing behind it, and removing it removes the link alone.
TEST_P(WindowsLinks, RemovedAsLinksWithNothingBehindThemTouched) {
    SKIP_WHERE_WINE_LACKS("junctions and symbolic links that Windows code can make");
    const LinkPlace& c = GetParam();
    const std::wstring root = ShellFolder(c.csidl);
    ASSERT_FALSE(root.empty());
    const PlantedPlace product(root + L"\\" + c.below);
    ASSERT_TRUE(product.Ours());
    const TempFolder temp;
    const std::wstring theirs = temp.Path() + L"\\theirs";
    MakeTheirs(theirs);

    MakeFileIn(product.Path() + L"\\plain.txt");
    MakeFileIn(product.Path() + L"\\sub\\file.txt", FILE_ATTRIBUTE_READONLY);
    MakeFolderLink(product.Path() + L"\\link", theirs, c.kind);
    MakeFolderLink(product.Path() + L"\\sub\\link", theirs, c.kind);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(Below(product.Path()),
              (std::vector<std::wstring>{L"link (link)", L"plain.txt", L"sub\\file.txt", L"sub\\link (link)"}));

    DeleteFolderFiles({root, product.Path()}, u_Define::TLeftovers::Stay);

    EXPECT_TRUE(IsThere(product.Path()));
    EXPECT_EQ(Below(product.Path()), std::vector<std::wstring>{});
    EXPECT_FALSE(IsThere(product.Path() + L"\\sub")) << "a folder emptied of its link stays";
    EXPECT_EQ(Below(theirs), kTheirs);

    // The product's folder itself a link to someone's folder.
    ASSERT_TRUE(::RemoveDirectoryW(product.Path().c_str())) << ::GetLastError();
    MakeFolderLink(product.Path(), theirs, c.kind);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const wchar_t* ending : {L"", L"\\"}) {
        DeleteFolderFiles({root, product.Path() + ending}, u_Define::TLeftovers::Stay);
        EXPECT_EQ(Below(theirs), kTheirs) << "emptied through the link";
    }
    EXPECT_TRUE(u_Define::RemoveFolderOrQueue({root, product.Path()}, u_Define::TLeftovers::Stay));
    EXPECT_FALSE(IsThere(product.Path())) << "the link stays";
    EXPECT_EQ(Below(theirs), kTheirs);
}

INSTANTIATE_TEST_SUITE_P(
    ProductPlaces, WindowsLinks,
    ::testing::Values(LinkPlace{"InstallFolderJunction", CSIDL_PROGRAM_FILES, L"tsal", LinkKind::Junction},
                      LinkPlace{"InstallFolderSymbolicLink", CSIDL_PROGRAM_FILES, L"tsal", LinkKind::SymbolicLink},
                      LinkPlace{"StartMenuFolderJunction", CSIDL_PROGRAMS, L"\xD14C\xC0B4\xB85C", LinkKind::Junction},
                      LinkPlace{"StartMenuFolderSymbolicLink", CSIDL_PROGRAMS, L"\xD14C\xC0B4\xB85C",
                                LinkKind::SymbolicLink}),
    [](const auto& param) { return std::string(param.param.name); });

// The walk pumps the window's messages at its entries: a message that re-posts itself until the walk
// has begun to delete in c (one of its files gone), then puts c\sub aside and makes a junction to
// someone's folder in its place.
std::function<void()> onWalkMessage;

LRESULT CALLBACK WalkMessageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && onWalkMessage)
        onWalkMessage();
    return ::DefWindowProcW(window, message, wParam, lParam);
}

// A folder swapped for a junction while the walk empties the tree: nothing behind the junction is
// reached, the folder put aside keeps what the walk had not deleted yet, and what stays in the tree is
// at most the junction itself, never a folder made anew.
TEST(WindowsLinksMidWalk, AFolderSwappedForAJunctionKeepsWhatIsBehindIt) {
    SKIP_WHERE_WINE_LACKS("junctions that Windows code can make");
    const TempFolder temp;
    const std::wstring tree = temp.Path() + L"\\root";
    const std::wstring c = tree + L"\\a\\b\\c";
    const std::wstring sub = c + L"\\sub";
    const std::wstring theirs = temp.Path() + L"\\theirs";
    const std::wstring aside = temp.Path() + L"\\aside";
    MakeTheirs(theirs);
    for (const wchar_t* file : {L"\\one.txt", L"\\sub\\two.txt", L"\\sub\\deeper\\three.txt"})
        MakeFileIn(c + file);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WalkMessageProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"UntsalSwapAtTheWalk";
    ASSERT_NE(::RegisterClassW(&windowClass), 0);
    const HWND window = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    bool swapped = false;
    int refused = 0; // moves Windows refused: the walk held the folder, or something in it, open
    onWalkMessage = [&] {
        if (swapped)
            return;
        const bool begun =
            !IsThere(c + L"\\one.txt") || !IsThere(sub + L"\\two.txt") || !IsThere(sub + L"\\deeper\\three.txt");
        if (begun && IsThere(sub) && !IsLink(sub)) {
            if (::MoveFileW(sub.c_str(), aside.c_str())) {
                swapped = true;
                MakeFolderLink(sub, theirs, LinkKind::Junction);
                return;
            }
            ++refused;
        }
        ::PostMessageW(window, WM_APP, 0, 0);
    };
    ::PostMessageW(window, WM_APP, 0, 0);

    DeleteFolderFiles({temp.Path(), tree}, u_Define::TLeftovers::Stay);
    onWalkMessage = nullptr;
    ::DestroyWindow(window);
    ::UnregisterClassW(windowClass.lpszClassName, windowClass.hInstance);

    EXPECT_EQ(Below(theirs), kTheirs) << "the walk reached behind the junction";
    if (!swapped && refused > 0)
        GTEST_SKIP() << "the walk held c\\sub open at each of its entries (" << refused
                     << " moves refused): no swap could be made";
    ASSERT_TRUE(swapped) << "the walk never came to c";
    EXPECT_TRUE(IsThere(aside));
    const std::vector<std::wstring> left = Below(tree);
    for (const std::wstring& entry : left)
        EXPECT_EQ(entry, L"a\\b\\c\\sub (link)") << "left in the tree";
}

// A read-only, hidden file of the tree with a second name outside it: the name in the tree goes
// (deletion with POSIX semantics that ignores read-only, Windows 10 1809 and later), and the other
// name keeps its attributes, which both names share and which a deletion that first clears them
// would have changed.
TEST(WindowsPosixDeletion, AReadOnlyFileWithASecondNameGoesAndTheOtherNameKeepsItsAttributes) {
    SKIP_WHERE_WINE_LACKS("deletion with POSIX semantics (FileDispositionInfoEx)");
    const TempFolder temp;
    const std::wstring tree = temp.Path() + L"\\root";
    const std::wstring inTree = tree + L"\\sub\\read-only.txt";
    const std::wstring other = temp.Path() + L"\\other name.txt";
    constexpr DWORD kKept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN;
    MakeFileIn(inTree, kKept);
    MakeFileIn(tree + L"\\plain.txt");
    ASSERT_TRUE(::CreateHardLinkW(other.c_str(), inTree.c_str(), nullptr)) << ::GetLastError();

    DeleteFolderFiles({temp.Path(), tree}, u_Define::TLeftovers::Stay);

    EXPECT_FALSE(IsThere(inTree)) << "the read-only name in the tree stays";
    EXPECT_EQ(Below(tree), std::vector<std::wstring>{});
    const DWORD attributes = AttributesOf(other);
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << "the other name is gone";
    EXPECT_EQ(attributes & kKept, kKept);
    BY_HANDLE_FILE_INFORMATION info = {};
    const platform::FileHandle file(
        ::CreateFileW(other.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(file && ::GetFileInformationByHandle(file.get(), &info));
    EXPECT_EQ(info.nNumberOfLinks, 1u) << "the name in the tree is still counted";
}

} // namespace
