// A shell folder of a given user, named by the user's access token.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// The folder csidl (CSIDL_DESKTOPDIRECTORY, ...) of the token's user as the shell keeps it, or "" when
// the shell cannot tell.
std::string UserShellFolder(int csidl, HANDLE token);

} // namespace platform
