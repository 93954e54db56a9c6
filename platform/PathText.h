// Paths as text: whether two are written alike as Windows tells it for file names, whether one lies in
// another, and a path split into its folder and last name. Nothing here asks the file system.
//
// Comparison is character by character in UTF-16, each character taken in its capital form (the same
// table the file systems fold names with), nothing else normalised. Comparing code page 949 bytes with
// the letters A to Z lowered would also lower the second byte of a double-byte character (0x41 to
// 0x5A), and take two different Korean names for one.
#pragma once

#include <string>

namespace platform {

// True when left and right are equal but for the case of their letters (any script). Two spellings
// of one file that differ otherwise (a short 8.3 name, a link, "..") are different paths. False
// where the system lacks the comparison (before Windows Vista): two paths are never taken for one
// there.
bool SamePath(const std::wstring& left, const std::wstring& right);

// Whether path is folder or lies below it.
bool PathIsIn(const std::wstring& path, const std::wstring& folder);
// The path made whole, with "." and ".." taken out as the system takes them (GetFullPathNameW),
// without asking the file system; L"" when it cannot be made whole.
std::wstring FullPath(const std::wstring& path);
// The path without the backslashes at its end; a drive's root ("C:\\") keeps its own.
std::wstring WithoutTrailingBackslashes(std::wstring path);

// path split at its last backslash: the folder before it (a drive's root keeps its backslash, "C:\\")
// and the name after it, "" when path ends in one. Without a backslash the folder is "" and the name is
// path. The one splitter of a path into folder and name.
std::wstring FolderOf(const std::wstring& path);
std::wstring NameOf(const std::wstring& path);

} // namespace platform
