#include "tests/support/Debugging.h"

#include "platform/Handles.h"

#include <gtest/gtest.h>

#include <map>

namespace fixture {

bool BreakpointsWork() {
    char route[16] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_W32_ROUTE", route, sizeof route);
    return !(length > 0 && length < sizeof route && std::string(route) == "qemu");
}

DWORD64 BreakpointHit::Argument(int index) const {
#ifdef _WIN64
    const DWORD64 registers[] = {context.Rcx, context.Rdx, context.R8, context.R9};
    if (index >= 0 && index < 4)
        return registers[index];
    // The fifth on: on the stack, above the return address and the four registers' home space.
    DWORD64 value = 0;
    SIZE_T read = 0;
    const auto address = static_cast<std::uintptr_t>(context.Rsp) + 8 * static_cast<std::uintptr_t>(index + 1);
    ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, &read);
    return index >= 4 && read == sizeof value ? value : 0;
#else
    DWORD value = 0;
    SIZE_T read = 0;
    const auto address =
        static_cast<std::uintptr_t>(context.Esp) + sizeof(DWORD) * static_cast<std::uintptr_t>(index + 1);
    ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, &read);
    return read == sizeof value ? value : 0;
#endif
}

void BreakpointHit::ReturnAtOnce(DWORD64 result, int argumentCount) const {
    platform::ThreadHandle thread(::OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, threadId));
    CONTEXT now = {};
    now.ContextFlags = CONTEXT_FULL;
    if (!thread || !::GetThreadContext(thread.get(), &now)) {
        ADD_FAILURE() << "cannot reach the stopped thread";
        return;
    }
    std::uintptr_t returnAddress = 0;
    SIZE_T read = 0;
#ifdef _WIN64
    ::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(now.Rsp)), &returnAddress,
                        sizeof returnAddress, &read);
    now.Rip = returnAddress;
    now.Rsp += sizeof returnAddress;
    now.Rax = result;
    static_cast<void>(argumentCount);
#else
    ::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(now.Esp)), &returnAddress,
                        sizeof returnAddress, &read);
    now.Eip = static_cast<DWORD>(returnAddress);
    // __stdcall: the function would take its arguments off the stack.
    now.Esp += static_cast<DWORD>(sizeof returnAddress + sizeof(DWORD) * argumentCount);
    now.Eax = static_cast<DWORD>(result);
#endif
    ASSERT_EQ(read, sizeof returnAddress);
    ::SetThreadContext(thread.get(), &now);
}

std::string BreakpointHit::ReadString(DWORD64 address) const {
    std::string text;
    for (char c = 0;; ++address) {
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &c, 1,
                                 &read) ||
            read != 1 || c == '\0' || text.size() > 4096)
            return text;
        text += c;
    }
}

DWORD RunWithBreakpoints(const std::string& exe, const std::vector<std::string>& functions,
                         const std::function<void(const BreakpointHit& hit)>& onHit,
                         std::chrono::milliseconds timeout) {
    struct Breakpoint {
        std::string function;
        BYTE original = 0;
    };
    std::map<void*, Breakpoint> breakpoints;
    for (const auto& function : functions) {
        const auto bang = function.find('!');
        const std::string module = bang == std::string::npos ? "user32.dll" : function.substr(0, bang);
        const std::string name = bang == std::string::npos ? function : function.substr(bang + 1);
        void* address = reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryA(module.c_str()), name.c_str()));
        EXPECT_NE(address, nullptr) << module << " has no " << name;
        if (address != nullptr)
            breakpoints[address] = {name, 0};
    }
    // Threads stepping over the first instruction of a function, with its breakpoint taken out; it is
    // put back once the step is done.
    std::map<DWORD, void*> stepping;

    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start " << exe << " error " << ::GetLastError();
        return STILL_ACTIVE;
    }
    platform::ProcessHandle process(info.hProcess);
    platform::ThreadHandle thread(info.hThread);

    const auto writeByte = [&](void* address, BYTE value) {
        SIZE_T written = 0;
        ::WriteProcessMemory(process.get(), address, &value, 1, &written);
        ::FlushInstructionCache(process.get(), address, 1);
    };

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool armed = false;
    bool timedOut = false;
    DWORD exitCode = STILL_ACTIVE;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, static_cast<DWORD>(std::max<long long>(left.count(), 0)) + 1)) {
            if (!timedOut) {
                timedOut = true;
                ::TerminateProcess(process.get(), STILL_ACTIVE);
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != nullptr)
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const auto& record = event.u.Exception.ExceptionRecord;
            const auto step = stepping.find(event.dwThreadId);
            if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && step != stepping.end()) {
                writeByte(step->second, 0xCC);
                stepping.erase(step);
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else if (!armed) {
                // The loader's breakpoint: every statically imported library, user32 among them, is
                // in place, and the program's own code has not run yet.
                armed = true;
                for (auto& [address, breakpoint] : breakpoints) {
                    SIZE_T read = 0;
                    ::ReadProcessMemory(process.get(), address, &breakpoint.original, 1, &read);
                    writeByte(address, 0xCC);
                }
            } else if (const auto hit = breakpoints.find(record.ExceptionAddress); hit != breakpoints.end()) {
                writeByte(hit->first, hit->second.original);
                platform::ThreadHandle stopped(
                    ::OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId));
                BreakpointHit stop = {hit->second.function, process.get(), event.dwThreadId, {}};
                stop.context.ContextFlags = CONTEXT_FULL;
                ::GetThreadContext(stopped.get(), &stop.context);
                // Back onto the restored byte, for one step; then the breakpoint is put back.
#ifdef _WIN64
                stop.context.Rip = reinterpret_cast<DWORD64>(hit->first);
#else
                stop.context.Eip = reinterpret_cast<DWORD>(hit->first);
#endif
                stop.context.EFlags |= 0x100;
                ::SetThreadContext(stopped.get(), &stop.context);
                stepping[event.dwThreadId] = hit->first;
                onHit(stop);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    return timedOut ? STILL_ACTIVE : exitCode;
}

} // namespace fixture
