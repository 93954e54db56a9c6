#include "platform/FolderSecurity.h"

#include "platform/Accounts.h"
#include "platform/Handles.h"

#include <aclapi.h>
#include <sddl.h>

#include <iterator>
#include <utility>

namespace platform {

namespace {

// The rights that let an account put another entry, or a link, in a name's place (FolderSecurity.h).
// FILE_WRITE_DATA is FILE_ADD_FILE and FILE_APPEND_DATA is FILE_ADD_SUBDIRECTORY: the same bits.
constexpr ACCESS_MASK kRedirectingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES |
                                           FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                           GENERIC_ALL | MAXIMUM_ALLOWED;

// SYSTEM, Administrators and TrustedInstaller (the service SID Windows gives its own files to).
constexpr const wchar_t* kSystemAccounts[] = {
    L"S-1-5-18",
    L"S-1-5-32-544",
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
};

// The system's accounts as SIDs, made once; they live as long as the program.
class SystemAccounts {
public:
    SystemAccounts() {
        for (std::size_t i = 0; i < std::size(kSystemAccounts); ++i)
            ::ConvertStringSidToSidW(kSystemAccounts[i], &sids_[i]);
    }
    SystemAccounts(const SystemAccounts&) = delete;
    SystemAccounts& operator=(const SystemAccounts&) = delete;
    ~SystemAccounts() {
        for (PSID sid : sids_)
            ::LocalFree(sid);
    }

    bool Holds(PSID sid, PSID alsoTrusted) const {
        if (sid == nullptr || !::IsValidSid(sid))
            return false;
        if (alsoTrusted != nullptr && ::IsValidSid(alsoTrusted) && ::EqualSid(sid, alsoTrusted))
            return true;
        for (PSID known : sids_)
            if (known != nullptr && ::EqualSid(sid, known))
                return true;
        return false;
    }

private:
    PSID sids_[std::size(kSystemAccounts)] = {};
};

const SystemAccounts& Accounts() {
    static const SystemAccounts accounts;
    return accounts;
}

bool Denies(BYTE type) {
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The trustee of an entry of the allowing kinds; the object kinds keep it after one or two GUIDs. Null
// for a kind this program does not know.
PSID Trustee(const ACE_HEADER* header) {
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        return const_cast<DWORD*>(&reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->SidStart);
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_OBJECT_ACE*>(header);
        const BYTE* sid = reinterpret_cast<const BYTE*>(&ace->ObjectType);
        if ((ace->Flags & ACE_OBJECT_TYPE_PRESENT) != 0)
            sid += sizeof(GUID);
        if ((ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT) != 0)
            sid += sizeof(GUID);
        return const_cast<BYTE*>(sid);
    }
    default:
        return nullptr;
    }
}

DWORD ReadFromTheSystem(HANDLE handle, PSECURITY_DESCRIPTOR* descriptor) {
    return ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                             nullptr, nullptr, nullptr, descriptor);
}

// Wine's ntdll exports wine_get_version; no Windows does.
bool KeepsNoPermissionsOnFiles() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The account every program runs as where files keep no permissions (FolderSecurity.h); empty on Windows.
const Sid& AlsoTrusted() {
    static const Sid account = [] {
        if (!KeepsNoPermissionsOnFiles())
            return Sid();
        const TokenHandle token = OpenOwnToken();
        return token ? TokenUserSid(token.get()) : Sid();
    }();
    return account;
}

SecurityReader& Reader() {
    static SecurityReader reader = ReadFromTheSystem;
    return reader;
}

} // namespace

bool OnlyAdministratorsCanRedirect(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted) {
    if (descriptor == nullptr || !::IsValidSecurityDescriptor(descriptor))
        return false;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !Accounts().Holds(owner, alsoTrusted))
        return false;
    BOOL present = FALSE;
    BOOL daclDefaulted = FALSE;
    PACL dacl = nullptr;
    if (!::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &daclDefaulted) || !present || dacl == nullptr)
        return false;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        if (!::GetAce(dacl, index, &entry))
            return false;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        if (Denies(header->AceType) || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        // An entry of a kind this program does not know proves nothing safe.
        const PSID trustee = Trustee(header);
        if (trustee == nullptr)
            return false;
        // Every allowing kind holds its mask right after the header.
        const ACCESS_MASK mask = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header)->Mask;
        if ((mask & kRedirectingRights) != 0 && !Accounts().Holds(trustee, alsoTrusted))
            return false;
    }
    return true;
}

PSID AccountTakenAsTheSystems() {
    return AlsoTrusted().empty() ? nullptr : const_cast<BYTE*>(AlsoTrusted().data());
}

bool OnlyAdministratorsCanRedirectOpened(HANDLE handle) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const bool safe = Reader()(handle, &descriptor) == ERROR_SUCCESS &&
                      OnlyAdministratorsCanRedirect(descriptor, AccountTakenAsTheSystems());
    ::LocalFree(descriptor);
    return safe;
}

bool OnlyAdministratorsCanChangeFile(const std::wstring& path) {
    const FileHandle file(::CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    return file && ::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) &&
           (tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
           OnlyAdministratorsCanRedirectOpened(file.get());
}

SecurityReaderScope::SecurityReaderScope(SecurityReader reader)
    : previous_(std::exchange(Reader(), std::move(reader))) {}

SecurityReaderScope::~SecurityReaderScope() {
    Reader() = std::move(previous_);
}

} // namespace platform
