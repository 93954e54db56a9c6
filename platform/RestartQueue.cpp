#include "platform/RestartQueue.h"

#include "platform/Handles.h"
#include "platform/PathText.h"

#include <iterator>

namespace platform {

namespace {

// Where MoveFileEx keeps the queue: each entry two texts, the path and where it goes, "" for a
// deletion. When the first value grows too big, Windows goes on in the second.
constexpr wchar_t kSessionManagerKey[] = L"System\\CurrentControlSet\\Control\\Session Manager";
constexpr const wchar_t* kQueueValues[] = {L"PendingFileRenameOperations", L"PendingFileRenameOperations2"};
// The queue holds native paths: "\??\C:\...".
constexpr wchar_t kNativePrefix[] = L"\\??\\";

std::vector<std::wstring> MultiText(HKEY key, const wchar_t* name) {
    DWORD type = 0;
    DWORD size = 0;
    if (::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return {};
    std::wstring data(size / sizeof(wchar_t) + 2, L'\0');
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
        return {};
    const std::size_t length = size / sizeof(wchar_t);
    std::vector<std::wstring> texts;
    // Empty texts count: an empty target marks a deletion. The list ends at the data's end.
    for (std::size_t start = 0; start < length;) {
        const std::size_t end = data.find(L'\0', start);
        if (end == std::wstring::npos || end >= length)
            break;
        texts.push_back(data.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

// A queued path as the program names it: the target of a rename that may replace what is there is
// marked "!" before the native prefix.
std::wstring Unqueued(const std::wstring& queued) {
    std::wstring path = !queued.empty() && queued[0] == L'!' ? queued.substr(1) : queued;
    if (path.rfind(kNativePrefix, 0) == 0)
        path.erase(0, std::size(kNativePrefix) - 1);
    return path;
}

} // namespace

bool DeleteAtRestart(const std::wstring& path) {
    return ::MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

AtRestart WhatRestartDoesTo(const std::wstring& path) {
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKey, 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return AtRestart::Nothing;
    AtRestart fate = AtRestart::Nothing;
    // What renames queued so far put below path and nothing took away again: a deletion of path as a
    // folder fails while they are there.
    std::vector<std::wstring> inside;
    for (const wchar_t* value : kQueueValues) {
        const std::vector<std::wstring> texts = MultiText(key.get(), value);
        for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
            const std::wstring from = Unqueued(texts[i]);
            std::erase_if(inside, [&](const std::wstring& put) { return SamePath(put, from); });
            if (texts[i + 1].empty()) {
                if (SamePath(from, path))
                    fate = inside.empty() ? AtRestart::Deleted : AtRestart::PutBack;
                continue;
            }
            const std::wstring to = Unqueued(texts[i + 1]);
            if (SamePath(to, path))
                fate = AtRestart::PutBack;
            else if (PathIsIn(to, path))
                inside.push_back(to);
        }
    }
    return fate;
}

} // namespace platform
