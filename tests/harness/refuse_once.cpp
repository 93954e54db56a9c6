// Imported by sandbox_probe.exe. Where UNTSAL_PROBE_REFUSE_ONCE names a file that does not exist yet,
// it makes that file and refuses to load: the process then dies while Windows loads it, before the
// program's first instruction, as Wine very rarely dies when it starts a process under load. Loaded
// again with the file there, it loads.
#include <windows.h>

extern "C" __declspec(dllexport) int RefuseOnceLoaded() {
    return 1;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    char flag[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_PROBE_REFUSE_ONCE", flag, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return TRUE;
    const HANDLE file = ::CreateFileA(flag, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return TRUE;
    ::CloseHandle(file);
    return FALSE;
}
