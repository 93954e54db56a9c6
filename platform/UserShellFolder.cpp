#include "platform/UserShellFolder.h"

#include "platform/BindByName.h"
#include "platform/SystemLibrary.h"

#include <shlobj.h>

namespace platform {

namespace {

using FolderPathFunction = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);

// SHGetFolderPathW is looked up in shell32 at its first use instead of being imported: shell32 must
// not load when the program starts. A delay-loaded import (as for the shell's other functions) would also take the
// place of the ordinary import in the 32-bit test programs that call it themselves: measured, their calls then went to
// address 0.
FolderPathFunction FolderPathFunctionOfShell() {
    static FolderPathFunction bound = nullptr;
    if (bound == nullptr) {
        // shell32 stays loaded for the rest of the program: its other functions serve the removal too.
        if (const HMODULE shell = LoadSystemLibrary(L"shell32.dll"))
            BindByName(shell, "SHGetFolderPathW", bound);
    }
    return bound;
}

} // namespace

std::wstring UserShellFolder(int csidl, HANDLE token) {
    const FolderPathFunction folderPath = FolderPathFunctionOfShell();
    wchar_t path[MAX_PATH + 1] = {};
    // CSIDL_FLAG_DONT_VERIFY: the shell would otherwise look whether the folder exists, as this
    // process, at whatever the user named, their server included.
    if (folderPath == nullptr ||
        FAILED(folderPath(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, token, SHGFP_TYPE_CURRENT, path)))
        return {};
    return path;
}

} // namespace platform
