#include "ops/u_Define.h"

#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/ProcessApi.h"

#include <cstring>

namespace u_Define {

namespace {

constexpr DWORD kProcessAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE; // 0x0411
constexpr DWORD kPauseAfterTerminationMs = 500;
constexpr DWORD kModulePathSize = 260;
constexpr UINT kExitCode = 0;

// The ANSI record the snapshot fills: 296 bytes in the 32-bit program.
static_assert(sizeof(void*) != 4 || sizeof(PROCESSENTRY32) == 296);

// The path of the process's first module (its executable), or "" when it cannot be read.
std::string ModulePath(HANDLE process) {
    auto& processStatus = platform::ProcessStatus();
    HMODULE module = nullptr;
    DWORD needed = 0;
    if (!processStatus.EnumProcessModules(process, &module, sizeof module, &needed) || module == nullptr)
        return {};
    char buffer[kModulePathSize] = {};
    if (processStatus.GetModuleFileNameExA(process, module, buffer, kModulePathSize) == 0)
        return {};
    // A path cut at the buffer's end may lack its NUL.
    return std::string(buffer, ::strnlen(buffer, kModulePathSize));
}

std::string ExeName(const PROCESSENTRY32& entry) {
    return std::string(entry.szExeFile, ::strnlen(entry.szExeFile, sizeof entry.szExeFile));
}

// Calls onMatch with each process started from exactly the file path, opened with kProcessAccess, in
// the snapshot's order. False when the process list could not be walked to its end.
template <typename OnMatch>
bool ForEachProcessFrom(const std::string& path, OnMatch onMatch) {
    auto& toolHelp = platform::ToolHelp();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    const platform::SnapshotHandle snapshot = toolHelp.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot.get() == INVALID_HANDLE_VALUE)
        return false;
    const std::string target = platform::LowerAsciiLetters(path);
    for (bool found = toolHelp.Process32First(snapshot.get(), entry); found;
         found = toolHelp.Process32Next(snapshot.get(), entry)) {
        const platform::ProcessHandle process(::OpenProcess(kProcessAccess, FALSE, entry.th32ProcessID));
        if (!process)
            continue;
        std::string candidate = ModulePath(process.get());
        if (candidate.empty())
            candidate = ExeName(entry);
        if (platform::LowerAsciiLetters(candidate) == target)
            onMatch(process.get());
    }
    return true;
}

} // namespace

bool TerminateProcessByPath(const std::string& path) {
    try {
        return ForEachProcessFrom(path, [](HANDLE process) {
            ::TerminateProcess(process, kExitCode);
            ::Sleep(kPauseAfterTerminationMs);
        });
    } catch (...) {
        // Nothing may escape: the handles are closed by their owners on the way out.
        return false;
    }
}

bool ProcessRunsFrom(const std::string& path) {
    bool runs = false;
    try {
        ForEachProcessFrom(path, [&](HANDLE process) {
            // A process that was ended may still be listed until its last handle closes.
            DWORD exitCode = 0;
            if (::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE)
                runs = true;
        });
    } catch (...) {
    }
    return runs;
}

} // namespace u_Define
