// Reaching, listing and deleting files and folders by handle, so that no name on the way can be
// swapped for a link to somewhere else while the program works. Paths are UTF-16.
//
// A walk starts at a root the system owns (the Program Files folder, the Windows folder, a user's
// profile folder as the system lists it), opened by its path. Every folder below it is opened relative
// to the handle of the folder above, one name at a time, with the link itself opened rather than
// followed, and only after the name was found in its folder's listing. Every handle so opened must be
// the entry that was listed: not a link by the listing's attributes, not a link by its own attributes,
// the same file ID, and the name the system gives it the folder's and the listed name. An entry that
// fails any of these was swapped, or is a link its listing did not show, and is left as it is: a
// handle that is not the listed entry is never deleted through.
#pragma once

#include <windows.h>

#include "platform/Handles.h"
#include "platform/PathCompare.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// An entry as its folder lists it.
struct ListedEntry {
    std::wstring name;
    DWORD attributes = 0;
    DWORD reparseTag = 0; // with FILE_ATTRIBUTE_REPARSE_POINT: the kind of reparse point
    LONGLONG fileId = 0;  // 0 when the listing gives none (Wine gives none for files)

    bool IsDot() const { return name == L"." || name == L".."; }
    bool IsFolder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
    bool IsReadOnly() const { return (attributes & FILE_ATTRIBUTE_READONLY) != 0; }
    // A junction, symbolic link or mount point: a reparse point that names another place. One whose
    // kind the listing does not tell counts too (Wine lists every link with the kind 0, which Windows
    // never gives).
    bool IsLink() const;
};

// How a step of a walk ended.
enum class WalkResult {
    Done,
    Missing, // no entry of that name, or not of the kind asked for
    Link,    // a link: left as it is, what it leads to never reached
    Changed, // the entry opened is not the entry listed: swapped, or a link its listing did not show
    Failed,  // the system refused; error says why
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

// A folder held open by handle, reached from a root by proven steps. It keeps the folder above it,
// which outlives it.
class WalkedFolder {
public:
    WalkedFolder(FileHandle handle, std::wstring path, std::wstring finalPath, const WalkedFolder* parent);
    WalkedFolder(const WalkedFolder&) = delete;
    WalkedFolder& operator=(const WalkedFolder&) = delete;

    // The root's path as given, then the listed names: for messages and for the restart queue.
    const std::wstring& Path() const { return path_; }
    std::wstring PathOf(const ListedEntry& entry) const;
    const WalkedFolder* Parent() const { return parent_; }

    // Calls visit for every entry the folder holds, listed from its handle from the first entry on,
    // "." and ".." included, in the file system's order. Returns the error that ended the listing early,
    // or 0.
    DWORD List(const std::function<void(const ListedEntry&)>& visit) const;
    // The entry named name as the folder lists it now: Done, or Missing when there is none.
    WalkStep Find(const std::wstring& name, ListedEntry& entry) const;

    // Opens the listed sub-folder relative to this folder and proves it is that entry.
    WalkStep Enter(const ListedEntry& entry, FolderUse use, std::unique_ptr<WalkedFolder>& folder) const;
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
    bool OnlyAdministratorsCanRedirect() const;

private:
    WalkStep Open(const ListedEntry& entry, ACCESS_MASK access, ULONG options, FileHandle& opened) const;
    WalkStep OpenProven(const ListedEntry& entry, ACCESS_MASK access, ULONG options, bool asLink, FileHandle& opened,
                        DWORD& attributes, std::wstring& finalPath) const;
    WalkStep Prove(HANDLE handle, const ListedEntry& entry, bool asLink, DWORD& attributes,
                   std::wstring& finalPath) const;

    FileHandle handle_;
    std::wstring path_;
    std::wstring finalPath_; // as the system names the folder below its volume's root
    const WalkedFolder* parent_ = nullptr;
    mutable int redirectable_ = -1; // -1 not yet asked, else 0 or 1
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
// itself. First pass: every sub-folder is entered and emptied. Second pass, a new listing: every entry is
// deleted, a sub-folder after it was emptied once more; a link is removed as a link, never entered.
void EmptyFolder(const WalkedFolder& folder, const TreeCalls& calls);

// Whether path is folder or lies below it.
bool PathIsIn(const std::wstring& path, const std::wstring& folder);
// The path made whole, with "." and ".." taken out as the system takes them (GetFullPathNameW),
// without asking the file system; L"" when it cannot be made whole.
std::wstring FullPath(const std::wstring& path);
// The path without the backslashes at its end; a drive's root ("C:\\") keeps its own.
std::wstring WithoutTrailingBackslashes(std::wstring path);

} // namespace platform
