#include "platform/ProcessApi.h"

#include "platform/BindByName.h"
#include "platform/SystemLibrary.h"

namespace platform {

// A group is bound whole or not at all, so no operation of a half-found group ever runs. A failed
// binding is tried again at the next call.
bool ToolHelpFunctions::Bind() {
    if (createSnapshot_ != nullptr)
        return true;
    const HMODULE module = ::GetModuleHandleA(names_.module.c_str());
    if (module == nullptr)
        return false;
    decltype(createSnapshot_) createSnapshot = nullptr;
    decltype(first_) first = nullptr;
    decltype(next_) next = nullptr;
    if (!BindByName(module, names_.createSnapshot, createSnapshot) || !BindByName(module, names_.first, first) ||
        !BindByName(module, names_.next, next))
        return false;
    first_ = first;
    next_ = next;
    createSnapshot_ = createSnapshot;
    return true;
}

SnapshotHandle ToolHelpFunctions::CreateToolhelp32Snapshot(DWORD flags, DWORD processId) {
    if (!Bind())
        return SnapshotHandle(nullptr);
    return SnapshotHandle(createSnapshot_(flags, processId));
}

bool ToolHelpFunctions::Process32First(HANDLE snapshot, PROCESSENTRY32& entry) {
    return Bind() && first_(snapshot, &entry) != FALSE;
}

bool ToolHelpFunctions::Process32Next(HANDLE snapshot, PROCESSENTRY32& entry) {
    return Bind() && next_(snapshot, &entry) != FALSE;
}

// The library stays loaded once both functions are found; a library that cannot be loaded, or lacks
// one of them, is let go and loaded afresh at the next call.
bool ProcessStatusFunctions::Bind() {
    if (enumModules_ != nullptr)
        return true;
    // A bare name comes from the System folder, never from the program's; a path is taken as it is.
    ModuleHandle library(names_.module.find('\\') == std::string::npos
                             ? LoadSystemLibrary(std::wstring(names_.module.begin(), names_.module.end()).c_str())
                             : ::LoadLibraryA(names_.module.c_str()));
    if (!library)
        return false;
    decltype(enumModules_) enumModules = nullptr;
    decltype(moduleFileName_) moduleFileName = nullptr;
    if (!BindByName(library.get(), names_.enumModules, enumModules) ||
        !BindByName(library.get(), names_.moduleFileName, moduleFileName))
        return false;
    library_ = std::move(library);
    moduleFileName_ = moduleFileName;
    enumModules_ = enumModules;
    return true;
}

bool ProcessStatusFunctions::EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, DWORD* needed) {
    return Bind() && enumModules_(process, modules, size, needed) != FALSE;
}

DWORD ProcessStatusFunctions::GetModuleFileNameExA(HANDLE process, HMODULE module, char* buffer, DWORD size) {
    if (!Bind())
        return 0;
    return moduleFileName_(process, module, buffer, size);
}

ToolHelpFunctions& ToolHelp() {
    static ToolHelpFunctions functions;
    return functions;
}

ProcessStatusFunctions& ProcessStatus() {
    static ProcessStatusFunctions functions;
    return functions;
}

} // namespace platform
