// Start-up to the confirmation box: the time from starting a program until its box titled "확인"
// is on the screen. The box is then answered No, which ends either program.
//
//   bench_startup PROGRAM.exe   -> "startup PROGRAM.exe MS"   (PROGRAM beside this program)
#include "bench/BenchSupport.h"

#include <cstdio>
#include <string>

namespace {

constexpr char kBoxClass[] = "#32770";
constexpr char kBoxCaption[] = "확인";
constexpr DWORD kGiveUpMs = 30000;

HWND VisibleBoxOf(DWORD processId) {
    HWND window = nullptr;
    while ((window = ::FindWindowExA(nullptr, window, kBoxClass, kBoxCaption)) != nullptr) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == processId && ::IsWindowVisible(window))
            return window;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: bench_startup PROGRAM.exe\n", stderr);
        return 2;
    }
    const std::string program = argv[1];
    const bench::Stopwatch clock;
    const platform::ProcessHandle process = bench::Start("\"" + bench::ProgramFolder() + program + "\"");
    const DWORD processId = ::GetProcessId(process.get());
    HWND box = nullptr;
    while ((box = VisibleBoxOf(processId)) == nullptr) {
        if (clock.Milliseconds() > kGiveUpMs || ::WaitForSingleObject(process.get(), 1) == WAIT_OBJECT_0)
            bench::Fail(program + " showed no confirmation box");
    }
    const double elapsed = clock.Milliseconds();
    ::PostMessageA(box, WM_COMMAND, IDNO, 0);
    if (!bench::Finish(process, kGiveUpMs))
        bench::Fail(program + " did not end after No");
    std::printf("startup %s %.1f\n", program.c_str(), elapsed);
    return 0;
}
