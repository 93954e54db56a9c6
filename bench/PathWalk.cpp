#include "bench/PathWalk.h"

#include "classlib/Application.h"
#include "platform/Handles.h"

#include <windows.h>

namespace bench {

namespace {

bool IsFolder(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsLink(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

template <typename Visit>
void Search(const std::string& pattern, Visit visit) {
    WIN32_FIND_DATAA data;
    platform::FindHandle search(::FindFirstFileA(pattern.c_str(), &data));
    if (!search)
        return;
    do {
        classlib::Application.ProcessMessages();
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            visit(name, data.dwFileAttributes);
    } while (::FindNextFileA(search.get(), &data));
}

} // namespace

void PathWalkDeleteFolderFiles(const std::string& folder) {
    const std::string working = folder.back() == '\\' ? folder : folder + '\\';
    const DWORD own = ::GetFileAttributesA(working.c_str());
    if (own == INVALID_FILE_ATTRIBUTES || !IsFolder(own) || working.size() < 4 ||
        IsLink(::GetFileAttributesA(working.substr(0, working.size() - 1).c_str())))
        return;
    const std::string pattern = working + "*.*";
    Search(pattern, [&](const std::string& name, DWORD attributes) {
        if (IsFolder(attributes) && !IsLink(attributes))
            PathWalkDeleteFolderFiles(working + name);
    });
    Search(pattern, [&](const std::string& name, DWORD attributes) {
        const std::string path = working + name;
        if (IsFolder(attributes) && IsLink(attributes)) {
            ::RemoveDirectoryA(path.c_str());
        } else if (IsFolder(attributes)) {
            PathWalkDeleteFolderFiles(path);
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::RemoveDirectoryA(path.c_str());
        } else {
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            ::DeleteFileA(path.c_str());
        }
    });
}

} // namespace bench
