// A debugged child stopped at breakpoints in system functions, to read what it passes them.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace fixture {

using namespace std::chrono_literals;

// Where a debugged child stands at a breakpoint: the function, and the child's registers and memory.
struct BreakpointHit {
    std::string function;
    HANDLE process;
    DWORD threadId;  // the child's thread that made the call
    CONTEXT context; // at the function's first instruction
    // The function's argument at index (0 first), as the calling convention passes it: in Rcx, Rdx,
    // R8 and R9 for a 64-bit child, on the stack above the return address for a 32-bit one.
    DWORD64 Argument(int index) const;
    // Makes the stopped call return result to its caller at once, without running the function
    // (argumentCount: how many arguments a 32-bit __stdcall function takes off the stack). The step the
    // breakpoint is put back after is then the caller's next instruction.
    void ReturnAtOnce(DWORD64 result, int argumentCount) const;
    // A NUL-terminated string of the child's memory.
    std::string ReadString(DWORD64 address) const;
};

// Runs exe as a debugged child with a breakpoint at the start of each named function: "Name" for a
// function of user32, "module.dll!Name" for another module's (system modules lie at the same address
// in every process of a prefix). onHit runs in this thread while the child stands at the breakpoint,
// at every call made by the child's threads one at a time (a call that another thread makes while
// one steps over the breakpoint is missed). Returns the child's exit code, or STILL_ACTIVE when it
// did not end within timeout (it is then ended).
DWORD RunWithBreakpoints(const std::string& exe, const std::vector<std::string>& functions,
                         const std::function<void(const BreakpointHit& hit)>& onHit,
                         std::chrono::milliseconds timeout = 60s);

// Whether RunWithBreakpoints can stop a child here. Not where 32-bit Wine runs under qemu-i386 user
// emulation (UNTSAL_W32_ROUTE=qemu): measured, the debugged child then dies of an illegal
// instruction (0xC000001D) at its first breakpoint.
bool BreakpointsWork();

} // namespace fixture
