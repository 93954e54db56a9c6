#include "platform/SystemLibrary.h"

#include "platform/BindByName.h"

#include <delayimp.h>

namespace platform {

namespace {

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// LOAD_LIBRARY_SEARCH_SYSTEM32, named here: older headers lack it.
constexpr DWORD kSearchSystemFolder = 0x00000800;

// How a library named by its full path finds the libraries it needs. With the default directories
// set, the System folder alone (no flag: the defaults apply). Without them, the library's own folder
// first (LOAD_WITH_ALTERED_SEARCH_PATH), which is the System folder, where every library of the
// system finds its own.
DWORD dependencySearch = LOAD_WITH_ALTERED_SEARCH_PATH;

} // namespace

LibrarySearch KeepLibrarySearchInSystemFolder(const LibrarySearchNames& names) {
    // Bound by name: kernel32 lacks it on Windows Vista and on 7 without its update, and an import
    // would keep the program from starting there. kernel32 is always loaded.
    SetDefaultDllDirectoriesFunction setDefault = nullptr;
    if (BindByName(::GetModuleHandleW(L"kernel32.dll"), names.setDefaultDirectories, setDefault) &&
        setDefault(kSearchSystemFolder)) {
        dependencySearch = 0;
        return LibrarySearch::SystemFolderOnly;
    }
    ::SetDllDirectoryW(L"");
    return LibrarySearch::ProgramFolderFirst;
}

std::wstring SystemFolderPath(const wchar_t* name) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\')
        path += L'\\';
    return path + name;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    const std::wstring path = SystemFolderPath(name);
    return path.empty() ? nullptr : ::LoadLibraryExW(path.c_str(), nullptr, dependencySearch);
}

namespace {

// The delayed imports (shell32, ole32) are loaded by the runtime's helper, which asks this hook
// first: it gets the library from the System folder by its full path instead of by its bare name.
FARPROC WINAPI LoadDelayedImport(unsigned notification, PDelayLoadInfo info) {
    if (notification != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
        return nullptr;
    std::wstring name;
    for (const char* c = info->szDll; *c != '\0'; ++c)
        name += static_cast<wchar_t>(static_cast<unsigned char>(*c)); // the names are ASCII
    // Null lets the helper try by name, which the default directories keep in the System folder.
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(LoadSystemLibrary(name.c_str())));
}

} // namespace

} // namespace platform

// The runtime's delay-load helper reads this hook; defining it here replaces the runtime's empty one.
PfnDliHook __pfnDliNotifyHook2 = platform::LoadDelayedImport; // C linkage: declared so in delayimp.h
