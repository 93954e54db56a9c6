// What the removal operations share about walking the file system by handle (platform/FileWalk.h).
#pragma once

#include "ops/u_Define.h"
#include "platform/FileWalk.h"

namespace u_Define {

// An entry that the walk could not delete: queued for the next start of Windows when leftovers asks for
// it, the reason waits for a restart, the entry is no link and no read-only file, and no user can
// redirect a path through its folder or any folder above it; otherwise it stays.
void LeaveEntry(const platform::WalkedFolder& folder, const platform::ListedEntry& entry, const platform::WalkStep& why,
                TLeftovers leftovers);

// The place's path without trailing backslashes, split into its folder and its last name.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

} // namespace u_Define
