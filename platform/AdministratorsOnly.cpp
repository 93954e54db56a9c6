#include "platform/AdministratorsOnly.h"

namespace platform {

std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = SECURITY_MAX_SID_SIZE;
    if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size))
        return {};
    sid.resize(size);
    return sid;
}

AdministratorsOnly::AdministratorsOnly(DWORD access, bool administratorsOwn)
    : system_(WellKnownSid(WinLocalSystemSid)), administrators_(WellKnownSid(WinBuiltinAdministratorsSid)) {
    if (system_.empty() || administrators_.empty())
        return;
    // An ACE is its header and its SID in place of the SidStart member.
    const DWORD aceBase = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD);
    acl_.resize(sizeof(ACL) + 2 * aceBase + system_.size() + administrators_.size());
    const auto acl = reinterpret_cast<PACL>(acl_.data());
    built_ = ::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
             ::AddAccessAllowedAce(acl, ACL_REVISION, access, system_.data()) &&
             ::AddAccessAllowedAce(acl, ACL_REVISION, access, administrators_.data()) &&
             ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             // Protected: the entries of the folder above (which may let users read) are not added.
             ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) &&
             (!administratorsOwn || ::SetSecurityDescriptorOwner(&descriptor_, administrators_.data(), FALSE));
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

} // namespace platform
