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

// What the queue does at the next start to what is at path now.
enum class AtRestart {
    Nothing, // no entry of the queue names it
    Deleted, // queued for deletion, and nothing queued after puts anything there again
    PutBack, // a rename queued puts a file there (an updater's pending replace), or into the folder
             // before its deletion, which then fails: it is there after the restart
};

// Runs the queue in its order, as Windows will, for path alone: a deletion of path, then a rename into
// it, leaves a file there; a rename into it, then its deletion, leaves none. A rename from path (it moves
// away, and what it is lives on elsewhere) is no deletion.
AtRestart WhatRestartDoesTo(const std::wstring& path);

} // namespace platform
