#include "ops/Files.h"

#include "platform/PathText.h"
#include "platform/RestartQueue.h"

namespace u_Define {

namespace {

// The reasons a file or folder cannot go while Windows runs but can at its next start. A folder that
// still holds what was queued cannot be removed either: it is queued after its contents, so Windows
// finds it empty by its turn.
bool WaitsForRestart(DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_DIR_NOT_EMPTY:
        return true;
    default:
        return false;
    }
}

// Whether the system may delete the entry by its path at the next start: nobody but the system's own
// accounts can change its folder or any folder above it, nor, when it is a folder, the folder itself (its
// contents go first, and a user who may write in it could make it a link by then). A folder that cannot
// be opened to read who may change it is not safe.
bool SafeToQueue(const platform::WalkedFolder& folder, const platform::ListedEntry& entry) {
    if (!entry.IsFolder())
        return folder.NoUserCanRedirect();
    std::unique_ptr<platform::WalkedFolder> itself;
    return folder.Enter(entry, itself) && itself->NoUserCanRedirect();
}

} // namespace

// Queued once: a second run meets the queue of the first. Queued again after a rename queued since into
// its path (an updater's pending replace), so that what the rename puts there goes too. Windows deletes a queued entry
// as any deletion does: a read-only file would stay after the restart as well, so it is not queued.
void LeaveEntry(const platform::WalkedFolder& folder, const platform::ListedEntry& entry, const platform::WalkStep& why,
                TLeftovers leftovers) {
    if (leftovers != TLeftovers::QueueForRestart || why.result != platform::WalkResult::Failed ||
        !WaitsForRestart(why.error) || entry.IsLink() || (!entry.IsFolder() && entry.IsReadOnly()) ||
        !SafeToQueue(folder, entry))
        return;
    const std::wstring path = folder.PathOf(entry);
    if (!IsQueuedForRestart(path))
        platform::DeleteAtRestart(path);
}

bool IsQueuedForRestart(const std::wstring& path) {
    return platform::WhatRestartDoesTo(path) == platform::AtRestart::Deleted;
}

bool EraseFileOrQueue(const TPlace& file, TLeftovers leftovers) {
    const platform::FolderChain walk = platform::Reach(file.Root, platform::FolderOf(file.Path));
    platform::ListedEntry entry;
    if (!walk.Step() || !walk.Target().Find(platform::NameOf(file.Path), entry))
        return false;
    // A folder of the file's name (a link to one included) is no file, and stays.
    if (entry.IsFolder())
        return false;
    const platform::WalkStep step = walk.Target().Delete(entry, platform::ReadOnly::Stays);
    if (!step)
        LeaveEntry(walk.Target(), entry, step, leftovers);
    return static_cast<bool>(step);
}

bool RemoveFolderOrQueue(const TPlace& folder, TLeftovers leftovers) {
    const platform::FolderChain walk = platform::Reach(folder.Root, folder.Path);
    const platform::WalkedFolder* parent = walk.Parent();
    if (parent == nullptr) // the root itself, or the walk ended on the way
        return false;
    if (walk.Step().result == platform::WalkResult::Link)
        return static_cast<bool>(parent->Delete(walk.Entry(), platform::ReadOnly::Stays));
    if (!walk.Step())
        return false;
    // Its own attributes are left as they are: the removal of the folder handed in is the caller's plain
    // removal, as the tree deleter leaves it.
    const platform::WalkStep step = walk.Target().Remove(platform::ReadOnly::Stays);
    if (!step)
        LeaveEntry(*parent, walk.Entry(), step, leftovers);
    return static_cast<bool>(step);
}

bool FileIsAt(const TPlace& file) {
    const platform::FolderChain walk = platform::Reach(file.Root, platform::FolderOf(file.Path));
    platform::ListedEntry entry;
    return walk.Step() && walk.Target().Find(platform::NameOf(file.Path), entry) && !entry.IsFolder();
}

} // namespace u_Define
