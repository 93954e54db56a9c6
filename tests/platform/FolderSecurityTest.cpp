// Whether a path through a folder is safe to queue for deletion by the system at the next start: the
// decision over the folder's security descriptor, as SDDL. Wine keeps no permissions on files, so the
// descriptors are written here as Windows gives them.
#include "platform/FolderSecurity.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

using platform::OnlyAdministratorsCanRedirect;

namespace {

// TrustedInstaller, the owner of the system's own folders.
#define TI L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"
// C:\Program Files as Windows 10 and 11 install it.
const std::wstring kProgramFiles =
    L"O:" TI L"G:" TI L"D:PAI(A;;FA;;;" TI L")(A;CIIO;GA;;;" TI L")(A;;0x1301bf;;;SY)(A;OICIIO;GA;;;SY)"
    L"(A;;0x1301bf;;;BA)(A;OICIIO;GA;;;BA)(A;;0x1200a9;;;BU)(A;OICIIO;GXGR;;;BU)(A;OICIIO;GA;;;CO)"
    L"(A;;0x1200a9;;;AC)(A;OICIIO;GXGR;;;AC)(A;;0x1200a9;;;S-1-15-2-2)(A;OICIIO;GXGR;;;S-1-15-2-2)";
// A folder an installer made below it: owned by Administrators, every entry inherited.
const std::wstring kInstallFolder =
    L"O:BAG:SYD:AI(A;ID;FA;;;" TI L")(A;CIIOID;GA;;;" TI L")(A;ID;0x1301bf;;;SY)(A;OICIIOID;GA;;;SY)"
    L"(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)";
// The account this program runs as, for the cases that give it a folder.
const wchar_t kSelf[] = L"S-1-5-21-1111111111-2222222222-3333333333-500";
const wchar_t kOtherUser[] = L"S-1-5-21-1111111111-2222222222-3333333333-1001";

struct SecurityCase {
    const char* name;
    std::wstring sddl;
    bool safe;
};

class QueueDecision : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(QueueDecision, OnlyTheSystemsAccountsMayChangeTheFolder) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().sddl.c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr))
        << "error " << ::GetLastError();
    PSID self = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(kSelf, &self));

    EXPECT_EQ(OnlyAdministratorsCanRedirect(descriptor, self), GetParam().safe);

    ::LocalFree(self);
    ::LocalFree(descriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, QueueDecision,
    ::testing::Values(
        SecurityCase{"ProgramFilesAsWindowsInstallsIt", kProgramFiles, true},
        SecurityCase{"InstallFolderAsAnInstallerLeavesIt", kInstallFolder, true},
        // Users given full control, as installers that "fix" their permissions do.
        SecurityCase{"WithFullControlForUsers", kProgramFiles + L"(A;OICI;FA;;;BU)", false},
        SecurityCase{"OwnedByAUser", L"O:" + std::wstring(kOtherUser) + kProgramFiles.substr(kProgramFiles.find(L"G:")),
                     false},
        // A deny entry takes rights away and grants none.
        SecurityCase{"WithADenyEntry", kProgramFiles + L"(D;OICI;FA;;;BU)", true},
        SecurityCase{"WithADenyEntryBeforeAnAllowingOne", kInstallFolder + L"(D;;FA;;;AU)(A;;0x4;;;AU)", false},
        // Each right that lets a user put another entry, or a link, in a name's place.
        SecurityCase{"UsersMayAddAFile", kInstallFolder + L"(A;;0x2;;;BU)", false},
        SecurityCase{"UsersMayAddASubFolder", kInstallFolder + L"(A;;0x4;;;BU)", false},
        SecurityCase{"UsersMayDeleteAChild", kInstallFolder + L"(A;;DC;;;AU)", false},
        SecurityCase{"UsersMayChangeThePermissions", kInstallFolder + L"(A;;WD;;;WD)", false},
        SecurityCase{"UsersMayTakeOwnership", kInstallFolder + L"(A;;WO;;;IU)", false},
        SecurityCase{"UsersHoldGenericWrite", kInstallFolder + L"(A;;GW;;;BU)", false},
        // Rights that change nothing of what a name leads to, and rights only for the folder's children.
        SecurityCase{"UsersMayReadAndWriteAttributes", kInstallFolder + L"(A;;0x1201b9;;;BU)", true},
        SecurityCase{"FullControlOnlyForTheChildren", kInstallFolder + L"(A;OICIIO;FA;;;BU)", true},
        // The account this program runs as cannot attack itself.
        SecurityCase{"OwnedAndWritableByThisProgramsAccount",
                     L"O:" + std::wstring(kSelf) + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + kSelf +
                         L")(A;OICI;0x1200a9;;;WD)",
                     true},
        SecurityCase{"WithoutAnOwner", L"D:(A;;FA;;;SY)", false}),
    [](const auto& param) { return std::string(param.param.name); });

// No access list at all lets everyone do everything. (Made by hand: Wine reads "D:NO_ACCESS_CONTROL" as
// an empty list, which lets nobody do anything.)
TEST(QueueDecision, AFolderWithoutAnAccessListIsEveryones) {
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    PSID administrators = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidW(L"S-1-5-32-544", &administrators));
    ASSERT_TRUE(::SetSecurityDescriptorOwner(&descriptor, administrators, FALSE));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
    EXPECT_FALSE(OnlyAdministratorsCanRedirect(&descriptor, nullptr));
    ::LocalFree(administrators);
}

} // namespace
