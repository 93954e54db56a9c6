#include "classlib/Registry.h"

#include "platform/KoreanText.h"
#include "platform/RegistryKeys.h"

#include <utility>

namespace classlib {

namespace {

constexpr const char* kInvalidDataType = "Invalid data type for '%s'";
constexpr const char* kFailedToGetData = "Failed to get data for '%s'";
// Reads of a value's data, each with the size the one before reported.
constexpr int kReadAttempts = 3;

std::string WithName(std::string message, const std::string& name) {
    message.replace(message.find("%s"), 2, name);
    return message;
}

// The registry counts the longest name in characters, but the ANSI functions hand names out in
// bytes: a Korean character takes two in code page 949, and a buffer sized by the count alone cuts
// such names short (ERROR_MORE_DATA).
DWORD NameBufferSize(DWORD longestInCharacters) {
    CPINFO info{};
    const UINT bytesPerCharacter = ::GetCPInfo(CP_ACP, &info) ? info.MaxCharSize : 4;
    return longestInCharacters * bytesPerCharacter + 1;
}

} // namespace

void TRegistry::SetRootKey(HKEY root) {
    if (root == root_)
        return;
    root_ = root;
    CloseKey();
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
    // A leading backslash means "from the root key". A trailing backslash names the key before it.
    const bool fromRoot = !key.empty() && key.front() == '\\';
    const std::string path = fromRoot ? key.substr(1) : key;
    const HKEY base = fromRoot ? root_ : BaseKey();
    const std::wstring widePath = platform::WideFromKorean(path);
    if (widePath.empty() && !path.empty())
        return false;

    // One name at a time, never through a registry link (platform/RegistryKeys.h). With creation
    // allowed an empty path opens the base again, as RegCreateKeyEx would refuse to create it.
    platform::RegistryKey opened;
    const platform::KeyCreation creation =
        canCreate && !path.empty() ? platform::KeyCreation::Allowed : platform::KeyCreation::Never;
    if (!platform::OpenKeyPath(base, widePath, access_, creation, opened))
        return false;
    current_ = std::move(opened);
    return true;
}

// No RegFlushKey: the system writes the key's changes to disk in its own time.
void TRegistry::CloseKey() {
    current_.reset();
}

void TRegistry::SetAccess(REGSAM access) {
    if (access == access_)
        return;
    CloseKey();
    access_ = access;
}

bool TRegistry::DeleteKey(const std::string& key) {
    // Each key through its own handle, its subkeys first, and a registry link left as it is
    // (platform/RegistryKeys.h). The current key is never touched.
    const std::wstring widePath = platform::WideFromKorean(key);
    return !widePath.empty() && platform::DeleteKeyTree(BaseKey(), widePath, access_);
}

bool TRegistry::DeleteValue(const std::string& name) {
    if (!current_)
        return false;
    return ::RegDeleteValueA(current_.get(), name.c_str()) == ERROR_SUCCESS;
}

void TRegistry::GetValueNames(TStringList& names) const {
    names.Clear();
    DWORD values = 0;
    DWORD longest = 0;
    if (!current_ || ::RegQueryInfoKeyA(current_.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                                        &longest, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        return;
    std::string name(NameBufferSize(longest), '\0');
    for (DWORD index = 0; index < values; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (::RegEnumValueA(current_.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) ==
            ERROR_SUCCESS)
            names.Add(name.substr(0, length));
    }
}

std::string TRegistry::ReadString(const std::string& name) const {
    if (!current_)
        return {};
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (::RegQueryValueExA(current_.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};

    // Another program may make the value longer between asking its size and reading it: the read then
    // gives the new size (ERROR_MORE_DATA), and is tried again with it. A value that keeps growing is
    // not chased for ever.
    std::string data;
    LONG result = ERROR_MORE_DATA;
    for (int attempt = 0; attempt < kReadAttempts && result == ERROR_MORE_DATA; ++attempt) {
        // A NUL after the data, for a text stored without one.
        data.assign(size + 1, '\0');
        result = ::RegQueryValueExA(current_.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                                    &size);
    }
    if (result != ERROR_SUCCESS)
        throw ERegistryException(WithName(kFailedToGetData, name));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(WithName(kInvalidDataType, name));
    data.resize(size);
    return data.substr(0, data.find('\0'));
}

} // namespace classlib
