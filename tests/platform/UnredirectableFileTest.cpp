// A file no user can redirect or rewrite: which file found there already may be taken, judged from its
// volume and its security descriptor (as SDDL), and what opening one leaves behind when it is refused.
// Wine keeps no permissions on files, so the descriptors are written here as Windows gives them, and
// the file's own are given to the object through its reader.
#include "platform/UnredirectableFile.h"

#include "tests/support/TestSupport.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

using platform::FileSecurity;
using platform::UnredirectableFile;

namespace {

// A descriptor as the system would give it, from SDDL.
std::vector<BYTE> Descriptor(const std::wstring& sddl) {
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &made, &size)) {
        ADD_FAILURE() << "SDDL not taken: error " << ::GetLastError();
        return {};
    }
    std::vector<BYTE> bytes(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + size);
    ::LocalFree(made);
    return bytes;
}

// The program's own new file: Administrators own it, only SYSTEM and Administrators are let in,
// nothing inherited.
const std::wstring kOwnFile = L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)";
// A file an administrator made in C:\Windows\Logs: every entry inherited from the folder.
const std::wstring kInLogsFolder = L"O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)(A;ID;0x1200a9;;;BU)";
// Someone's account, and an administrator's: the account the program runs as in the table.
#define SOMEONE L"S-1-5-21-1111111111-2222222222-3333333333-1001"
#define ADMINISTRATOR L"S-1-5-21-1111111111-2222222222-3333333333-500"
#define TRUSTED_INSTALLER L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"

struct ExistingFileCase {
    const char* name;
    std::wstring sddl;
    bool volumeKeepsPermissions;
    DWORD why;
};

class ExistingFile : public ::testing::TestWithParam<ExistingFileCase> {};

TEST_P(ExistingFile, IsTakenOnlyWhenNobodyButTheSystemsAccountsMayChangeIt) {
    FileSecurity security;
    security.volumeKeepsPermissions = GetParam().volumeKeepsPermissions;
    if (!GetParam().sddl.empty())
        security.descriptor = Descriptor(GetParam().sddl);
    EXPECT_EQ(platform::WhyExistingFileRefused(security, nullptr), GetParam().why);
}

constexpr DWORD kTaken = 0;
constexpr DWORD kOthers = platform::FILE_REFUSED_OTHERS_MAY_CHANGE;

INSTANTIATE_TEST_SUITE_P(
    Descriptors, ExistingFile,
    ::testing::Values(
        ExistingFileCase{"TheProgramsOwn", kOwnFile, true, kTaken},
        ExistingFileCase{"MadeInTheWindowsLogsFolder", kInLogsFolder, true, kTaken},
        ExistingFileCase{"OwnedBySystem", L"O:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kTaken},
        ExistingFileCase{"OwnedByTrustedInstaller", L"O:" TRUSTED_INSTALLER L"D:P(A;;FA;;;" TRUSTED_INSTALLER L")",
                         true, kTaken},
        // What inheritance gives a file in C:\Temp or a folder made under ProgramData.
        ExistingFileCase{"UsersMayModifyByInheritance", kInLogsFolder + L"(A;ID;0x1301bf;;;BU)", true, kOthers},
        ExistingFileCase{"AuthenticatedUsersMayWrite", kOwnFile + L"(A;;FW;;;AU)", true, kOthers},
        ExistingFileCase{"UsersMayAppend", kOwnFile + L"(A;;0x4;;;BU)", true, kOthers},
        ExistingFileCase{"EveryoneHoldsGenericWrite", kOwnFile + L"(A;;GW;;;WD)", true, kOthers},
        ExistingFileCase{"UsersMayChangeThePermissions", kOwnFile + L"(A;;WD;;;BU)", true, kOthers},
        ExistingFileCase{"InteractiveUsersMayTakeOwnership", kOwnFile + L"(A;;WO;;;IU)", true, kOthers},
        ExistingFileCase{"UsersMayOnlyRead", kOwnFile + L"(A;;FR;;;BU)", true, kTaken},
        // Its owner keeps the right to change its permissions, whatever they say.
        ExistingFileCase{"OwnedBySomeone", L"O:" SOMEONE L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kOthers},
        ExistingFileCase{"OwnedByUsers", L"O:BUD:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kOthers},
        ExistingFileCase{"OwnedByEveryone", L"O:WDD:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kOthers},
        // An administrator's own account, even the one the program runs as elevated: that administrator's
        // unelevated programs run as it too.
        ExistingFileCase{"OwnedByAnAdministratorsAccount", L"O:" ADMINISTRATOR L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kOthers},
        ExistingFileCase{"WritableByAnAdministratorsAccount", kOwnFile + L"(A;;FA;;;" ADMINISTRATOR L")", true, kOthers},
        ExistingFileCase{"WritableByAnotherAdministratorsAccount", kOwnFile + L"(A;;FA;;;" SOMEONE L")", true, kOthers},
        ExistingFileCase{"WithoutAnOwner", L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true, kOthers},
        ExistingFileCase{"WhoseSecurityCannotBeRead", L"", true, kOthers},
        // FAT and exFAT keep no permissions: whatever a descriptor says, everyone may do everything.
        ExistingFileCase{"OnAVolumeWithoutPermissions", kOwnFile, false, platform::FILE_REFUSED_NO_PERMISSIONS}),
    [](const auto& param) { return std::string(param.param.name); });

// The security a test gives the file it opens, in place of what Wine (which keeps none) would tell.
FileSecurity UsersMayModify(HANDLE) {
    return {true, Descriptor(kInLogsFolder + L"(A;ID;0x1301bf;;;BU)")};
}
FileSecurity AdministratorsOnly(HANDLE) {
    return {true, Descriptor(kOwnFile)};
}
FileSecurity OnFat(HANDLE) {
    return {false, {}};
}

// A refused file is not the program's to change: it stays, byte for byte, and nothing is held open.
// One the program made where permissions are not kept goes again.
TEST(UnredirectableFile, ARefusedFileStaysAsItWasAndAMadeOneGoes) {
    const std::string folder = fixture::ScratchFolder();
    const std::string old = folder + "old.log";
    fixture::MakeFile(old, "someone's lines");

    UnredirectableFile users(UsersMayModify);
    EXPECT_EQ(users.Open(fixture::Widen(old)), platform::FILE_REFUSED_OTHERS_MAY_CHANGE);
    EXPECT_FALSE(users.IsOpen());
    EXPECT_EQ(fixture::ReadText(old), "someone's lines");

    UnredirectableFile fat(OnFat);
    EXPECT_EQ(fat.Open(fixture::Widen(old)), platform::FILE_REFUSED_NO_PERMISSIONS);
    EXPECT_EQ(fixture::ReadText(old), "someone's lines");
    EXPECT_EQ(fat.Open(fixture::Widen(folder + "new.log")), platform::FILE_REFUSED_NO_PERMISSIONS);
    EXPECT_FALSE(fixture::Exists(folder + "new.log")) << "made where nothing protects it, and left";

    UnredirectableFile own(AdministratorsOnly);
    EXPECT_EQ(own.Open(fixture::Widen(old)), 0u);
    EXPECT_TRUE(own.IsOpen());
    EXPECT_NE(platform::FileRefusalText(platform::FILE_REFUSED_LINK), nullptr);
    EXPECT_NE(std::string(platform::FileRefusalText(platform::FILE_REFUSED_LINK)).find("DFS"), std::string::npos);
    EXPECT_EQ(platform::FileRefusalText(ERROR_PATH_NOT_FOUND), nullptr);
}

} // namespace
