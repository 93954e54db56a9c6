#include "platform/FolderSecurity.h"

#include <sddl.h>

#include <iterator>

namespace platform {

namespace {

// The rights that let an account put another entry, or a link, in a name's place: writing in the
// folder (adding a file or a sub-folder), deleting a child, and taking over the folder's permissions or
// ownership; and the generic rights that hold them before they are mapped.
constexpr ACCESS_MASK kRedirectingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC |
                                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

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

    bool Holds(PSID sid, PSID self) const {
        if (sid == nullptr || !::IsValidSid(sid))
            return false;
        if (self != nullptr && ::IsValidSid(self) && ::EqualSid(sid, self))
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

} // namespace

bool OnlyAdministratorsCanRedirect(PSECURITY_DESCRIPTOR descriptor, PSID self) {
    if (descriptor == nullptr || !::IsValidSecurityDescriptor(descriptor))
        return false;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !Accounts().Holds(owner, self))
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
        if ((mask & kRedirectingRights) != 0 && !Accounts().Holds(trustee, self))
            return false;
    }
    return true;
}

} // namespace platform
