#include "ops/u_Define.h"

#include "platform/FileSystem.h"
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

// Queued once: the tree deleter visits a folder more than once, and a second run meets the queue of
// the first.
void QueueOnce(const std::string& path) {
    const std::string real = RealPath(path);
    if (!IsQueuedForRestart(path))
        platform::DeleteAtRestart(real);
}

// Windows deletes a queued entry as any deletion does: a read-only file would stay after the restart as
// well, so it is not queued.
bool Queueable(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
           ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (attributes & FILE_ATTRIBUTE_READONLY) == 0);
}

void Leave(const std::string& path, DWORD error, TLeftovers leftovers) {
    if (leftovers == TLeftovers::QueueForRestart && WaitsForRestart(error) && Queueable(path))
        QueueOnce(path);
}

} // namespace

bool EraseFileOrQueue(const std::string& path, TLeftovers leftovers) {
    if (platform::EraseFile(path))
        return true;
    Leave(path, ::GetLastError(), leftovers);
    return false;
}

bool RemoveFolderOrQueue(const std::string& path, TLeftovers leftovers) {
    if (platform::RemoveFolder(path))
        return true;
    Leave(path, ::GetLastError(), leftovers);
    return false;
}

bool IsQueuedForRestart(const std::string& path) {
    const std::string real = platform::LowerAsciiLetters(RealPath(path));
    for (const std::string& queued : platform::QueuedDeletions())
        if (platform::LowerAsciiLetters(queued) == real)
            return true;
    return false;
}

} // namespace u_Define
