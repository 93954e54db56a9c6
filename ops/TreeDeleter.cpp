#include "ops/u_Define.h"

#include "classlib/Application.h"
#include "platform/FileSystem.h"

namespace u_Define {

namespace {

constexpr const char* kSearchPattern = "*.*";
// Read-only, hidden, system, volume label, folder, archive: entries of every kind.
constexpr DWORD kAllEntries = 63;
// "C:\" is 3 bytes: a drive root is never emptied.
constexpr std::size_t kShortestFolder = 4;

bool IsDotEntry(const std::string& name) {
    return name == "." || name == "..";
}

bool IsFolder(const platform::FoundEntry& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A junction, symbolic link or mount point leads out of the tree: descending into it would empty a
// folder that is not ours. Such an entry is only unlinked.
bool IsLink(const platform::FoundEntry& entry) {
    return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

} // namespace

void DeleteFolderFiles(const std::string& folder, TLeftovers leftovers) {
    if (folder.find(':') == std::string::npos)
        return;
    const std::string workingPath = platform::AddTrailingBackslash(folder);
    if (!platform::FolderExists(workingPath))
        return;
    if (workingPath.size() < kShortestFolder)
        return;
    // The folder handed in may itself be a junction or folder link, made by anyone who can write where
    // it lies (the Start menu is the user's own): emptying it would empty its target, with this
    // program's rights. It is left whole; the caller's removal then takes away the link alone. Its own
    // attributes are read without the trailing backslash, which would name the target instead.
    if (platform::IsLink(workingPath.substr(0, workingPath.size() - 1)))
        return;
    const std::string pattern = workingPath + kSearchPattern;

    // First pass: empty every subfolder.
    platform::ListEntries(pattern, kAllEntries, [&](const platform::FoundEntry& entry) {
        classlib::Application.ProcessMessages();
        if (IsDotEntry(entry.name))
            return;
        if (IsFolder(entry) && !IsLink(entry))
            DeleteFolderFiles(workingPath + entry.name, leftovers);
    });

    // Second pass, a new search: delete every entry.
    platform::ListEntries(pattern, kAllEntries, [&](const platform::FoundEntry& entry) {
        classlib::Application.ProcessMessages();
        if (IsDotEntry(entry.name))
            return;
        const std::string path = workingPath + entry.name;
        if (IsFolder(entry) && IsLink(entry)) {
            // Clearing its attributes could reach through to the target's; removing a junction or a
            // folder link removes the link alone.
            platform::RemoveFolder(path);
        } else if (IsFolder(entry)) {
            // Queued after what it holds, so that it is empty when its turn comes at the restart.
            DeleteFolderFiles(path, leftovers);
            platform::ClearAttributes(path);
            RemoveFolderOrQueue(path, leftovers);
        } else {
            platform::ClearAttributes(path);
            EraseFileOrQueue(path, leftovers);
        }
    });
}

} // namespace u_Define
