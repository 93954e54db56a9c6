#include "ops/Processes.h"

#include "platform/Handles.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"
#include "platform/ProcessApi.h"

#include <cstring>

namespace u_Define {

namespace {

// The least that serves: the executable's path is read with PROCESS_QUERY_LIMITED_INFORMATION, which
// the system grants for processes of either bitness and most other accounts, where the module list
// needed reading another process's memory (PROCESS_VM_READ) and failed from a 32-bit program for a
// 64-bit one.
constexpr DWORD kEndingAccess = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;
constexpr DWORD kLookingAccess = PROCESS_QUERY_LIMITED_INFORMATION;
constexpr DWORD kPauseAfterTerminationMs = 500;
constexpr UINT kExitCode = 0;

// The ANSI record the snapshot fills: 296 bytes in the 32-bit program.
static_assert(sizeof(void*) != 4 || sizeof(PROCESSENTRY32) == 296);

// One process of the list, as far as it could be read.
struct TListedProcess {
    HANDLE Process = nullptr; // null when it could not be opened
    std::wstring Path;        // its executable's full path; "" when it could not be read
    DWORD Error = 0;          // why Process or Path is missing
    std::wstring ExeName;     // the executable's file name, as the snapshot lists it
};

// The process list, walked once: visit sees every process, opened with access where it could be. False
// when the list could not be had (error: why); where the system lacks the list, true without a process.
template <typename Visit>
bool ForEachListedProcess(platform::ProcessImageFunctions& image, DWORD access, Visit visit, DWORD* error = nullptr) {
    auto& toolHelp = platform::ToolHelp();
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    const platform::SnapshotHandle snapshot = toolHelp.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot.get() == INVALID_HANDLE_VALUE) {
        if (error != nullptr)
            *error = ::GetLastError();
        return false;
    }
    for (bool found = toolHelp.Process32First(snapshot.get(), entry); found;
         found = toolHelp.Process32Next(snapshot.get(), entry)) {
        TListedProcess listed;
        listed.ExeName =
            platform::WideFromKorean(std::string(entry.szExeFile, ::strnlen(entry.szExeFile, sizeof entry.szExeFile)));
        const platform::ProcessHandle process(::OpenProcess(access, FALSE, entry.th32ProcessID));
        if (process) {
            listed.Process = process.get();
            listed.Path = image.ImagePath(process.get(), &listed.Error);
        } else {
            listed.Error = ::GetLastError();
        }
        visit(listed);
    }
    return true;
}

std::vector<std::wstring> WidePaths(const std::vector<std::string>& paths) {
    std::vector<std::wstring> wide;
    for (const std::string& path : paths)
        wide.push_back(platform::WideFromKorean(path));
    return wide;
}

bool RunsFrom(const TListedProcess& listed, const std::wstring& path) {
    return !listed.Path.empty() && !path.empty() && platform::SamePath(listed.Path, path);
}

bool StillRunning(HANDLE process) {
    // A process that was ended may still be listed until its last handle closes.
    DWORD exitCode = 0;
    return ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
}

} // namespace

bool TerminateProcessesByPath(const std::vector<std::string>& paths, platform::ProcessImageFunctions& image,
                              const TDeadline& deadline) {
    try {
        const std::vector<std::wstring> targets = WidePaths(paths);
        return ForEachListedProcess(image, kEndingAccess, [&](const TListedProcess& listed) {
            // A process whose path cannot be read is left running: by its file name alone it may be a
            // program of the same name in another folder.
            for (const std::wstring& target : targets) {
                if (RunsFrom(listed, target) && !deadline.Passed()) {
                    ::TerminateProcess(listed.Process, kExitCode);
                    ::Sleep(deadline.Within(kPauseAfterTerminationMs));
                    return;
                }
            }
        });
    } catch (...) {
        // Nothing may escape: the handles are closed by their owners on the way out.
        return false;
    }
}

bool TerminateProcessByPath(const std::string& path) {
    return TerminateProcessesByPath({path});
}

// Never "not running" without having seen the list: this process is always in it, so a list without a
// process was not read.
std::vector<TProgramLook> LookForPrograms(const std::vector<std::string>& paths,
                                          platform::ProcessImageFunctions& image) {
    std::vector<TProgramLook> looks(paths.size());
    DWORD listError = ERROR_PROC_NOT_FOUND;
    std::size_t listed = 0;
    try {
        const std::vector<std::wstring> targets = WidePaths(paths);
        ForEachListedProcess(
            image, kLookingAccess,
            [&](const TListedProcess& process) {
                ++listed;
                if (process.Process != nullptr && !StillRunning(process.Process))
                    return;
                // The process has ended since the list was taken.
                if (process.Process == nullptr && process.Error == ERROR_INVALID_PARAMETER)
                    return;
                for (std::size_t i = 0; i < targets.size(); ++i) {
                    if (RunsFrom(process, targets[i])) {
                        looks[i] = {TProgramState::Runs, 0};
                    } else if (process.Path.empty() && looks[i].State == TProgramState::NotRunning &&
                               platform::SamePath(process.ExeName, platform::NameOf(targets[i]))) {
                        // Of the program's name, from a folder that cannot be read: it may be the product's.
                        looks[i] = {TProgramState::CannotTell, process.Error};
                    }
                }
            },
            &listError);
    } catch (...) {
        listed = 0;
        listError = ERROR_NOT_ENOUGH_MEMORY;
    }
    if (listed == 0)
        looks.assign(paths.size(), {TProgramState::CannotTell, listError});
    return looks;
}

} // namespace u_Define
