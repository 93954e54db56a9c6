// The entry point of every test program: before the runtime starts (static initialisers included), it
// leaves an empty file where UNTSAL_BEGAN names one, then hands over to the runtime's own entry.
// The sandbox reads it to tell the one failure it may start again, Wine dying before the program's
// first instruction, from a program of ours that failed, however early: the mark exists then.
// Only kernel32 is called here, since nothing of the runtime is set up yet. The name is taken out of
// the environment, so the programs a test starts leave no mark of their own.
#include <windows.h>

extern "C" int mainCRTStartup();

#ifdef _WIN64
#define UNTSAL_ENTRY_POINT
#else
// Windows gives a 32-bit entry point a stack aligned to 4 bytes only.
#define UNTSAL_ENTRY_POINT __attribute__((force_align_arg_pointer))
#endif

extern "C" UNTSAL_ENTRY_POINT int untsal_began() {
    static const char kName[] = "UNTSAL_BEGAN";
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA(kName, path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const HANDLE mark =
            ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE)
            ::CloseHandle(mark);
    }
    ::SetEnvironmentVariableA(kName, nullptr);
    return mainCRTStartup();
}
