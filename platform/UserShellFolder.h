// A shell folder of a given user, named by the user's access token.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The folder csidl (CSIDL_DESKTOPDIRECTORY, ...) of the token's user (without a token, of the process's
// own user) as the shell keeps it, in UTF-16, or L"" when the shell cannot tell. Not asked of the file
// system: whether it exists is not looked at. Wide, because the user's profile may hold characters
// that the program's code page lacks.
std::wstring UserShellFolder(int csidl, HANDLE token);

} // namespace platform
