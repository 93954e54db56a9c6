// Reaching, listing and deleting files and folders by handle, so that no name on the way can be
// swapped for a link to somewhere else while the program works (docs/safety.md, "Every file and folder
// by handle"). Paths are UTF-16.
//
// A walk starts at a root the system owns, opened by its path. Every folder below it is opened relative
// to the handle of the folder above, one name at a time, with the link itself opened rather than
// followed (FILE_OPEN_REPARSE_POINT), and only after the name was found in its folder's listing. Every
// handle so opened must be the entry that was listed, or it is left as it is, never deleted through:
// - not a link by the listing's attributes, nor by its own (FileAttributeTagInfo);
// - the listed file ID. That is enough at any depth: the folder's handle was proven by the same steps,
//   the entry was opened relative to it by its one listed name, that name was not followed, and an ID
//   is unique on its volume, which an open of one name cannot leave but through a mount point (a link
//   the attributes show). So the handle holds what the folder listed under that name, wherever the
//   folder has been moved since.
// - Where the listing or the handle gives no ID (IsFileId: every file under Wine, FAT, -1), the name the
//   system gives the handle (FileNameInformation) must be the folder's and the listed name. That is
//   what tells a file link under Wine (listed as a plain file, opened as what it leads to), and under
//   Wine, which deletes by the path a handle was opened by, a folder above swapped for a link. It costs
//   as much as the path is long, which kDeepestFolder bounds.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class FolderChain;
class TreeVisitor;

// How deep a walk goes below its root, and the longest path Windows can name (and queue for deletion
// at the next start): a folder deeper or longer is not gone into, and stays (docs/safety.md, "A depth
// limit").
constexpr int kDeepestFolder = 256;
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

// Whether a file ID read from a listing or a handle names one file: 0 is none given, and -1 is what a
// file system that keeps no stable ID reports (ReFS in some listings), which MS-FSCC says to ignore.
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

// Whether a deletion takes a read-only file (or folder) too.
enum class ReadOnly { Stays, Goes };

// A folder held open by handle to be listed, reached from a root by proven steps (Reach, Enter). It
// keeps the folder above it, which outlives it.
class WalkedFolder {
public:
    WalkedFolder(const WalkedFolder&) = delete;
    WalkedFolder& operator=(const WalkedFolder&) = delete;

    // The root's path as given, then the listed names: for messages and for the restart queue.
    std::wstring PathOf(const ListedEntry& entry) const;
    const std::wstring& Path() const { return path_; }

    // The entry named name as the folder lists it now: Done, or Missing when there is none. The name is
    // never taken as a pattern.
    WalkStep Find(const std::wstring& name, ListedEntry& entry) const;
    // Opens the listed sub-folder relative to this folder, proven; TooDeep (nothing opened) below
    // kDeepestFolder or past kLongestPath.
    WalkStep Enter(const ListedEntry& entry, std::unique_ptr<WalkedFolder>& folder) const;
    // Opens the listed file (no folder, no link) with access, proven: what the system loads by its path
    // afterwards is then the file that was listed. file stays empty unless Done.
    WalkStep OpenFile(const ListedEntry& entry, ACCESS_MASK access, FileHandle& file) const;
    // Deletes the listed file or link through its own handle, proven. A link goes as a link only through
    // a handle that shows it is one (Wine opens what every link leads to: there it stays, Link), whatever
    // its attributes. A read-only file goes only when asked, and its attributes are cleared through its
    // handle only when it has this one name: clearing them would change its other names as well.
    WalkStep Delete(const ListedEntry& entry, ReadOnly readOnly) const;
    // Removes this folder, which must be empty, through a handle opened for that relative to its own.
    WalkStep Remove(ReadOnly readOnly) const;
    // Why the listed entry would not go: Failed with the error of opening it for deletion, or of what
    // keeps a deletion from it (a folder that is not empty, a read-only file); Changed when what opens is
    // not the listed entry; Done when nothing tells.
    WalkStep WhyItStays(const ListedEntry& entry) const;

    // True when nobody but the system's own accounts can change what the names of this folder and of
    // every folder above it up to the root lead to (platform/FolderSecurity.h): only then is a path below
    // it safe to queue for deletion by the system at the next start of Windows.
    bool NoUserCanRedirect() const;

private:
    friend FolderChain Reach(const std::wstring& root, const std::wstring& path);
    friend DWORD WalkTree(const WalkedFolder& folder, TreeVisitor& visitor);

    WalkedFolder(FileHandle handle, std::wstring path, std::wstring finalPath, const WalkedFolder* parent);
    WalkStep Open(const ListedEntry& entry, ACCESS_MASK access, ULONG options, bool asLink, FileHandle& opened,
                  DWORD& attributes) const;

    FileHandle handle_;
    std::wstring path_;
    std::wstring finalPath_; // as the system names the folder below its volume's root
    const WalkedFolder* parent_ = nullptr;
    int depth_ = 0;
    mutable int noUserCanRedirect_ = -1; // this folder's and those above it: -1 not yet asked, else 0 or 1
};

// The chain of folders from a root to a folder below it (Reach).
class FolderChain {
public:
    // How the walk to the folder ended.
    const WalkStep& Step() const { return step_; }
    // The folder reached: only when Step() is Done.
    const WalkedFolder& Target() const { return *chain_.back(); }
    // The folder that lists the path's last name, with that entry as listed, whenever the walk got that
    // far (the entry a link, say); null when the path is the root, or the walk ended on the way.
    const WalkedFolder* Parent() const { return parent_; }
    const ListedEntry& Entry() const { return entry_; }

private:
    friend FolderChain Reach(const std::wstring& root, const std::wstring& path);

    std::vector<std::unique_ptr<WalkedFolder>> chain_;
    const WalkedFolder* parent_ = nullptr;
    ListedEntry entry_;
    WalkStep step_;
};

// root opened by its path (the system's own), then each name of path below root looked up in its
// folder's listing and entered. path begins with root; a link anywhere below root ends the walk there
// (Link), and what lies behind it is never reached.
FolderChain Reach(const std::wstring& root, const std::wstring& path);

// What a walk of a tree does at each of its steps (WalkTree): a caller overrides what it needs.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Before every entry listed is handled: the caller lets its window messages through here.
    virtual void AtEntry() {}
    // An entry that is not gone into: a file, or a link.
    virtual void AtLeaf(const WalkedFolder&, const ListedEntry&) {}
    // A sub-folder that could not be gone into, and why (Missing when it went meanwhile); or one whose
    // listing failed part-way, with the listing's error: what it still holds is not known.
    virtual void NotEntered(const WalkedFolder&, const ListedEntry&, const WalkStep&) {}
    // A sub-folder after every entry below it was handled, still open: inner.
    virtual void AfterFolder(const WalkedFolder&, const ListedEntry&, const WalkedFolder& /*inner*/) {}
};

// Walks every entry below folder, depth first, each listed once and handled once, whatever stays: a
// stack of its own holds one open folder and its listing for each level it is in (no recursion, so a
// deep tree costs no thread stack), and a sub-folder is done with (AfterFolder, then closed) before its
// folder's listing goes on. A listing that fails part-way ends its folder's walk with its error: a
// sub-folder's goes to NotEntered in place of AfterFolder; folder's own is returned (0 when whole).
DWORD WalkTree(const WalkedFolder& folder, TreeVisitor& visitor);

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

} // namespace platform
