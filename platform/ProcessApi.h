// The tool-help functions of kernel32.dll, and the function that names a process's executable, looked
// up by name at their first use rather than imported, so the program starts on a system that lacks
// them. A group that cannot be bound reports failure from each of its operations; it never stops the
// program.
#pragma once

#include <windows.h>
#include <tlhelp32.h>

#include "platform/Handles.h"

#include <string>

namespace platform {

// Where each group is looked up. Only tests name other places.
struct ToolHelpNames {
    std::string module = "kernel32.dll"; // already loaded in every process: never loaded by us
    std::string createSnapshot = "CreateToolhelp32Snapshot";
    std::string first = "Process32First"; // the ANSI forms carry no suffix
    std::string next = "Process32Next";
};

struct ProcessImageNames {
    std::string module = "kernel32.dll"; // Windows Vista and later have it there
    std::string queryImageName = "QueryFullProcessImageNameW";
};

class ToolHelpFunctions {
public:
    explicit ToolHelpFunctions(ToolHelpNames names = {}) : names_(std::move(names)) {}
    ToolHelpFunctions(const ToolHelpFunctions&) = delete;
    ToolHelpFunctions& operator=(const ToolHelpFunctions&) = delete;

    // INVALID_HANDLE_VALUE when the snapshot fails; null when the group is missing.
    SnapshotHandle CreateToolhelp32Snapshot(DWORD flags, DWORD processId);
    bool Process32First(HANDLE snapshot, PROCESSENTRY32& entry);
    bool Process32Next(HANDLE snapshot, PROCESSENTRY32& entry);

private:
    bool Bind();

    ToolHelpNames names_;
    HANDLE(WINAPI* createSnapshot_)(DWORD, DWORD) = nullptr;
    BOOL(WINAPI* first_)(HANDLE, PROCESSENTRY32*) = nullptr;
    BOOL(WINAPI* next_)(HANDLE, PROCESSENTRY32*) = nullptr;
};

// The full path of a process's executable, read from the system's own record of the process with no
// more access than PROCESS_QUERY_LIMITED_INFORMATION. It serves processes of either bitness: the
// module list (EnumProcessModules) of a 64-bit process cannot be read from a 32-bit program on 64-bit
// Windows.
class ProcessImageFunctions {
public:
    explicit ProcessImageFunctions(ProcessImageNames names = {}) : names_(std::move(names)) {}
    ProcessImageFunctions(const ProcessImageFunctions&) = delete;
    ProcessImageFunctions& operator=(const ProcessImageFunctions&) = delete;

    // False with ERROR_PROC_NOT_FOUND as the last error when the function is missing.
    bool QueryFullProcessImageNameW(HANDLE process, DWORD flags, wchar_t* buffer, DWORD* size);
    // The path in the form programs use ("C:\..."), of any length; "" when it cannot be read (error:
    // the Windows error).
    std::wstring ImagePath(HANDLE process, DWORD* error = nullptr);

private:
    bool Bind();

    ProcessImageNames names_;
    BOOL(WINAPI* queryImageName_)(HANDLE, DWORD, LPWSTR, PDWORD) = nullptr;
};

// The program's bindings, made at first use and kept until the program ends.
ToolHelpFunctions& ToolHelp();
ProcessImageFunctions& ProcessImage();

} // namespace platform
