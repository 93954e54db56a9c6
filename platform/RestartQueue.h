// Deleting at the next start of Windows what cannot be deleted while Windows runs: a file in use, or
// one that its holder keeps from us. Windows works through the queue before any program starts, in the
// order queued, and removes a queued folder only if it is empty by then.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace platform {

// Queues path (a file or a folder, its real path: no alias of a redirected folder) for deletion at the
// next start. False, with the system's error in GetLastError, when it could not be queued: Windows
// lets only administrators and the system queue.
bool DeleteAtRestart(const std::wstring& path);

// Every path queued for deletion at the next start, as queued, in the order queued.
std::vector<std::wstring> QueuedDeletions();

} // namespace platform
