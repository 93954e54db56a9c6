#include "platform/FileSystem.h"

#include "platform/Handles.h"

namespace platform {

namespace {

constexpr DWORD kExcludableAttributes =
    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | 8 /* volume label */ | FILE_ATTRIBUTE_DIRECTORY;

// Index of the byte that starts the character holding the byte at index last. Walks from the
// front, because a trail byte of a double-byte code page can look like any single-byte character.
std::size_t CharacterStart(const std::string& text, std::size_t last, UINT codePage) {
    std::size_t i = 0;
    while (i < last) {
        const std::size_t width = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) ? 2 : 1;
        if (i + width > last)
            return i;
        i += width;
    }
    return i;
}

bool IsSingleByteAt(const std::string& text, std::size_t index, char c, UINT codePage) {
    return text[index] == c && CharacterStart(text, index, codePage) == index;
}

} // namespace

bool FolderExists(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileExistsAt(const std::string& path) {
    WIN32_FIND_DATAA data;
    FindHandle search(::FindFirstFileA(path.c_str(), &data));
    return search && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsLink(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

void ClearAttributes(const std::string& path) {
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

bool EraseFile(const std::string& path) {
    return ::DeleteFileA(path.c_str()) != FALSE;
}

bool RemoveFolder(const std::string& path) {
    return ::RemoveDirectoryA(path.c_str()) != FALSE;
}

void ListEntries(const std::string& pattern, DWORD mask, const std::function<void(const FoundEntry&)>& visit) {
    const DWORD excluded = ~mask & kExcludableAttributes;
    WIN32_FIND_DATAA data;
    FindHandle search(::FindFirstFileA(pattern.c_str(), &data));
    if (!search)
        return;
    do {
        if ((data.dwFileAttributes & excluded) == 0)
            visit(FoundEntry{data.cFileName, data.dwFileAttributes});
    } while (::FindNextFileA(search.get(), &data));
}

std::string LowerAsciiLetters(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return text;
}

std::string AddTrailingBackslash(const std::string& path) {
    return AddTrailingBackslash(path, CP_ACP);
}

std::string AddTrailingBackslash(const std::string& path, UINT codePage) {
    if (!path.empty() && IsSingleByteAt(path, path.size() - 1, '\\', codePage))
        return path;
    return path + '\\';
}

std::string ChangeExtension(const std::string& name, const std::string& extension) {
    return ChangeExtension(name, extension, CP_ACP);
}

std::string ChangeExtension(const std::string& name, const std::string& extension, UINT codePage) {
    std::size_t delimiter = std::string::npos;
    for (std::size_t i = 0; i < name.size();) {
        const bool lead = ::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(name[i])) && i + 1 < name.size();
        if (!lead && (name[i] == '.' || name[i] == '\\' || name[i] == ':'))
            delimiter = i;
        i += lead ? 2 : 1;
    }
    if (delimiter != std::string::npos && name[delimiter] == '.')
        return name.substr(0, delimiter) + extension;
    return name + extension;
}

} // namespace platform
