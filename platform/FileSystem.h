// What the removal needs of the file system by path. Paths are ANSI strings in the system code page.
// Files and folders are reached, listed and deleted by handle (platform/FileWalk.h); here are only the
// question whether a folder of the system exists, and work on path strings.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

bool FolderExists(const std::string& path);

// Appends a backslash unless the last character already is one. On a double-byte code page a last
// byte 0x5C that is the second byte of a character is not a backslash.
std::string AddTrailingBackslash(const std::string& path);
std::string AddTrailingBackslash(const std::string& path, UINT codePage);

// If the last point, backslash or colon of name is a point, cuts name before it; then appends
// extension.
std::string ChangeExtension(const std::string& name, const std::string& extension);
std::string ChangeExtension(const std::string& name, const std::string& extension, UINT codePage);

} // namespace platform
