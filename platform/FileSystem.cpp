#include "platform/FileSystem.h"

namespace platform {

namespace {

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
