#include "tests/support/Security.h"

#include "tests/support/Files.h"

#include "platform/Handles.h"

#include <sddl.h>

#include <gtest/gtest.h>

namespace fixture {

namespace {

// The handle's path as "C:\...", as the system names it.
std::wstring PathOf(HANDLE handle) {
    wchar_t path[32768] = {};
    const DWORD length = ::GetFinalPathNameByHandleW(handle, path, 32767, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    std::wstring text(path, length < 32767 ? length : 0);
    if (text.rfind(L"\\\\?\\", 0) == 0)
        text.erase(0, 4);
    while (text.size() > 3 && text.back() == L'\\')
        text.pop_back();
    return text;
}

bool SamePath(const std::wstring& one, std::wstring other) {
    while (other.size() > 3 && other.back() == L'\\')
        other.pop_back();
    return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()), other.c_str(),
                                  static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

platform::SecurityReader DescriptorsByPath(std::vector<std::pair<std::string, std::wstring>> descriptors) {
    return [descriptors = std::move(descriptors)](HANDLE handle) {
        const std::wstring path = PathOf(handle);
        std::wstring sddl = kInstalledSddl;
        for (const auto& [listed, its] : descriptors)
            if (SamePath(path, Widen(listed)))
                sddl = its;
        platform::FileSecurity security{true, {}};
        platform::LocalPtr<void> made;
        ULONG size = 0;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, made.put(), &size)) {
            ADD_FAILURE() << "an SDDL Windows cannot read";
            return security;
        }
        security.descriptor.assign(static_cast<BYTE*>(made.get()), static_cast<BYTE*>(made.get()) + size);
        return security;
    };
}

platform::TokenHandle OwnToken() {
    platform::TokenHandle token;
    EXPECT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, token.put()));
    return token;
}

} // namespace fixture
