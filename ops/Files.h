// Deleting the product's files and folders by handle (platform/FileWalk.h), and what becomes of what
// cannot be deleted now.
#pragma once

#include "ops/Places.h"
#include "platform/FileWalk.h"

#include <string>

namespace u_Define {

// What becomes of a file or folder that cannot be deleted now because it is in use or access to it is
// denied: it stays, or it is queued for deletion at the next start of Windows. Queued only where no
// user can redirect its path: every folder from the root down to it reached without a link, and owned
// and writable only by the system's own accounts (platform/FolderSecurity.h). Anywhere else the path
// could be swapped for a link before the restart, and Windows would delete, as the system, what it
// points to. The user's own places are never asked to queue.
enum class TLeftovers { Stay, QueueForRestart };

// Deletes the file as it is (a read-only file stays). A folder of that name is no file and stays; a
// link to a file is removed as a link where the system can show it is one. True when it is gone now.
bool EraseFileOrQueue(const TPlace& file, TLeftovers leftovers);
// Removes the folder if it is empty (its attributes unchanged); one that cannot be removed now is
// queued as leftovers says. When the folder itself is a link, the link alone is removed where the system
// can show it is one. True when it is gone now.
bool RemoveFolderOrQueue(const TPlace& folder, TLeftovers leftovers);
// Whether path is queued for deletion at the next start of Windows, with nothing queued after that
// puts it back (platform::WhatRestartDoesTo).
bool IsQueuedForRestart(const std::wstring& path);
// Whether there is a file (not a folder) at the place.
bool FileIsAt(const TPlace& file);

// Deletes every file and subfolder inside folder (a path with a drive), whatever their attributes,
// and leaves folder itself. Lets the application handle its waiting messages between entries.
// What cannot be deleted now stays, or is queued for the next start of Windows as leftovers says. A link
// is never emptied, nor queued: inside, it is removed as a link where the system can show it is one; on
// the way to folder, it ends the work there.
void DeleteFolderFiles(const TPlace& folder, TLeftovers leftovers = TLeftovers::Stay);

// --- what the walks of the operations share ---

// An entry that the walk could not delete: queued for the next start of Windows when leftovers asks for
// it, the reason waits for a restart, the entry is no link and no read-only file, and no user can
// redirect a path through its folder or any folder above it; otherwise it stays.
void LeaveEntry(const platform::WalkedFolder& folder, const platform::ListedEntry& entry, const platform::WalkStep& why,
                TLeftovers leftovers);

} // namespace u_Define
