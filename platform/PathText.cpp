#include "platform/PathText.h"

#include "platform/BindByName.h"

#include <windows.h>

namespace platform {

namespace {

using CompareOrdinalFunction = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);

// Looked up by name: kernel32 has it from Windows Vista on, and the program must still start on
// older systems.
CompareOrdinalFunction CompareOrdinal() {
    static const CompareOrdinalFunction bound = [] {
        CompareOrdinalFunction function = nullptr;
        if (const HMODULE kernel = ::GetModuleHandleA("kernel32.dll"))
            BindByName(kernel, "CompareStringOrdinal", function);
        return function;
    }();
    return bound;
}

} // namespace

bool SamePath(const std::wstring& left, const std::wstring& right) {
    const CompareOrdinalFunction compare = CompareOrdinal();
    return compare != nullptr && compare(left.data(), static_cast<int>(left.size()), right.data(),
                                         static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

std::wstring WithoutTrailingBackslashes(std::wstring path) {
    // A drive's root keeps its backslash: "C:" alone names the drive's current folder.
    while (path.size() > 3 && path.back() == L'\\')
        path.pop_back();
    return path;
}

bool PathIsIn(const std::wstring& path, const std::wstring& folder) {
    const std::wstring base = WithoutTrailingBackslashes(folder);
    if (base.empty() || path.size() < base.size() || !SamePath(path.substr(0, base.size()), base))
        return false;
    return path.size() == base.size() || base.back() == L'\\' || path[base.size()] == L'\\';
}

std::wstring FullPath(const std::wstring& path) {
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return {};
    std::wstring full(size, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size)
        return {};
    full.resize(length);
    return full;
}

std::wstring FolderOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash == 2 ? 3 : slash);
}

std::wstring NameOf(const std::wstring& path) {
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace platform
