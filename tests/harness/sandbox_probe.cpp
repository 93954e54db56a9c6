// A program the sandbox's own test starts through the sandbox, to count how often it is started.
// Each start adds a line to the file UNTSAL_PROBE_STARTS names; then, by its argument:
//   print-then-fail N   prints a line, then ends with exit code N
//   fail-silently N     prints nothing and ends with exit code N
//   pass                prints a line and ends with 0
// It imports refuse_once.dll, which can make its first start die before its first instruction.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __declspec(dllimport) int RefuseOnceLoaded();

int main(int argc, char** argv) {
    char starts[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_PROBE_STARTS", starts, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        const HANDLE file = ::CreateFileA(starts, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(file, "started\n", 8, &written, nullptr);
        ::CloseHandle(file);
    }
    if (argc < 2 || RefuseOnceLoaded() != 1)
        return 2;
    const int code = argc > 2 ? std::atoi(argv[2]) : 0;
    if (std::strcmp(argv[1], "fail-silently") == 0)
        return code;
    std::printf("probe: %s\n", argv[1]);
    std::fflush(stdout);
    return std::strcmp(argv[1], "pass") == 0 ? 0 : code;
}
