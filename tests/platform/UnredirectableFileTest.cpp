// A file no user can redirect or rewrite: which file found there already may be taken, judged from its
// volume and its security descriptor (as SDDL), and what opening one leaves behind when it is refused.
// Wine keeps no permissions on files, so the descriptors are written here as Windows gives them, and
// the file's own are given through a SecurityReaderScope.
#include "platform/UnredirectableFile.h"

#include "tests/support/TestSupport.h"

#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using platform::FileSecurity;
using platform::SecurityReaderScope;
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
        ExistingFileCase{"OwnedByAnAdministratorsAccount", L"O:" ADMINISTRATOR L"D:P(A;;FA;;;SY)(A;;FA;;;BA)", true,
                         kOthers},
        ExistingFileCase{"WritableByAnAdministratorsAccount", kOwnFile + L"(A;;FA;;;" ADMINISTRATOR L")", true,
                         kOthers},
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

    {
        const SecurityReaderScope asOnWindows(UsersMayModify);
        UnredirectableFile users;
        EXPECT_EQ(users.Open(fixture::Widen(old)), platform::FILE_REFUSED_OTHERS_MAY_CHANGE);
        EXPECT_FALSE(users.IsOpen());
        EXPECT_EQ(fixture::ReadText(old), "someone's lines");
    }
    {
        const SecurityReaderScope asOnWindows(OnFat);
        UnredirectableFile fat;
        EXPECT_EQ(fat.Open(fixture::Widen(old)), platform::FILE_REFUSED_NO_PERMISSIONS);
        EXPECT_EQ(fixture::ReadText(old), "someone's lines");
        EXPECT_EQ(fat.Open(fixture::Widen(folder + "new.log")), platform::FILE_REFUSED_NO_PERMISSIONS);
        EXPECT_FALSE(fixture::Exists(folder + "new.log")) << "made where nothing protects it, and left";
    }

    const SecurityReaderScope asOnWindows(AdministratorsOnly);
    UnredirectableFile own;
    EXPECT_EQ(own.Open(fixture::Widen(old)), 0u);
    EXPECT_TRUE(own.IsOpen());
    EXPECT_NE(platform::FileRefusalText(platform::FILE_REFUSED_LINK), nullptr);
    EXPECT_NE(std::string(platform::FileRefusalText(platform::FILE_REFUSED_LINK)).find("DFS"), std::string::npos);
    EXPECT_EQ(platform::FileRefusalText(ERROR_PATH_NOT_FOUND), nullptr);
}

// The names made, removed or renamed in a folder while it lives, as the system reports them
// (ReadDirectoryChangesW). Collect ends with a name the test makes there last: everything before it
// has been reported by then.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder)
        : folder_(folder),
          handle_(::CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr)),
          event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        EXPECT_TRUE(handle_) << "error " << ::GetLastError();
        Ask();
    }
    ~FolderWatch() {
        DWORD bytes = 0;
        if (::CancelIoEx(handle_.get(), &overlapped_))
            ::GetOverlappedResult(handle_.get(), &overlapped_, &bytes, TRUE);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    std::vector<std::wstring> Collect() {
        fixture::MakeFile(folder_ + "\\watch-end.txt");
        std::vector<std::wstring> names;
        while (std::find(names.begin(), names.end(), L"watch-end.txt") == names.end()) {
            DWORD bytes = 0;
            if (::WaitForSingleObject(event_.get(), 10000) != WAIT_OBJECT_0 ||
                !::GetOverlappedResult(handle_.get(), &overlapped_, &bytes, FALSE)) {
                ADD_FAILURE() << "the folder's watch ended without its last name";
                break;
            }
            for (const BYTE* at = buffer_; bytes != 0;) {
                const auto* change = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(at);
                names.emplace_back(change->FileName, change->FileNameLength / sizeof(wchar_t));
                if (change->NextEntryOffset == 0)
                    break;
                at += change->NextEntryOffset;
            }
            Ask();
        }
        return names;
    }

private:
    void Ask() {
        ::ResetEvent(event_.get());
        overlapped_ = {};
        overlapped_.hEvent = event_.get();
        EXPECT_TRUE(::ReadDirectoryChangesW(handle_.get(), buffer_, sizeof buffer_, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                            nullptr, &overlapped_, nullptr))
            << "error " << ::GetLastError();
    }

    std::string folder_;
    platform::FileHandle handle_;
    platform::EventHandle event_;
    OVERLAPPED overlapped_ = {};
    alignas(DWORD) BYTE buffer_[4096] = {};
};

// A log whose folder is reached through a link is refused before anything is made: no file of its name
// ever comes to be where the link leads, not even for a moment (made, then found out and deleted, it
// would have truncated or replaced whatever the link's owner chose). The folder link is planted with
// the prefix (tools/make-prefix.sh): C:\untsal-links\log\folder-link leads to log\target.
TEST(UnredirectableFile, AFolderReachedThroughALinkGetsNoFileMade) {
    const std::string target = "C:\\untsal-links\\log\\target";
    FolderWatch watch(target);
    const SecurityReaderScope asOnWindows(AdministratorsOnly);
    UnredirectableFile log;
    EXPECT_EQ(log.Open(L"C:\\untsal-links\\log\\folder-link\\new.log"), platform::FILE_REFUSED_LINK);
    EXPECT_FALSE(log.IsOpen());
    const std::vector<std::wstring> names = watch.Collect();
    EXPECT_EQ(std::count(names.begin(), names.end(), L"new.log"), 0) << "made through the link";
    EXPECT_FALSE(fixture::Exists(target + "\\new.log"));

    // The same name in a folder reached by its own path is made.
    EXPECT_EQ(log.Open(L"C:\\untsal-links\\log\\target\\new.log"), 0u);
    EXPECT_TRUE(log.IsOpen());
}

} // namespace
