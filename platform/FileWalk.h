// Reaching, listing and deleting files and folders by handle, so that no name on the way can be
// swapped for a link to somewhere else while the program works. Paths are UTF-16.
//
// A walk starts at a root the system owns (the Program Files folder, the Windows folder, a user's
// profile folder as the system lists it), opened by its path. Every folder below it is opened relative
// to the handle of the folder above, one name at a time, with the link itself opened rather than
// followed, and only after the name was found in its folder's listing. Every handle so opened must be
// the entry that was listed: not a link by the listing's attributes, not a link by its own attributes,
// and the listed file ID; where the listing gives no ID, the name the system gives the handle must be
// the folder's and the listed name. An entry that fails any of these was swapped, or is a link its
// listing did not show, and is left as it is: a handle that is not the listed entry is never deleted
// through.
//
// A walk goes at most kDeepestFolder folders below its root: what lies deeper stays, told as TooDeep.
#pragma once

#include <windows.h>

#include "platform/Handles.h"
#include "platform/PathCompare.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// How deep a walk goes below its root. No installer or shell makes a tree anywhere near this deep (a
// path of 260 characters, where Windows' own shell stops, holds at most 130 folders), and only a
// tree someone built to stall the run goes deeper: there the work (each level holds a handle and
// its path, and under Wine every open resolves its whole path again) stays bounded, and what lies
// deeper stays, reported.
constexpr int kDeepestFolder = 256;
// The longest path Windows can name (and queue for deletion at the next start): a folder whose path
// would be longer is not gone into either.
constexpr std::size_t kLongestPath = 32767;

// How many times the walker has asked the system to open a file or folder since the program started:
// tests and benchmarks count this work rather than time it.
std::uint64_t WalkerOpens();

// An entry as its folder lists it.
struct ListedEntry {
    std::wstring name;
    DWORD attributes = 0;
    DWORD reparseTag = 0; // with FILE_ATTRIBUTE_REPARSE_POINT: the kind of reparse point
    LONGLONG fileId = 0;  // as listed; see IsFileId

    bool IsDot() const { return name == L"." || name == L".."; }
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsReadOnly() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
    // A junction, symbolic link or mount point: a reparse point that names another place. One whose
    // kind the listing does not tell counts too (Wine lists every link with the kind 0, which Windows
    // never gives).
    bool IsLink() const;
};

// Whether a file ID read from a listing or a handle names one file: 0 is none given (FAT; Wine for
// files), and -1 is what a file system that keeps no stable ID reports (ReFS in some listings), which
// MS-FSCC says to ignore. Two entries that both show -1 are not thereby the same.
constexpr bool IsFileId(LONGLONG id) {
    return id != 0 && id != -1;
}

// How a step of a walk ended.
enum class WalkResult {
    Done,
    Missing, // no entry of that name, or not of the kind asked for
    Link,    // a link: left as it is, what it leads to never reached
    Changed, // the entry opened is not the entry listed: swapped, or a link its listing did not show
    Failed,  // the system refused; error says why
    TooDeep, // a folder below kDeepestFolder, or with a path longer than kLongestPath: not gone into
};

struct WalkStep {
    WalkResult result = WalkResult::Done;
    DWORD error = 0; // with Failed: the Windows error

    explicit operator bool() const { return result == WalkResult::Done; }
};

// What a folder is opened for: to look at what it holds, or also to delete it through its handle.
enum class FolderUse { Look, Remove };
// Whether a deletion takes a read-only file (or folder) too.
enum class ReadOnly { Stays, Goes };

// What one volume's file system takes of the walker's requests, learnt at the first refusal. A walk
// never leaves its root's volume (a mount point is a link, never gone into), so each walk learns it for
// its own volume: a refusal on one volume never turns a protection off on another.
struct VolumeAnswers {
    bool dontReparse = true;   // OBJ_DONT_REPARSE taken
    bool dispositionEx = true; // FileDispositionInfoEx (POSIX deletion, read-only ignored) taken
};

// A folder held open by handle, reached from a root by proven steps. It keeps the folder above it,
// which outlives it.
class WalkedFolder {
public:
    // finalPath: the name the system gives the folder below its volume's root. A folder with a parent
    // shares what the parent's volume answered; a root starts learning anew.
    WalkedFolder(FileHandle handle, std::wstring path, std::wstring finalPath, const WalkedFolder* parent);
    WalkedFolder(const WalkedFolder&) = delete;
    WalkedFolder& operator=(const WalkedFolder&) = delete;

    // The root's path as given, then the listed names: for messages and for the restart queue.
    std::wstring PathOf(const ListedEntry& entry) const;
    const std::wstring& Path() const { return path_; }
    const WalkedFolder* Parent() const { return parent_; }
    // Folders between this one and its root: 0 for the root.
    int Depth() const { return depth_; }

    // Calls visit for every entry the folder holds, listed from its handle from the first entry on,
    // "." and ".." included, in the file system's order. Returns the error that ended the listing early,
    // or 0.
    DWORD List(const std::function<void(const ListedEntry&)>& visit) const;
    // The entry named name as the folder lists it now: Done, or Missing when there is none.
    WalkStep Find(const std::wstring& name, ListedEntry& entry) const;

    // Opens the listed sub-folder relative to this folder and proves it is that entry; TooDeep (nothing
    // opened) below kDeepestFolder or past kLongestPath.
    WalkStep Enter(const ListedEntry& entry, FolderUse use, std::unique_ptr<WalkedFolder>& folder) const;
    // Opens the listed file (no folder, no link) to read through its own handle, once it is proven to
    // be that entry: what the system loads by its path afterwards is then the file that was listed.
    WalkStep OpenFile(const ListedEntry& entry, FileHandle& file) const;
    // Deletes the listed file through its own handle, once it is proven to be that entry. A read-only
    // file goes only when asked, and then its attributes are cleared through its handle only when it has
    // this one name: clearing them on a file with other names would change those files as well.
    WalkStep DeleteFile(const ListedEntry& entry, ReadOnly readOnly) const;
    // Removes the listed link as a link, through a handle that shows itself to be that link. Where no
    // handle can show it (Wine opens what every link leads to), the link stays: Link.
    WalkStep RemoveLink(const ListedEntry& entry) const;
    // Deletes this folder through its own handle (opened for FolderUse::Remove); it must be empty.
    WalkStep Remove(ReadOnly readOnly) const;
    // Why the listed entry would not go: Failed with the error of opening it for deletion, or of what
    // keeps a deletion from it (a folder that is not empty, a read-only file); Changed when what opens is
    // not the listed entry; Done when nothing tells.
    WalkStep WhyItStays(const ListedEntry& entry) const;

    // True when nobody but the system's own accounts can change what the names of this folder and of
    // every folder above it up to the root lead to (platform/FolderSecurity.h): only then is a path below
    // it safe to queue for deletion by the system at the next start of Windows.
    bool NoUserCanRedirectItsPath() const;

private:
    friend class FolderListing;

    WalkStep Open(const ListedEntry& entry, ACCESS_MASK access, ULONG options, FileHandle& opened) const;
    WalkStep OpenProven(const ListedEntry& entry, ACCESS_MASK access, ULONG options, bool asLink, FileHandle& opened,
                        DWORD& attributes) const;
    WalkStep Prove(HANDLE handle, const ListedEntry& entry, bool asLink, DWORD& attributes) const;

    FileHandle handle_;
    std::wstring path_;
    std::wstring finalPath_; // as the system names the folder below its volume's root
    const WalkedFolder* parent_ = nullptr;
    int depth_ = 0;
    VolumeAnswers ownVolume_; // a root's; its folders below point to it
    VolumeAnswers* volume_ = &ownVolume_;
    mutable int redirectable_ = -1; // -1 not yet asked, else 0 or 1
};

// How a folder's listing is read from its handle: GetFileInformationByHandleEx's signature, called
// with FileIdBothDirectoryRestartInfo for the first batch and FileIdBothDirectoryInfo for the next.
using ListingReader = std::function<BOOL(HANDLE folder, FILE_INFO_BY_HANDLE_CLASS kind, void* buffer, DWORD size)>;

// While it lives, listings are read by reader instead. Wine's listing never fails part-way: a test
// makes one that does through this. One at a time, on one thread.
class ListingReaderScope {
public:
    explicit ListingReaderScope(ListingReader reader);
    ~ListingReaderScope();
    ListingReaderScope(const ListingReaderScope&) = delete;
    ListingReaderScope& operator=(const ListingReaderScope&) = delete;

private:
    ListingReader previous_;
};

// A folder's listing read from its handle a batch at a time, so that a walk can keep one for each level
// it is in and come back to it: the system keeps the place in the listing with the handle.
class FolderListing {
public:
    explicit FolderListing(const WalkedFolder& folder) : folder_(&folder) {}

    // The next entry, "." and ".." included, in the file system's order; false at the end, or when the
    // listing failed (Error()).
    bool Next(ListedEntry& entry);
    DWORD Error() const { return error_; }

private:
    bool Read();

    const WalkedFolder* folder_;
    std::vector<ListedEntry> batch_;
    std::size_t at_ = 0;
    bool started_ = false;
    bool ended_ = false;
    DWORD error_ = 0;
};

// A starting folder reached from root: root opened by its path, then each name of path below root
// looked up in its folder's listing and opened relative to it, proven to be the listed entry. path
// begins with root. A link anywhere below root ends the walk there: Step() tells Link, and what lies
// behind it is never reached. A path that is root itself reaches root alone.
class FolderWalk {
public:
    FolderWalk(const std::wstring& root, const std::wstring& path, FolderUse use);
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    const WalkStep& Step() const { return step_; }
    // The folder at path; only when Step() is Done.
    const WalkedFolder& Folder() const { return *chain_.back(); }
    // The entry where the walk ended, as its folder listed it (at path when Step() is Done), and that
    // folder; the entry's name is empty, and the folder null, when the walk ended at root.
    const ListedEntry& LastEntry() const { return last_; }
    const WalkedFolder* LastFolder() const;
    // Whether the walk ended at path's own last name (rather than on the way to it).
    bool EndedAtPath() const { return atPath_; }

private:
    std::vector<std::unique_ptr<WalkedFolder>> chain_;
    WalkStep step_;
    ListedEntry last_;
    bool atPath_ = false;
};

// The work of emptying a folder tree, and what the caller is told.
struct TreeCalls {
    // At every entry listed, "." and ".." included, before it is handled: the caller lets its window
    // messages through here. Gets the entry's path.
    std::function<void(const std::wstring& path)> atEntry;
    // An entry that stays: the folder it is in, the entry as listed, and why.
    std::function<void(const WalkedFolder& folder, const ListedEntry& entry, const WalkStep& why)> left;
};

// Deletes every file, folder and link inside folder, whatever their attributes, and leaves folder
// itself. One walk (WalkTree): every file deleted through its own handle when it is listed, every
// sub-folder gone into, emptied and then removed through the handle it was emptied by; a link is
// removed as a link, never gone into. A folder that cannot be opened for deletion (held open by
// another program without delete sharing) is still emptied, and then told as left with that error.
void EmptyFolder(const WalkedFolder& folder, const TreeCalls& calls);

// What a walk of a tree does at each of its steps (WalkTree): a caller overrides what it needs.
class TreeVisitor {
public:
    // use: what every sub-folder is opened for. With FolderUse::Remove, one that cannot be opened for
    // that is opened only to look, and AfterFolder is told why.
    explicit TreeVisitor(FolderUse use) : use_(use) {}
    virtual ~TreeVisitor() = default;

    FolderUse Use() const { return use_; }
    // Every entry listed, "." and ".." included, before it is handled.
    virtual void AtEntry(const WalkedFolder&, const ListedEntry&) {}
    // An entry that is not gone into: a file, or a link.
    virtual void AtLeaf(const WalkedFolder&, const ListedEntry&) {}
    // A sub-folder that could not be gone into, and why (Missing when it went meanwhile); or one whose
    // listing failed part-way, with the listing's error: what it still holds is not known.
    virtual void NotEntered(const WalkedFolder&, const ListedEntry&, const WalkStep&) {}
    // A sub-folder after every entry below it was handled, still open: inner. refused tells why it was
    // opened only to look when Use() asked for more; otherwise it is Done.
    virtual void AfterFolder(const WalkedFolder&, const ListedEntry&, const WalkedFolder& /*inner*/,
                             const WalkStep& /*refused*/) {}

private:
    FolderUse use_;
};

// Walks every entry below folder, depth first, each listed once and handled once, whatever stays: a
// stack of its own holds one open folder and its listing for each level it is in (no recursion, so a
// deep tree costs no thread stack), and a sub-folder is done with (AfterFolder) before its folder's
// listing goes on. A listing that fails part-way ends its folder's walk with its error: a sub-folder's
// goes to NotEntered in place of AfterFolder; folder's own is returned (0 when it was listed whole).
DWORD WalkTree(const WalkedFolder& folder, TreeVisitor& visitor);

} // namespace platform
