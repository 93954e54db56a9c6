// Whether a path is safe to hand to the system by name (queued for deletion at the next start, a
// control loaded by regsvr32): the decision over a security descriptor, as SDDL, and over a walked chain
// of folders. Wine keeps no permissions on files, so the descriptors are written here as Windows gives
// them, and the walk reads them through the reader seam.
#include "platform/Token.h"
#include "platform/FileWalk.h"
#include "platform/FolderSecurity.h"

#include "tests/support/TestSupport.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

using fixture::kInstalledSddl;
using fixture::kSystemFolderSddl;
using platform::NoUserCanRedirectUnder;

namespace {

// An administrator's own account (an elevated run's) and an ordinary user's.
const std::wstring kAdministrator = L"S-1-5-21-1111111111-2222222222-3333333333-500";
const std::wstring kOtherUser = L"S-1-5-21-1111111111-2222222222-3333333333-1001";

std::wstring OwnedBy(const std::wstring& owner, const std::wstring& sddl) {
    return L"O:" + owner + sddl.substr(sddl.find(L"G:"));
}

struct SecurityCase {
    const char* name;
    std::wstring sddl;
    bool safe;
};

class QueueDecision : public ::testing::TestWithParam<SecurityCase> {};

TEST_P(QueueDecision, OnlyTheSystemsAccountsMayChangeTheEntry) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(GetParam().sddl.c_str(), SDDL_REVISION_1,
                                                                       &descriptor, nullptr))
        << "error " << ::GetLastError();
    EXPECT_EQ(NoUserCanRedirectUnder(descriptor), GetParam().safe);
    ::LocalFree(descriptor);
}

INSTANTIATE_TEST_SUITE_P(
    Descriptors, QueueDecision,
    ::testing::Values(SecurityCase{"ProgramFilesAsWindowsInstallsIt", kSystemFolderSddl, true},
                      SecurityCase{"InstallFolderAsAnInstallerLeavesIt", kInstalledSddl, true},
                      // Who owns it: the owner may always change the permissions.
                      SecurityCase{"OwnedBySystem", OwnedBy(L"SY", kInstalledSddl), true},
                      SecurityCase{"OwnedByAUser", OwnedBy(kOtherUser, kSystemFolderSddl), false},
                      // An elevated run's own account is the account of that administrator's unelevated programs.
                      SecurityCase{"OwnedByAnAdministratorsOwnAccount", OwnedBy(kAdministrator, kInstalledSddl), false},
                      SecurityCase{"WritableByAnAdministratorsOwnAccount",
                                   kInstalledSddl + L"(A;;FA;;;" + kAdministrator + L")", false},
                      SecurityCase{"WithoutAnOwner", L"D:(A;;FA;;;SY)", false},
                      // Users given full control, as installers that "fix" their permissions do.
                      SecurityCase{"WithFullControlForUsers", kSystemFolderSddl + L"(A;OICI;FA;;;BU)", false},
                      // A deny entry takes rights away and grants none.
                      SecurityCase{"WithADenyEntry", kSystemFolderSddl + L"(D;OICI;FA;;;BU)", true},
                      SecurityCase{"WithADenyEntryBeforeAnAllowingOne", kInstalledSddl + L"(D;;FA;;;AU)(A;;0x4;;;AU)",
                                   false},
                      // Each right that lets a user put another entry, or a link, in a name's place.
                      SecurityCase{"UsersMayWriteDataOrAddAFile", kInstalledSddl + L"(A;;0x2;;;BU)", false},
                      SecurityCase{"UsersMayAppendDataOrAddASubFolder", kInstalledSddl + L"(A;;0x4;;;BU)", false},
                      // FSCTL_SET_REPARSE_POINT takes a handle with FILE_WRITE_ATTRIBUTES as well as one with
                      // FILE_WRITE_DATA: writing attributes alone is enough to make a folder a link.
                      SecurityCase{"UsersMayWriteAttributes", kInstalledSddl + L"(A;;0x100;;;BU)", false},
                      SecurityCase{"UsersMayReadAndWriteAttributes", kInstalledSddl + L"(A;;0x1201b9;;;BU)", false},
                      SecurityCase{"UsersMayDeleteAChild", kInstalledSddl + L"(A;;DC;;;AU)", false},
                      SecurityCase{"UsersMayDeleteIt", kInstalledSddl + L"(A;;SD;;;AU)", false},
                      SecurityCase{"UsersMayChangeThePermissions", kInstalledSddl + L"(A;;WD;;;WD)", false},
                      SecurityCase{"UsersMayTakeOwnership", kInstalledSddl + L"(A;;WO;;;IU)", false},
                      SecurityCase{"UsersHoldGenericWrite", kInstalledSddl + L"(A;;GW;;;BU)", false},
                      SecurityCase{"UsersHoldGenericAll", kInstalledSddl + L"(A;;GA;;;BU)", false},
                      SecurityCase{"UsersHoldMaximumAllowed", kInstalledSddl + L"(A;;0x2000000;;;BU)", false},
                      // Rights that change nothing of what a name leads to, and rights only for the folder's children.
                      SecurityCase{"UsersMayReadAndRun", kInstalledSddl + L"(A;;0x1200a9;;;BU)", true},
                      SecurityCase{"UsersMayWriteExtendedAttributes", kInstalledSddl + L"(A;;0x10;;;BU)", true},
                      SecurityCase{"FullControlOnlyForTheChildren", kInstalledSddl + L"(A;OICIIO;FA;;;BU)", true}),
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
    EXPECT_FALSE(NoUserCanRedirectUnder(&descriptor));
    ::LocalFree(administrators);
}

// A walked chain is safe only when every folder on it is: the root, each folder between, and the
// folder itself, each read from its own handle. One folder that users may change is enough.
struct ChainCase {
    const char* name;
    const char* open; // the folder below the scratch folder that users may write attributes of; "" none
    bool safe;
};

class WalkedChain : public ::testing::TestWithParam<ChainCase> {};

TEST_P(WalkedChain, EveryFolderFromTheRootDown) {
    const std::string root = fixture::ScratchFolder();
    fixture::MakeFolder(root + "a\\b");
    const std::string open = GetParam().open;
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath(
        {{root + open, open == "-" ? kInstalledSddl : kInstalledSddl + L"(A;;0x100;;;BU)"}}));

    const platform::FolderChain walk = platform::Reach(fixture::Widen(root), fixture::Widen(root + "a\\b"));
    ASSERT_TRUE(walk.Step());
    EXPECT_EQ(walk.Target().NoUserCanRedirect(), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(Chains, WalkedChain,
                         ::testing::Values(ChainCase{"NoneOpen", "-", true}, ChainCase{"TheRootOpen", "", false},
                                           ChainCase{"AFolderBetweenOpen", "a", false},
                                           ChainCase{"TheFolderItselfOpen", "a\\b", false}),
                         [](const auto& param) { return std::string(param.param.name); });

// The account this program runs as, owning a folder and allowed everything there: not the system's,
// whoever it is (an elevated administrator's unelevated programs run as it too).
TEST(QueueDecision, TheRunningAccountIsNotTrustedForItself) {
    const platform::TokenHandle token = platform::OpenOwnToken();
    ASSERT_TRUE(token);
    const platform::Sid self = platform::TokenUserSid(token.get());
    ASSERT_FALSE(self.empty());
    wchar_t* text = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidW(const_cast<BYTE*>(self.data()), &text));
    const std::wstring sid = text;
    ::LocalFree(text);
    ASSERT_NE(sid, L"S-1-5-18") << "runs as SYSTEM: nothing to show";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        (L"O:" + sid + L"D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + sid + L")(A;OICI;0x1200a9;;;WD)").c_str(), SDDL_REVISION_1,
        &descriptor, nullptr));
    EXPECT_FALSE(NoUserCanRedirectUnder(descriptor));
    ::LocalFree(descriptor);
}

} // namespace
