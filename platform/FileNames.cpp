#include "platform/FileNames.h"

#include <winternl.h>
#include <ntstatus.h>

#include <cstdint>
#include <vector>

namespace platform {

std::wstring FinalPath(HANDLE handle, DWORD& error) {
    std::vector<std::uint64_t> buffer(128);
    NTSTATUS status = STATUS_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        IO_STATUS_BLOCK io = {};
        const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
        status = ::NtQueryInformationFile(handle, &io, buffer.data(), bytes, FileNameInformation);
        const auto* name = reinterpret_cast<const FILE_NAME_INFORMATION*>(buffer.data());
        if (NT_SUCCESS(status) && name->FileNameLength > 0)
            return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
        if (status != STATUS_BUFFER_OVERFLOW)
            break;
        buffer.resize((name->FileNameLength + sizeof(FILE_NAME_INFORMATION)) / sizeof(std::uint64_t) + 1);
    }
    error = NT_SUCCESS(status) ? ERROR_BAD_PATHNAME : ::RtlNtStatusToDosError(status);
    return {};
}

std::wstring FinalPathWithVolume(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            if (path.rfind(LR"(\\?\UNC\)", 0) == 0)
                return L"\\" + path.substr(7);
            if (path.rfind(LR"(\\?\)", 0) == 0)
                return path.substr(4);
            return path;
        }
        path.assign(length, L'\0');
    }
    return {};
}

DWORD NameCount(HANDLE handle) {
    FILE_STANDARD_INFO standard = {};
    if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return 0;
    return standard.NumberOfLinks;
}

} // namespace platform
