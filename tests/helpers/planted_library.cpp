// A library put beside the program under the name of a system library (msimg32.dll, dwmapi.dll, ...),
// as someone who can write the program's folder would. Loaded into a process, it leaves a mark: a
// file named after itself with ".loaded" added, beside it. It does nothing else; what the real
// library of that name would do is missing, except TransparentBlt, passed on to gdi32 (see the .def
// file), so that a program that still imports msimg32 runs on and its mark tells.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t path[MAX_PATH + 16] = {};
    const DWORD length = ::GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    ::lstrcatW(path, L".loaded");
    const HANDLE mark = ::CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE)
        ::CloseHandle(mark);
    return TRUE;
}
