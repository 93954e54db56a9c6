// The tool-help functions of kernel32.dll and the process-status functions of PSAPI.dll, looked up by
// name at their first use rather than imported, so the program starts on a system that lacks them.
// A group that cannot be bound reports failure from each of its operations; it never stops the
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

struct ProcessStatusNames {
    std::string module = "PSAPI.dll"; // loaded by us at first use
    std::string enumModules = "EnumProcessModules";
    std::string moduleFileName = "GetModuleFileNameExA";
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

class ProcessStatusFunctions {
public:
    explicit ProcessStatusFunctions(ProcessStatusNames names = {}) : names_(std::move(names)) {}
    ProcessStatusFunctions(const ProcessStatusFunctions&) = delete;
    ProcessStatusFunctions& operator=(const ProcessStatusFunctions&) = delete;

    // False when the group is missing.
    bool EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed);
    // The count of characters written; 0 when the group is missing.
    DWORD GetModuleFileNameExA(HANDLE process, HMODULE module, char* buffer, DWORD size);

private:
    bool Bind();

    ProcessStatusNames names_;
    ModuleHandle library_;
    BOOL(WINAPI* enumModules_)(HANDLE, HMODULE*, DWORD, DWORD*) = nullptr;
    DWORD(WINAPI* moduleFileName_)(HANDLE, HMODULE, LPSTR, DWORD) = nullptr;
};

// The program's bindings, made at first use and kept until the program ends.
ToolHelpFunctions& ToolHelp();
ProcessStatusFunctions& ProcessStatus();

} // namespace platform
