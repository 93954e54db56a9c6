// The walker by handle against links and swaps made the way Wine shows them: Unix symbolic links (a
// folder link lists as a folder and a reparse point; every open reaches what a link leads to).
#include "platform/FileWalk.h"
#include "platform/PathText.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

using namespace platform;

namespace {

std::wstring Wide(const std::string& text) {
    return fixture::Widen(text);
}

DWORD AttributesW(const std::wstring& path) {
    return ::GetFileAttributesW(path.c_str());
}

bool ExistsW(const std::wstring& path) {
    return AttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

void MakeFolderW(const std::wstring& path) {
    for (std::size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1))
        ::CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    ::CreateDirectoryW(path.c_str(), nullptr);
}

void MakeFileW(const std::wstring& path, DWORD attributes = 0) {
    MakeFolderW(path.substr(0, path.find_last_of(L'\\')));
    const FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create a file, error " << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(file.get(), "x", 1, &written, nullptr);
    if (attributes != 0)
        ::SetFileAttributesW(path.c_str(), attributes);
}

// Every file below folder, relative to it, sorted. Listing a folder link lists what it leads to: only
// real folders are handed in.
std::vector<std::wstring> FilesBelowW(const std::wstring& folder, const std::wstring& prefix = L"") {
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW data;
    const FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &data));
    if (!search)
        return files;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            const auto inner = FilesBelowW(folder + L"\\" + name, prefix + name + L"\\");
            files.insert(files.end(), inner.begin(), inner.end());
        } else {
            files.push_back(prefix + name);
        }
    } while (::FindNextFileW(search.get(), &data));
    std::sort(files.begin(), files.end());
    return files;
}

// When the folder c\sub is swapped, as the walk reads listings: between listing it and opening it (once
// c's listing is read), between listing it and deleting its files (once its own listing is read), and
// while the walk is in the folder below it (once sub\deeper's listing is read).
enum class Swap { Never, BeforeEntering, WhileEmptying, WhileBelowIt };
// What c\sub is swapped for: a link to elsewhere, or outsider, a real folder from outside the tree.
enum class SwapFor { Link, AnotherFolder };

// What the walk reported as left: the entry's path, and why.
using Left = std::map<std::wstring, WalkStep>;

struct WalkCase {
    const char* name;
    const wchar_t* start; // the folder emptied, below root
    // Turns the common tree into the case's; scratch is the test's folder, with a backslash. What it
    // returns is held open while the walk runs.
    std::function<FileHandle(const std::wstring& scratch)> arrange;
    Swap swap;
    WalkResult reach; // how the walk to start ends
    // Below scratch: what must still be there afterwards, and what must be gone.
    std::vector<std::wstring> kept;
    std::vector<std::wstring> gone;
    // Below scratch: an entry the walk must report as left, and with which results (any of them).
    const wchar_t* left;
    std::vector<WalkResult> leftAs;
    // What else the case must show.
    std::function<void(const std::wstring& scratch, const Left& left)> check;
    SwapFor swapFor = SwapFor::Link;
};

// The common tree: root\a\b\c with files and a sub-folder, and elsewhere, which the links lead to.
// Nothing in elsewhere shares a name with what lies in c\sub: Wine deletes by the name a file was
// opened by, so a walk that went on in a folder swapped for a link would otherwise reach elsewhere.
void MakeTree(const std::wstring& scratch) {
    for (const wchar_t* file : {L"root\\a\\b\\c\\one.txt", L"root\\a\\b\\c\\sub\\two.txt",
                                L"root\\a\\b\\c\\sub\\deeper\\three.txt", L"root\\a\\beside.txt"})
        MakeFileW(scratch + file);
    for (const wchar_t* file : {L"elsewhere\\kept.txt", L"elsewhere\\b\\c\\kept.txt", L"elsewhere\\c\\kept.txt",
                                L"elsewhere\\inner\\kept.txt", L"outsider\\kept.txt"})
        MakeFileW(scratch + file);
}

const std::vector<std::wstring> kElsewhere = {L"b\\c\\kept.txt", L"c\\kept.txt", L"inner\\kept.txt", L"kept.txt"};
const std::vector<std::wstring> kTreeFiles = {L"root\\a\\b\\c\\one.txt", L"root\\a\\b\\c\\sub\\two.txt",
                                              L"root\\a\\b\\c\\sub\\deeper\\three.txt"};

std::string Ansi(const std::wstring& path) {
    char text[MAX_PATH * 2] = {};
    ::WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// A folder of the tree put aside, out of the tree (scratch\aside\<its name>), and a link to elsewhere
// made in its place; up leads from the link's folder to scratch.
void SwapForLink(const std::wstring& scratch, const std::wstring& folder, const std::string& up) {
    MakeFolderW(scratch + L"aside");
    const std::wstring aside = scratch + L"aside\\" + folder.substr(folder.find_last_of(L'\\') + 1);
    ASSERT_TRUE(::MoveFileW((scratch + folder).c_str(), aside.c_str()));
    fixture::MakeLink(Ansi(scratch + folder), up + "elsewhere");
}

// The same folder put aside, and outsider, a real folder of the same kind from outside the tree, moved
// into its place: no link anywhere, the same path, another file ID.
void SwapForAnotherFolder(const std::wstring& scratch, const std::wstring& folder) {
    MakeFolderW(scratch + L"aside");
    const std::wstring aside = scratch + L"aside\\" + folder.substr(folder.find_last_of(L'\\') + 1);
    ASSERT_TRUE(::MoveFileW((scratch + folder).c_str(), aside.c_str()));
    ASSERT_TRUE(::MoveFileW((scratch + L"outsider").c_str(), (scratch + folder).c_str()));
}

// Only the file ID listed tells the folder swapped in from the one listed: the walk never goes into it.
void OutsiderKeepsItsFile(const std::wstring& scratch, const Left&) {
    EXPECT_TRUE(ExistsW(scratch + L"root\\a\\b\\c\\sub\\kept.txt")) << "the walk went into the folder swapped in";
}

std::function<FileHandle(const std::wstring&)> LinkInPlaceOf(const wchar_t* folder, const char* up) {
    return [folder, up](const std::wstring& scratch) {
        SwapForLink(scratch, folder, up);
        return FileHandle();
    };
}

FileHandle LinkInside(const std::wstring& scratch) {
    fixture::MakeLink(Ansi(scratch + L"root\\a\\b\\c\\link"), "../../../../elsewhere");
    return {};
}

// A link to a file shows under Wine as the file itself: only the name the system gives the handle (the
// target's) tells it from the listed entry.
FileHandle FileLinkInside(const std::wstring& scratch) {
    fixture::MakeLink(Ansi(scratch + L"root\\a\\b\\c\\file link.txt"), "../../../../elsewhere/kept.txt");
    return {};
}

FileHandle HeldFile(const std::wstring& scratch) {
    const std::wstring held = scratch + L"root\\a\\b\\c\\sub\\held.txt";
    MakeFileW(held);
    FileHandle file(::CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file);
    return file;
}

void HeldFileLeftWithItsError(const std::wstring& scratch, const Left& left) {
    const auto held = left.find(scratch + L"root\\a\\b\\c\\sub\\held.txt");
    ASSERT_NE(held, left.end());
    EXPECT_EQ(held->second.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const auto above = left.find(scratch + L"root\\a\\b\\c\\sub");
    ASSERT_NE(above, left.end()) << "the folder above it was not reported";
    EXPECT_EQ(above->second.error, static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

// A folder held open without delete sharing (as a program's current folder or a shell window holds one).
FileHandle HeldFolder(const std::wstring& scratch) {
    FileHandle folder(::CreateFileW((scratch + L"root\\a\\b\\c\\sub\\deeper").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    EXPECT_TRUE(folder);
    return folder;
}

void HeldFolderLeftWithItsError(const std::wstring& scratch, const Left& left) {
    const auto held = left.find(scratch + L"root\\a\\b\\c\\sub\\deeper");
    ASSERT_NE(held, left.end());
    EXPECT_EQ(held->second.error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    const auto above = left.find(scratch + L"root\\a\\b\\c\\sub");
    ASSERT_NE(above, left.end()) << "the folder above it was not reported";
    EXPECT_EQ(above->second.error, static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
}

FileHandle HardLinkedReadOnly(const std::wstring& scratch) {
    const std::wstring inTree = scratch + L"root\\a\\b\\c\\read-only.txt";
    MakeFileW(inTree, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(::CreateHardLinkW((scratch + L"other name.txt").c_str(), inTree.c_str(), nullptr));
    return {};
}

// The attributes belong to both names: the other name keeps them. The name in the tree goes where the
// system's deletion by handle ignores read-only (Windows 10 1809 and later); elsewhere (Wine) it stays,
// reported, since clearing its attributes would change the other name as well.
void OtherNameKeepsItsAttributes(const std::wstring& scratch, const Left& left) {
    const DWORD attributes = AttributesW(scratch + L"other name.txt");
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
              static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const std::wstring inTree = scratch + L"root\\a\\b\\c\\read-only.txt";
    EXPECT_EQ(ExistsW(inTree), left.count(inTree) == 1);
}

// 테살로\À-폴더, with 바로 가기.lnk and Àă\中.txt in it.
const std::wstring kAnyAlphabet = L"\xD14C\xC0B4\xB85C\\\x00C0-\xD3F4\xB354";

FileHandle AnyAlphabet(const std::wstring& scratch) {
    const std::wstring start = scratch + L"root\\" + kAnyAlphabet + L"\\";
    MakeFileW(start + L"\xBC14\xB85C \xAC00\xAE30.lnk");
    MakeFileW(start + L"\x00C0\x0103\\\x4E2D.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    return {};
}

// Empties a tree as the tree deleter does: each file and link deleted as it is listed, each sub-folder
// removed after what it holds. Keeps what stays, and checks that each entry is handled once.
class Emptying : public TreeVisitor {
public:
    Left left;

    void AtLeaf(const WalkedFolder& in, const ListedEntry& entry) override {
        Handled(in, entry, in.Delete(entry, ReadOnly::Goes));
    }
    void NotEntered(const WalkedFolder& in, const ListedEntry& entry, const WalkStep& why) override {
        Handled(in, entry, why);
    }
    void AfterFolder(const WalkedFolder& in, const ListedEntry& entry, const WalkedFolder& inner) override {
        Handled(in, entry, inner.Remove(ReadOnly::Goes));
    }

private:
    void Handled(const WalkedFolder& in, const ListedEntry& entry, const WalkStep& why) {
        const std::wstring path = in.PathOf(entry);
        EXPECT_EQ(++seen_[path], 1) << "listed more than once: " << Ansi(path);
        if (!why && why.result != WalkResult::Missing)
            left[path] = why;
    }

    std::map<std::wstring, int> seen_;
};

// Whether the folder handle holds the folder whose path ends in tail.
bool IsFolder(HANDLE folder, const std::wstring& tail) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(folder, path, MAX_PATH, 0);
    return length >= tail.size() && length < MAX_PATH && SamePath(std::wstring(path + length - tail.size()), tail);
}

class WalkTable : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkTable, NothingBehindALinkIsReachedAndTheRestGoes) {
    const WalkCase& c = GetParam();
    const std::wstring scratch = Wide(fixture::ScratchFolder());
    MakeTree(scratch);
    const FileHandle held = c.arrange ? c.arrange(scratch) : FileHandle();
    if (::testing::Test::HasFatalFailure())
        return;
    const std::wstring sub = scratch + L"root\\a\\b\\c\\sub";

    bool swapped = false;
    const std::wstring moment = c.swap == Swap::BeforeEntering  ? L"\\root\\a\\b\\c"
                                : c.swap == Swap::WhileEmptying ? L"\\root\\a\\b\\c\\sub"
                                                                : L"\\root\\a\\b\\c\\sub\\deeper";
    const ListingReaderScope swapping([&](HANDLE folder, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) {
        const BOOL read = ::GetFileInformationByHandleEx(folder, kind, buffer, size);
        if (c.swap != Swap::Never && !swapped && IsFolder(folder, moment)) {
            swapped = true;
            if (c.swapFor == SwapFor::Link)
                SwapForLink(scratch, L"root\\a\\b\\c\\sub", "../../../../");
            else
                SwapForAnotherFolder(scratch, L"root\\a\\b\\c\\sub");
        }
        return read;
    });
    Emptying emptying;
    const Left& left = emptying.left;

    {
        const FolderChain walk = Reach(scratch + L"root", scratch + L"root\\" + c.start);
        EXPECT_EQ(walk.Step().result, c.reach) << "error " << walk.Step().error;
        if (walk.Step())
            WalkTree(walk.Target(), emptying);
    }

    EXPECT_EQ(swapped, c.swap != Swap::Never) << "the swap's moment never came";
    EXPECT_EQ(FilesBelowW(scratch + L"elsewhere"), kElsewhere) << "the walk reached behind a link";
    for (const std::wstring& path : c.kept)
        EXPECT_TRUE(ExistsW(scratch + path)) << path << " is gone";
    for (const std::wstring& path : c.gone)
        EXPECT_FALSE(ExistsW(scratch + path)) << path << " is still there";
    if (c.left != nullptr) {
        const auto found = left.find(scratch + c.left);
        ASSERT_NE(found, left.end()) << c.left << " was not reported";
        EXPECT_NE(std::find(c.leftAs.begin(), c.leftAs.end(), found->second.result), c.leftAs.end())
            << c.left << " reported as " << static_cast<int>(found->second.result);
    }
    if (c.check)
        c.check(scratch, left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkTable,
    ::testing::Values(
        // A link on the starting path ends the walk there: below the root, in the middle, last.
        WalkCase{"LinkBelowTheRoot",
                 L"a\\b\\c",
                 LinkInPlaceOf(L"root\\a", "../"),
                 Swap::Never,
                 WalkResult::Link,
                 {L"aside\\a\\b\\c\\one.txt", L"aside\\a\\beside.txt"},
                 {},
                 nullptr,
                 {},
                 nullptr},
        WalkCase{"LinkInTheMiddle",
                 L"a\\b\\c",
                 LinkInPlaceOf(L"root\\a\\b", "../../"),
                 Swap::Never,
                 WalkResult::Link,
                 {L"aside\\b\\c\\one.txt", L"root\\a\\beside.txt"},
                 {},
                 nullptr,
                 {},
                 nullptr},
        WalkCase{"LinkLast",
                 L"a\\b\\c",
                 LinkInPlaceOf(L"root\\a\\b\\c", "../../../"),
                 Swap::Never,
                 WalkResult::Link,
                 {L"aside\\c\\sub\\two.txt"},
                 {},
                 nullptr,
                 {},
                 nullptr},
        // A link inside is never entered. Wine opens what it leads to, so no handle shows it to be a
        // link: it stays, and is reported.
        WalkCase{"LinkInside",
                 L"a\\b\\c",
                 LinkInside,
                 Swap::Never,
                 WalkResult::Done,
                 {L"root\\a\\beside.txt"},
                 kTreeFiles,
                 L"root\\a\\b\\c\\link",
                 {WalkResult::Link},
                 nullptr},
        WalkCase{"FileLinkInside",
                 L"a\\b\\c",
                 FileLinkInside,
                 Swap::Never,
                 WalkResult::Done,
                 {L"root\\a\\beside.txt"},
                 kTreeFiles,
                 L"root\\a\\b\\c\\file link.txt",
                 {WalkResult::Link, WalkResult::Changed},
                 nullptr},
        // A folder swapped for a link while the walk runs: what lies behind the link is never reached,
        // and the folder put aside keeps what the walk had not deleted yet.
        WalkCase{"SwappedBeforeTheWalkEntersIt",
                 L"a\\b\\c",
                 nullptr,
                 Swap::BeforeEntering,
                 WalkResult::Done,
                 {L"aside\\sub\\two.txt", L"aside\\sub\\deeper\\three.txt"},
                 {L"root\\a\\b\\c\\one.txt"},
                 L"root\\a\\b\\c\\sub",
                 {WalkResult::Link, WalkResult::Changed},
                 nullptr},
        // Swapped once the walk holds it open: what the walk deletes is only what it opens through that
        // handle. Under Wine, which deletes by the path a handle was opened by, every file below it is
        // then found to be named elsewhere, and stays.
        WalkCase{"SwappedBetweenListingItAndDeletingItsFiles",
                 L"a\\b\\c",
                 nullptr,
                 Swap::WhileEmptying,
                 WalkResult::Done,
                 {L"aside\\sub"},
                 {L"root\\a\\b\\c\\one.txt"},
                 L"root\\a\\b\\c\\sub\\two.txt",
                 {WalkResult::Link, WalkResult::Changed},
                 nullptr},
        WalkCase{"SwappedWhileTheWalkIsInTheFolderBelowIt",
                 L"a\\b\\c",
                 nullptr,
                 Swap::WhileBelowIt,
                 WalkResult::Done,
                 {L"aside\\sub\\deeper\\three.txt"},
                 {L"root\\a\\b\\c\\one.txt"},
                 L"root\\a\\b\\c\\sub\\deeper\\three.txt",
                 {WalkResult::Link, WalkResult::Changed},
                 nullptr},
        // Swapped for another real folder between listing and opening: the same path, no link.
        WalkCase{"SwappedForAnotherFolderBeforeTheWalkEntersIt",
                 L"a\\b\\c",
                 nullptr,
                 Swap::BeforeEntering,
                 WalkResult::Done,
                 {L"aside\\sub\\two.txt", L"aside\\sub\\deeper\\three.txt"},
                 {L"root\\a\\b\\c\\one.txt"},
                 L"root\\a\\b\\c\\sub",
                 {WalkResult::Changed},
                 OutsiderKeepsItsFile,
                 SwapFor::AnotherFolder},
        WalkCase{"HardLinkedReadOnlyFile",
                 L"a\\b\\c",
                 HardLinkedReadOnly,
                 Swap::Never,
                 WalkResult::Done,
                 {L"other name.txt"},
                 kTreeFiles,
                 nullptr,
                 {},
                 OtherNameKeepsItsAttributes},
        // Held open without delete sharing: it stays with the system's error, and so do the folders
        // above it; everything beside it goes.
        WalkCase{"FileInUse",
                 L"a\\b\\c",
                 HeldFile,
                 Swap::Never,
                 WalkResult::Done,
                 {L"root\\a\\b\\c\\sub\\held.txt"},
                 {L"root\\a\\b\\c\\one.txt", L"root\\a\\b\\c\\sub\\two.txt", L"root\\a\\b\\c\\sub\\deeper"},
                 L"root\\a\\b\\c\\sub\\held.txt",
                 {WalkResult::Failed},
                 HeldFileLeftWithItsError},
        // A folder held open without delete sharing is still emptied, then stays with the system's
        // error, and so does the folder above it.
        WalkCase{"FolderInUse",
                 L"a\\b\\c",
                 HeldFolder,
                 Swap::Never,
                 WalkResult::Done,
                 {L"root\\a\\b\\c\\sub\\deeper"},
                 {L"root\\a\\b\\c\\one.txt", L"root\\a\\b\\c\\sub\\two.txt", L"root\\a\\b\\c\\sub\\deeper\\three.txt"},
                 L"root\\a\\b\\c\\sub\\deeper",
                 {WalkResult::Failed},
                 HeldFolderLeftWithItsError},
        // Korean names, and names that code page 949 cannot write, on the starting path and inside.
        WalkCase{"NamesOfAnyAlphabet",
                 kAnyAlphabet.c_str(),
                 AnyAlphabet,
                 Swap::Never,
                 WalkResult::Done,
                 {L"root\\" + kAnyAlphabet},
                 {L"root\\" + kAnyAlphabet + L"\\\xBC14\xB85C \xAC00\xAE30.lnk",
                  L"root\\" + kAnyAlphabet + L"\\\x00C0\x0103"},
                 nullptr,
                 {},
                 nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

// A name of the starting path is looked up as a name, never as a pattern ("*" in a path from a
// user's hive matches nothing), and "." or ".." are no names. "tre?" and "*ee" find tree as patterns:
// only comparing the name found with the name asked refuses them.
TEST(WalkStart, ANameIsNoPattern) {
    const std::wstring scratch = Wide(fixture::ScratchFolder());
    MakeFileW(scratch + L"tree\\a\\file.txt");
    for (const wchar_t* start : {L"tre?\\a", L"*ee\\a", L"tree\\*", L"tree\\?", L"tree\\<", L"tree\\..\\tree\\a"}) {
        EXPECT_FALSE(Reach(scratch, scratch + start).Step()) << Ansi(start);
    }
    EXPECT_TRUE(Reach(scratch, scratch + L"tree\\a").Step()) << "the name itself is found";
    EXPECT_TRUE(ExistsW(scratch + L"tree\\a\\file.txt"));
}

// A name longer than the system's counted text holds (32,767 characters) is refused: cut to fit its
// 16-bit count of bytes, this one would be "t".
TEST(WalkStart, ANameTooLongToCountIsRefused) {
    const std::wstring scratch = Wide(fixture::ScratchFolder());
    MakeFileW(scratch + L"t\\file.txt");
    const FolderChain walk = Reach(scratch, scratch + L"t" + std::wstring(32768, L'x'));
    EXPECT_EQ(walk.Step().result, WalkResult::Failed);
    EXPECT_EQ(walk.Step().error, static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

// A file ID of 0 or -1 names no file (-1: a file system without stable IDs, which MS-FSCC says to
// ignore): a listed -1 and a handle's -1 are not the same file by it. The walk then proves the entry by
// the name the system gives its handle: the real file under that name is taken, and a file link
// (listed by Wine as a plain file, opened as its target) is not.
TEST(WalkProof, AFileIdOfNoneOrAllBitsSetProvesNothing) {
    for (const LONGLONG id : {0LL, -1LL})
        EXPECT_FALSE(IsFileId(id)) << id;
    for (const LONGLONG id : {1LL, -2LL, 0x7FFFFFFFFFFFFFFFLL})
        EXPECT_TRUE(IsFileId(id)) << id;

    const std::wstring scratch = Wide(fixture::ScratchFolder());
    MakeFileW(scratch + L"tree\\real.txt");
    MakeFileW(scratch + L"elsewhere.txt");
    fixture::MakeLink(Ansi(scratch + L"tree\\file link.txt"), "../elsewhere.txt");
    const FolderChain walk = Reach(scratch, scratch + L"tree");
    ASSERT_TRUE(walk.Step());
    ListedEntry real{L"real.txt", FILE_ATTRIBUTE_ARCHIVE, 0, -1};
    FileHandle file;
    const WalkStep opened = walk.Target().OpenFile(real, FILE_READ_ATTRIBUTES, file);
    EXPECT_TRUE(opened) << "not proven by its name: " << static_cast<int>(opened.result);
    EXPECT_TRUE(file);
    ListedEntry link{L"file link.txt", FILE_ATTRIBUTE_ARCHIVE, 0, -1};
    EXPECT_EQ(walk.Target().OpenFile(link, FILE_READ_ATTRIBUTES, file).result, WalkResult::Changed);
    EXPECT_FALSE(file);
}

// A listing that fails part-way (here after its first batch, which holds "." alone) ends its folder's
// walk with the listing's error: the folder stays, told with that error, and what the listing did not
// reach stays too; beside it, the walk goes on. Wine's listing never fails, so the test's reader fails
// it.
TEST(WalkTree, AListingThatFailsPartWayLeavesItsFolderWithItsError) {
    const std::wstring scratch = Wide(fixture::ScratchFolder());
    for (const wchar_t* file : {L"tree\\one.txt", L"tree\\sub\\two.txt", L"tree\\sub\\three.txt"})
        MakeFileW(scratch + file);
    const ListingReaderScope failing([](HANDLE folder, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size) {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetFinalPathNameByHandleW(folder, path, MAX_PATH, 0);
        const bool sub = length >= 4 && std::wstring(path, length).substr(length - 4) == L"\\sub";
        if (!sub)
            return ::GetFileInformationByHandleEx(folder, kind, buffer, size);
        if (kind != FileIdBothDirectoryRestartInfo) {
            ::SetLastError(ERROR_FILE_CORRUPT);
            return FALSE;
        }
        // Room for one entry: "." with its one-character name.
        return ::GetFileInformationByHandleEx(folder, kind, buffer, sizeof(FILE_ID_BOTH_DIR_INFO) + 8);
    });
    Emptying emptying;
    const Left& left = emptying.left;
    {
        const FolderChain walk = Reach(scratch, scratch + L"tree");
        ASSERT_TRUE(walk.Step());
        WalkTree(walk.Target(), emptying);
    }
    const auto sub = left.find(scratch + L"tree\\sub");
    ASSERT_NE(sub, left.end()) << "the folder was not reported";
    EXPECT_EQ(sub->second.result, WalkResult::Failed);
    EXPECT_EQ(sub->second.error, static_cast<DWORD>(ERROR_FILE_CORRUPT));
    EXPECT_FALSE(ExistsW(scratch + L"tree\\one.txt"));
    EXPECT_TRUE(ExistsW(scratch + L"tree\\sub\\two.txt"));
    EXPECT_TRUE(ExistsW(scratch + L"tree\\sub\\three.txt"));

    // The folder the walk starts in: its own listing's error is what the walk returns.
    TreeVisitor nothing;
    const FolderChain walk = Reach(scratch, scratch + L"tree\\sub");
    ASSERT_TRUE(walk.Step());
    EXPECT_EQ(WalkTree(walk.Target(), nothing), static_cast<DWORD>(ERROR_FILE_CORRUPT));
}

} // namespace
