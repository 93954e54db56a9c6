// Where a folder that a user's own settings name lies, told from its text alone: a plain path of a
// local drive inside or outside the user's profile folder, a share, or anything else, which is never
// walked. Nothing here asks the file system.
#pragma once

#include <string>

namespace platform {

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
