#include "platform/FolderSecurity.h"

#include "platform/Token.h"
#include "platform/Handles.h"

#include <utility>

namespace platform {

namespace {

// The rights that let an account put another entry, or a link, in a name's place (FolderSecurity.h).
// FILE_WRITE_DATA is FILE_ADD_FILE and FILE_APPEND_DATA is FILE_ADD_SUBDIRECTORY: the same bits.
constexpr ACCESS_MASK kRedirectingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES |
                                           FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                           GENERIC_ALL | MAXIMUM_ALLOWED;

// Whether sid is one of the system's own accounts (SystemAccounts), or alsoTrusted.
bool IsSystemAccount(PSID sid, PSID alsoTrusted) {
    if (sid == nullptr || !::IsValidSid(sid))
        return false;
    if (alsoTrusted != nullptr && ::IsValidSid(alsoTrusted) && ::EqualSid(sid, alsoTrusted))
        return true;
    for (const Sid& known : SystemAccounts())
        if (!known.empty() && ::EqualSid(sid, const_cast<BYTE*>(known.data())))
            return true;
    return false;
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

// Built to Microsoft's documentation: Wine stores no permissions on files and makes up what it reads
// back from the Unix mode (its user as owner, everyone let in to read), and its volumes say they keep
// them. The judgement is tested on descriptors written as Windows gives them.
FileSecurity ReadFromTheSystem(HANDLE handle) {
    FileSecurity security;
    DWORD flags = 0;
    security.volumeKeepsPermissions =
        ::GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) != 0;
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetKernelObjectSecurity(handle, kWhat, nullptr, 0, &size);
    if (size == 0)
        return security;
    security.descriptor.resize(size);
    if (!::GetKernelObjectSecurity(handle, kWhat, security.descriptor.data(), size, &size))
        security.descriptor.clear();
    return security;
}

SecurityReader& Reader() {
    static SecurityReader reader = ReadFromTheSystem;
    return reader;
}

// The Wine concession, and the only one. Wine stores no permissions on files: every descriptor it
// reads back is made up from the Unix owner and mode, owned by and writable by the one account that
// runs every program, whatever the file. There, and only there (Wine's ntdll exports
// wine_get_version; no Windows does), that account is taken as the system's; otherwise no folder or
// file could ever pass. On Windows it is null, and the account this program runs as is trusted only
// as SYSTEM. The end-to-end tests that read real descriptors and stand on it:
// RemovalTest.FileInUseIsQueuedAndTheRestartFinishesTheRemoval and SystemFileInUseIsQueuedByItsRealPath
// (the queue's folder check), RemovalTest.ControlThatTalksToTheWindowIsUnregisteredThenDeletedInOrder
// (the control's file and folders) and SilentRun.ItsOwnOldLogIsStartedAfresh (an existing log taken
// again).
const Sid& WinesOneAccount() {
    static const Sid account = [] {
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        if (ntdll == nullptr || ::GetProcAddress(ntdll, "wine_get_version") == nullptr)
            return Sid();
        const TokenHandle token = OpenOwnToken();
        return token ? TokenUserSid(token.get()) : Sid();
    }();
    return account;
}

} // namespace

FileSecurity ReadSecurity(HANDLE handle) {
    return Reader()(handle);
}

SecurityReaderScope::SecurityReaderScope(SecurityReader reader)
    : previous_(std::exchange(Reader(), std::move(reader))) {}

SecurityReaderScope::~SecurityReaderScope() {
    Reader() = std::move(previous_);
}

bool NoUserCanRedirectUnder(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted) {
    if (descriptor == nullptr || !::IsValidSecurityDescriptor(descriptor))
        return false;
    PSID owner = nullptr;
    BOOL ownerDefaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(descriptor, &owner, &ownerDefaulted) || !IsSystemAccount(owner, alsoTrusted))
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
        if ((mask & kRedirectingRights) != 0 && !IsSystemAccount(trustee, alsoTrusted))
            return false;
    }
    return true;
}

PSID AccountTakenAsTheSystems() {
    return WinesOneAccount().empty() ? nullptr : const_cast<BYTE*>(WinesOneAccount().data());
}

bool NoUserCanRedirect(HANDLE handle) {
    FileSecurity security = ReadSecurity(handle);
    return !security.descriptor.empty() &&
           NoUserCanRedirectUnder(security.descriptor.data(), AccountTakenAsTheSystems());
}

} // namespace platform
