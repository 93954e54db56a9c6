#include "platform/RegistryKeys.h"

#include "platform/BindByName.h"

#include <winternl.h>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

using DeleteKeyFunction = NTSTATUS(NTAPI*)(HANDLE);

constexpr REGSAM kViews = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
// The value that makes a key a link (REG_LINK). Any value of that name counts, whatever its type: a
// key that may be a link is never taken for one that is not.
constexpr wchar_t kLinkValue[] = L"SymbolicLinkValue";
// Below HKEY_LOCAL_MACHINE, how many names the first open takes (see OpenKeyPath).
constexpr std::size_t kMachineLevels = 2;
// What a key is opened with to be deleted: to list its subkeys, to check it, to delete it.
constexpr REGSAM kDeleteAccess = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE;

// NtDeleteKey deletes the key its handle is open on: RegDeleteKey takes a name and opens it again,
// and would follow a link put there meanwhile. Bound by name, as ntdll's other undocumented-in-the-SDK
// functions would be on a system without it.
DeleteKeyFunction DeleteKeyByHandle() {
    static const DeleteKeyFunction bound = [] {
        DeleteKeyFunction function = nullptr;
        if (const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll"))
            BindByName(ntdll, "NtDeleteKey", function);
        return function;
    }();
    return bound;
}

std::vector<std::wstring> NamesOf(const std::wstring& path) {
    std::vector<std::wstring> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L'\\', start), path.size());
        if (end > start)
            names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

WalkStep Failure(LONG error) {
    return {WalkResult::Failed, static_cast<DWORD>(error)};
}

WalkStep FromOpen(LONG result) {
    if (result == ERROR_SUCCESS)
        return {};
    if (result == ERROR_FILE_NOT_FOUND)
        return {WalkResult::Missing, static_cast<DWORD>(result)};
    return Failure(result);
}

// A key that cannot be asked whether it is a link counts as none of ours.
WalkStep CheckNotALink(HKEY key) {
    DWORD type = REG_NONE;
    const LONG result = ::RegQueryValueExW(key, kLinkValue, nullptr, &type, nullptr, nullptr);
    if (result == ERROR_FILE_NOT_FOUND)
        return {};
    if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA)
        return {WalkResult::Link, 0};
    return Failure(result);
}

// One step: name (one name, or with followLinks the first names below HKEY_LOCAL_MACHINE) below
// parent, then the check. A missing key is created only after the open found it missing, and only a
// key the create made is taken: one that appeared in between may be a link the create followed
// (Windows documents REG_OPTION_OPEN_LINK for the open only).
WalkStep OpenStep(HKEY parent, const std::wstring& name, REGSAM access, KeyCreation creation, bool followLinks,
                  RegistryKey& key) {
    const DWORD options = followLinks ? 0 : REG_OPTION_OPEN_LINK;
    LONG result = ::RegOpenKeyExW(parent, name.c_str(), options, access | KEY_QUERY_VALUE, key.put());
    if (result == ERROR_FILE_NOT_FOUND && creation == KeyCreation::Allowed) {
        DWORD disposition = 0;
        result = ::RegCreateKeyExW(parent, name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE | options,
                                   access | KEY_QUERY_VALUE, nullptr, key.put(), &disposition);
        if (result == ERROR_SUCCESS && disposition != REG_CREATED_NEW_KEY) {
            key.reset();
            return {WalkResult::Changed, 0};
        }
    }
    if (const WalkStep opened = FromOpen(result); !opened)
        return opened;
    if (const WalkStep checked = CheckNotALink(key.get()); !checked) {
        key.reset();
        return checked;
    }
    return {};
}

// Deletes the subkeys of key, the highest index first so that the indices still to come stay valid,
// and then key itself through its handle. A subkey whose name cannot be read is passed over; the key
// then stays, having subkeys, and so does every key above it.
WalkStep DeleteOpened(HKEY key, REGSAM view, int depth) {
    DWORD subkeys = 0;
    DWORD longest = 0;
    if (const LONG result = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
        result != ERROR_SUCCESS)
        return Failure(result);
    if (subkeys > 0 && depth >= kDeepestKey)
        return {WalkResult::TooDeep, 0};

    WalkStep kept;
    std::wstring name(longest + 1, L'\0');
    for (DWORD index = subkeys; index-- > 0;) {
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            continue;
        RegistryKey subkey;
        WalkStep step = OpenStep(key, name.substr(0, length), kDeleteAccess | view, KeyCreation::Never, false, subkey);
        if (step)
            step = DeleteOpened(subkey.get(), view, depth + 1);
        if (!step && step.result != WalkResult::Missing && kept)
            kept = step;
    }

    const DeleteKeyFunction deleteKey = DeleteKeyByHandle();
    if (deleteKey == nullptr)
        return Failure(ERROR_CALL_NOT_IMPLEMENTED);
    const NTSTATUS status = deleteKey(key);
    if (NT_SUCCESS(status))
        return {};
    return kept ? Failure(static_cast<LONG>(::RtlNtStatusToDosError(status))) : kept;
}

} // namespace

WalkStep OpenKeyPath(HKEY base, const std::wstring& path, REGSAM access, KeyCreation creation, RegistryKey& opened) {
    const std::vector<std::wstring> names = NamesOf(path);
    const REGSAM view = access & kViews;
    RegistryKey key;
    if (names.empty()) {
        // The base again, as RegOpenKeyEx opens it for an empty name.
        if (const WalkStep step = FromOpen(::RegOpenKeyExW(base, L"", 0, access | KEY_QUERY_VALUE, key.put())); !step)
            return step;
        if (const WalkStep checked = CheckNotALink(key.get()); !checked)
            return checked;
        opened = std::move(key);
        return {};
    }

    std::size_t next = 0;
    if (base == HKEY_LOCAL_MACHINE) {
        std::wstring first;
        for (; next < names.size() && next < kMachineLevels; ++next)
            first += (first.empty() ? L"" : L"\\") + names[next];
        const REGSAM stepAccess = next == names.size() ? access : KEY_QUERY_VALUE | view;
        if (const WalkStep step = OpenStep(base, first, stepAccess, creation, true, key); !step)
            return step;
    }
    for (; next < names.size(); ++next) {
        const REGSAM stepAccess = next + 1 == names.size() ? access : KEY_QUERY_VALUE | view;
        RegistryKey below;
        if (const WalkStep step = OpenStep(key ? key.get() : base, names[next], stepAccess, creation, false, below);
            !step)
            return step;
        key = std::move(below);
    }
    opened = std::move(key);
    return {};
}

WalkStep DeleteKeyTree(HKEY base, const std::wstring& path, REGSAM view) {
    std::vector<std::wstring> names = NamesOf(path);
    if (names.empty())
        return Failure(ERROR_BAD_PATHNAME);
    const std::wstring name = names.back();
    names.pop_back();

    RegistryKey parent;
    if (!names.empty()) {
        std::wstring parentPath;
        for (const std::wstring& above : names)
            parentPath += above + L"\\";
        if (const WalkStep step =
                OpenKeyPath(base, parentPath, KEY_QUERY_VALUE | (view & kViews), KeyCreation::Never, parent);
            !step)
            return step;
    }
    RegistryKey key;
    if (const WalkStep step = OpenStep(parent ? parent.get() : base, name, kDeleteAccess | (view & kViews),
                                       KeyCreation::Never, false, key);
        !step)
        return step;
    return DeleteOpened(key.get(), view & kViews, 0);
}

} // namespace platform
