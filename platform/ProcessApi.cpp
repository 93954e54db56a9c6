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

namespace {

// Enough for nearly every path; a longer one gets room for the longest the system has (32,767
// characters).
constexpr DWORD kImagePathSizes[] = {MAX_PATH + 1, 32768};

} // namespace

bool ProcessImageFunctions::Bind() {
    if (queryImageName_ != nullptr)
        return true;
    const HMODULE module = ::GetModuleHandleA(names_.module.c_str());
    return module != nullptr && BindByName(module, names_.queryImageName, queryImageName_);
}

bool ProcessImageFunctions::QueryFullProcessImageNameW(HANDLE process, DWORD flags, wchar_t* buffer, DWORD* size) {
    if (!Bind()) {
        ::SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    return queryImageName_(process, flags, buffer, size) != FALSE;
}

std::wstring ProcessImageFunctions::ImagePath(HANDLE process, DWORD* error) {
    for (const DWORD capacity : kImagePathSizes) {
        std::wstring path(capacity, L'\0');
        DWORD size = capacity;
        // 0: the Win32 form, as the program's own paths are written.
        if (QueryFullProcessImageNameW(process, 0, path.data(), &size) && size < capacity) {
            path.resize(size);
            return path;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
    }
    if (error != nullptr)
        *error = ::GetLastError();
    return {};
}

ToolHelpFunctions& ToolHelp() {
    static ToolHelpFunctions functions;
    return functions;
}

ProcessImageFunctions& ProcessImage() {
    static ProcessImageFunctions functions;
    return functions;
}

} // namespace platform
