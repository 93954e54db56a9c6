#include "tests/support/RegistryEntries.h"

#include "platform/Handles.h"
#include "platform/KoreanText.h"
#include "tests/support/Platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace fixture {

namespace {

platform::RegistryKey OpenKey(HKEY root, const std::string& key, REGSAM access = KEY_READ) {
    platform::RegistryKey handle;
    ::RegOpenKeyExA(root, key.c_str(), 0, access, handle.put());
    return handle;
}

platform::RegistryKey CreateKey(HKEY root, const std::string& key) {
    platform::RegistryKey handle;
    const LONG rc = ::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                      handle.put(), nullptr);
    EXPECT_EQ(rc, ERROR_SUCCESS) << "cannot create key " << key;
    return handle;
}

} // namespace

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    auto handle = CreateKey(root, key);
    ASSERT_EQ(::RegSetValueExA(handle.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS)
        << "cannot set " << key << "\\" << name;
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text, DWORD type) {
    SetValue(root, key, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value) {
    SetValue(root, key, name, REG_DWORD, &value, sizeof value);
}

void MakeKey(HKEY root, const std::string& key) {
    CreateKey(root, key);
}

bool KeyExists(HKEY root, const std::string& key) {
    return static_cast<bool>(OpenKey(root, key));
}

bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
    auto handle = OpenKey(root, key);
    return handle &&
           ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteKeyTree(HKEY root, const std::string& key) {
    for (const auto& sub : SubkeyNames(root, key))
        DeleteKeyTree(root, key + "\\" + sub);
    ::RegDeleteKeyA(root, key.c_str());
}

std::vector<std::string> ValueNames(HKEY root, const std::string& key) {
    std::vector<std::string> names;
    auto handle = OpenKey(root, key);
    if (!handle)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD length = sizeof name;
        if (::RegEnumValueA(handle.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::string> SubkeyNames(HKEY root, const std::string& key) {
    std::vector<std::string> names;
    auto handle = OpenKey(root, key);
    if (!handle)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (::RegEnumKeyExA(handle.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

void DenyFullAccess(HKEY root, const std::string& key) {
    // A machine key shut for Everyone stays shut for every program of a real Windows, SYSTEM included,
    // and for every later test of the run: only the throw-away prefix may have it.
    if (root == HKEY_LOCAL_MACHINE && !RunsUnderWine()) {
        ADD_FAILURE() << "would shut HKEY_LOCAL_MACHINE\\" << key << " for every program: only in the Wine sandbox";
        return;
    }
    platform::RegistryKey handle = OpenKey(root, key, WRITE_DAC);
    ASSERT_TRUE(handle) << "cannot open " << key << " to change its access";

    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyone;
    ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize));
    // The deny entry comes first: the system stops at the first entry that refuses a right.
    std::vector<BYTE> acl(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + sidSize));
    auto* list = reinterpret_cast<ACL*>(acl.data());
    ASSERT_TRUE(::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION));
    ASSERT_TRUE(::AddAccessDeniedAce(list, ACL_REVISION, KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE, everyone));
    ASSERT_TRUE(::AddAccessAllowedAce(list, ACL_REVISION, KEY_READ, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE));
    ASSERT_EQ(::RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS) << key;

    platform::RegistryKey probe;
    ASSERT_EQ(::RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, probe.put()), ERROR_ACCESS_DENIED)
        << key << " still opens with full access";
    ASSERT_TRUE(OpenKey(root, key)) << key << " no longer opens for reading";
}

std::vector<std::string> QueuedDeletions() {
    std::vector<std::string> paths;
    char data[16384] = {};
    DWORD size = sizeof data - 2;
    if (::RegGetValueA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                       "PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return paths;
    // Pairs of texts: a path, and where it goes, "" for a deletion. The list ends at an empty path.
    std::vector<std::string> texts;
    for (const char* text = data; text < data + size && (text != data + size - 1 || *text != '\0');) {
        texts.emplace_back(text);
        text += texts.back().size() + 1;
    }
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) {
        EXPECT_EQ(texts[i + 1], "") << texts[i] << " is queued to be renamed, not deleted";
        paths.push_back(texts[i]);
    }
    return paths;
}

namespace {

void ListKey(HKEY key, const std::string& path, std::vector<std::string>& lines, REGSAM view) {
    lines.push_back(path);
    // The largest a value's name and data can be; kept between calls, the walk visits many keys.
    static std::vector<wchar_t> name(32768);
    static std::vector<BYTE> data(1 << 20);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        std::string line = path + " [" + platform::Utf8FromWide(std::wstring(name.data(), nameLength)) + "] " +
                           std::to_string(type) + ":";
        static const char digits[] = "0123456789abcdef";
        for (DWORD byte = 0; byte < size; ++byte) {
            line += digits[data[byte] >> 4];
            line += digits[data[byte] & 15];
        }
        lines.push_back(line);
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (::RegEnumKeyExW(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::wstring subkeyName(name.data(), nameLength);
        const std::string subkeyPath = path + "\\" + platform::Utf8FromWide(subkeyName);
        platform::RegistryKey subkey;
        if (::RegOpenKeyExW(key, subkeyName.c_str(), 0, KEY_READ | view, subkey.put()) == ERROR_SUCCESS)
            ListKey(subkey.get(), subkeyPath, lines, view);
        else
            lines.push_back(subkeyPath + " (cannot be read)");
    }
}

} // namespace

std::string RegistryListing(HKEY root, const std::string& key, REGSAM view) {
    std::vector<std::string> lines;
    platform::RegistryKey opened;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, opened.put()) == ERROR_SUCCESS)
        ListKey(opened.get(), key, lines, view);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

void MakeRegistryLink(HKEY root, const std::string& key, const std::string& target) {
    MakeKey(root, key.substr(0, key.rfind('\\')));
    platform::RegistryKey link;
    ASSERT_EQ(::RegCreateKeyExW(root, platform::WideFromKorean(key).c_str(), 0, nullptr, REG_OPTION_CREATE_LINK,
                                KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.put(), nullptr),
              ERROR_SUCCESS)
        << key;
    // An NT path, UTF-16, without a terminating NUL.
    const std::wstring path = L"\\Registry\\Machine\\" + platform::WideFromKorean(target);
    ASSERT_EQ(::RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                               reinterpret_cast<const BYTE*>(path.data()),
                               static_cast<DWORD>(path.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

bool IsRegistryLink(HKEY root, const std::string& key) {
    platform::RegistryKey opened;
    DWORD type = REG_NONE;
    return ::RegOpenKeyExW(root, platform::WideFromKorean(key).c_str(), REG_OPTION_OPEN_LINK, KEY_QUERY_VALUE,
                           opened.put()) == ERROR_SUCCESS &&
           ::RegQueryValueExW(opened.get(), L"SymbolicLinkValue", nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS &&
           type == REG_LINK;
}

} // namespace fixture
