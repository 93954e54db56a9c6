/*
 * Tells a 32-bit process on 64-bit Windows from the rest, and lets it reach the files and registry
 * values that WOW64 would otherwise hide from it. RunsRedirected is the base: IsWindows64,
 * SystemWow64Folder and the scope object all decide by it. The system functions are bound at run
 * time, so one that cannot be bound gives a plain "no" or an empty result.
 */
#include "platform/WindowsView.h"

#include "platform/BindByName.h"
#include "platform/Handles.h"
#include "platform/KoreanText.h"
#include "platform/RegistryKeys.h"
#include "platform/SystemLibrary.h"

#include <vector>

namespace platform {

namespace {

using IsWow64Function = BOOL(WINAPI*)(HANDLE, PBOOL);
using Wow64FolderFunction = UINT(WINAPI*)(LPSTR, UINT);
using RedirectionFunction = BOOL(WINAPI*)(PVOID*);
using RevertFunction = BOOL(WINAPI*)(PVOID);

// Bound by name: 32-bit Windows before XP SP2 lacks the first two, and the program must still start
// there.
template <typename Function>
Function Bound(const wchar_t* module, const char* name) {
    Function function = nullptr;
    if (const HMODULE loaded = ::GetModuleHandleW(module))
        BindByName(loaded, name, function);
    // Reached when the module is not loaded yet or the first lookup failed; the result may still
    // be null, so callers test it.
    if (function == nullptr)
        if (const HMODULE loaded = LoadSystemLibrary(module)) // stays loaded: a system library
            BindByName(loaded, name, function);
    return function;
}

// Limits a caller's view to the choice of registry view, so it cannot widen the access asked for.
constexpr REGSAM kViews = KEY_WOW64_32KEY | KEY_WOW64_64KEY;

} // namespace

bool RunsRedirected() {
    if constexpr (sizeof(void*) == 8)
        return false;
    static const IsWow64Function isWow64 = Bound<IsWow64Function>(L"kernel32.dll", "IsWow64Process");
    BOOL wow64 = FALSE;
    return isWow64 != nullptr && isWow64(::GetCurrentProcess(), &wow64) && wow64;
}

bool IsWindows64() {
    return sizeof(void*) == 8 || RunsRedirected();
}

std::string SystemWow64Folder() {
    if (!IsWindows64())
        return {};
    static const Wow64FolderFunction wow64Folder =
        Bound<Wow64FolderFunction>(L"kernel32.dll", "GetSystemWow64DirectoryA");
    if (wow64Folder == nullptr)
        return {};
    char path[MAX_PATH + 1] = {};
    const UINT length = wow64Folder(path, MAX_PATH + 1);
    // A buffer too small gives the size needed, which is above MAX_PATH, so path is not read then.
    return length > 0 && length <= MAX_PATH ? std::string(path, length) : std::string();
}

std::string MachineText(const std::string& key, const std::string& name, REGSAM view) {
    RegistryKey opened;
    if (!OpenKeyPath(HKEY_LOCAL_MACHINE, WideFromKorean(key), KEY_QUERY_VALUE | (view & kViews), KeyCreation::Never,
                     opened))
        return {};
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0)
        return {};
    // Registry strings may be stored without their ending zero; the extra byte, not counted in
    // size, supplies one.
    std::vector<char> data(size + 1, '\0');
    if (::RegQueryValueExA(opened.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    return data.data();
}

NativeFileSystemScope::NativeFileSystemScope() {
    redirected_ = RunsRedirected();
    if (!redirected_)
        return;
    static const RedirectionFunction disable =
        Bound<RedirectionFunction>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
    // Redirection is switched per thread, so the scope must end on the thread that began it.
    // previous_ is meaningful only while disabled_ is true.
    disabled_ = disable != nullptr && disable(&previous_);
}

NativeFileSystemScope::~NativeFileSystemScope() {
    if (!disabled_)
        return;
    static const RevertFunction revert = Bound<RevertFunction>(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
    if (revert != nullptr)
        revert(previous_);
}

} // namespace platform
