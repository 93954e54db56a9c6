#include "platform/RestartQueue.h"

#include "platform/Handles.h"

namespace platform {

namespace {

// Where MoveFileEx keeps the queue: each entry two texts, the path and where it goes, "" for a
// deletion. When the first value grows too big, Windows goes on in the second.
constexpr char kSessionManagerKey[] = "System\\CurrentControlSet\\Control\\Session Manager";
constexpr const char* kQueueValues[] = {"PendingFileRenameOperations", "PendingFileRenameOperations2"};
// The queue holds native paths: "\??\C:\...".
constexpr char kNativePrefix[] = "\\??\\";

std::vector<std::string> MultiText(HKEY key, const char* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return {};
    std::string data(size + 2, '\0');
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> texts;
    // Empty texts count: an empty target marks a deletion. The list ends at the data's end.
    for (std::size_t start = 0; start < size;) {
        const std::size_t end = data.find('\0', start);
        if (end == std::string::npos || end >= size)
            break;
        texts.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

} // namespace

bool DeleteAtRestart(const std::string& path) {
    return ::MoveFileExA(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

std::vector<std::string> QueuedDeletions() {
    RegistryKey key;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    std::vector<std::string> deletions;
    for (const char* value : kQueueValues) {
        const std::vector<std::string> texts = MultiText(key.get(), value);
        for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
            if (!texts[i + 1].empty())
                continue; // a rename, not a deletion
            std::string path = texts[i];
            if (path.rfind(kNativePrefix, 0) == 0)
                path.erase(0, sizeof kNativePrefix - 1);
            deletions.push_back(path);
        }
    }
    return deletions;
}

} // namespace platform
