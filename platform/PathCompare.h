// Paths as text: whether two are written alike as Windows tells it for file names, whether one lies in
// another, and where a folder a user named lies. Nothing here asks the file system.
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

// text with every %USERPROFILE% (any case) replaced by profileFolder. The user's own profile folder:
// expanded by the system it would be the folder of the account this program runs as.
std::wstring WithProfileFolder(const std::wstring& text, const std::wstring& profileFolder);

// Where a folder that a user's own settings name lies, told from its text alone.
enum class UserPathPlace {
    Inside,   // a path of a local drive ("X:\..."), inside the profile folder
    Outside,  // a path of a local drive outside the profile folder, or of a share ("\\host\share\...")
    NotPlain, // anything else: "\\?\", "\\.\" (a pipe, a device), a DOS device name (CON, NUL, COM1,
              // ...), a stream (":"), a drive-relative or relative path, a variable left in it ("%"),
              // ".." above its root, "/", a wildcard, a control character, a name ending in "." or " "
};
struct UserPath {
    UserPathPlace place = UserPathPlace::NotPlain;
    // Inside and Outside: the path made whole ("." and ".." taken out, repeated backslashes as one,
    // no backslash at the end); NotPlain: L"".
    std::wstring whole;
    // Outside: the root it is reached from, "X:\" or "\\host\share\"; L"" else.
    std::wstring root;
};
// text as the user's settings give it, %USERPROFILE% being profileFolder (a local path as the system
// lists it; with any other, nothing is inside). Only a path that can mean one thing, whoever reads it
// and whatever the file system holds, is Inside or Outside: what the system would read another way
// than a folder of a drive or a share is NotPlain, and is never walked.
UserPath JudgeUserPath(const std::wstring& text, const std::wstring& profileFolder);

} // namespace platform
