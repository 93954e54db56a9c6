// What the removal needs of the file system. Paths are ANSI strings in the system code page.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace platform {

bool FolderExists(const std::string& path);
bool FileExistsAt(const std::string& path);
// True for a junction, symbolic link or mount point (a reparse point) at path itself. Give the path
// without a trailing backslash: with one, the system may answer for the link's target.
bool IsLink(const std::string& path);
void ClearAttributes(const std::string& path);
bool EraseFile(const std::string& path);
bool RemoveFolder(const std::string& path);

struct FoundEntry {
    std::string name; // the long name
    DWORD attributes;
};

// Calls visit for each entry matching pattern, in the file system's order, while the search stays
// open. An entry is left out only when it is hidden, system, a volume label or a folder and mask
// lacks that bit; mask 63 yields every entry, "." and ".." included.
void ListEntries(const std::string& pattern, DWORD mask, const std::function<void(const FoundEntry&)>& visit);

// Byte by byte, the letters A to Z only, for comparing paths without regard to the case of ASCII
// letters. A trail byte of a double-byte character in that range is lowered too; both sides of a
// comparison are lowered alike, so a path still matches itself.
std::string LowerAsciiLetters(std::string text);

// Appends a backslash unless the last character already is one. On a double-byte code page a last
// byte 0x5C that is the second byte of a character is not a backslash.
std::string AddTrailingBackslash(const std::string& path);
std::string AddTrailingBackslash(const std::string& path, UINT codePage);

// If the last point, backslash or colon of name is a point, cuts name before it; then appends
// extension.
std::string ChangeExtension(const std::string& name, const std::string& extension);
std::string ChangeExtension(const std::string& name, const std::string& extension, UINT codePage);

} // namespace platform
