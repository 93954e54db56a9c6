// What cannot be deleted now, and the look at what remains afterwards: the real queue of deletions at
// the next start of Windows (PendingFileRenameOperations) in the test's prefix.
#include "ops/Files.h"
#include "ops/Places.h"
#include "ops/ProductFacts.h"
#include "ops/Profiles.h"
#include "ops/RemovalCheck.h"
#include "ops/Traces.h"

#include "platform/Token.h"
#include "platform/FileSystem.h"
#include "platform/FileWalk.h"
#include "tests/support/TestSupport.h"

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>
#include <functional>

using namespace u_Define;

namespace {

const std::string kSessionManager = "System\\CurrentControlSet\\Control\\Session Manager";
const std::string kInstall = "C:\\Program Files\\tsal";

// path (code page 949) reached from root.
TPlace Place(const std::string& root, const std::string& path) {
    return {fixture::Widen(root), fixture::Widen(path)};
}

// What the check says of path: the outcome that names it, Gone when none does.
TTraceOutcome Verdict(const TTraceOutcomes& outcomes, const std::string& path) {
    for (const auto& outcome : outcomes)
        if (fixture::LowerAscii(outcome.Trace) == fixture::LowerAscii(path))
            return outcome;
    return {path, TTraceState::Gone, 0, {}};
}

// The install folder emptied while one file in it is held open: the file and the folders above it are
// queued for the restart. The file stays held as long as the returned handle.
platform::FileHandle EmptyTheInstallFolderAroundAHeldFile(const std::string& held) {
    fixture::MakeFile(held);
    platform::FileHandle holder = fixture::HoldOpen(held);
    const TPlace install = Place("C:\\Program Files", kInstall);
    DeleteFolderFiles(install, TLeftovers::QueueForRestart);
    RemoveFolderOrQueue(install, TLeftovers::QueueForRestart);
    return holder;
}

struct LeftoverCase {
    const char* name;
    std::function<platform::FileHandle(const std::string& path)> arrange;
    TLeftovers leftovers;
    bool goneNow;
    bool queued;
    TTraceState verdict;
    DWORD error;
    bool inUse; // whose holders the look asks about
};

platform::FileHandle Plain(const std::string& path) {
    fixture::MakeFile(path);
    return {};
}
platform::FileHandle Missing(const std::string&) {
    return {};
}
platform::FileHandle InUse(const std::string& path) {
    fixture::MakeFile(path);
    return fixture::HoldOpen(path);
}
platform::FileHandle ReadOnly(const std::string& path) {
    fixture::MakeFile(path, "x", FILE_ATTRIBUTE_READONLY);
    return {};
}
// Windows lets only administrators queue; here the queue's key refuses a writer instead.
platform::FileHandle InUseQueueRefused(const std::string& path) {
    fixture::DenyFullAccess(HKEY_LOCAL_MACHINE, kSessionManager);
    return InUse(path);
}

class LeftoverOutcome : public ::testing::TestWithParam<LeftoverCase> {};

// Wine stores no permissions; the folders here get those Windows gives an installer's folders.
TEST_P(LeftoverOutcome, ActionAndVerdict) {
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath({}));
    const LeftoverCase& c = GetParam();
    const std::string path = kInstall + "\\" + c.name + ".dat";
    fixture::MakeFolder(kInstall);
    const platform::FileHandle holder = c.arrange(path);

    EXPECT_EQ(EraseFileOrQueue(Place("C:\\Program Files", path), c.leftovers), c.goneNow);
    const auto queue = fixture::QueuedDeletions();
    EXPECT_EQ(std::count(queue.begin(), queue.end(), "\\??\\" + path), c.queued ? 1 : 0);
    EXPECT_EQ(IsQueuedForRestart(fixture::Widen(path)), c.queued);
    // A second attempt, as the tree deleter makes, queues nothing twice.
    EraseFileOrQueue(Place("C:\\Program Files", path), c.leftovers);
    EXPECT_EQ(fixture::QueuedDeletions().size(), queue.size());

    const TTraceOutcome verdict = Verdict(CheckRemoval({}), path);
    EXPECT_EQ(verdict.State, c.verdict);
    EXPECT_EQ(verdict.Error, c.error);
    EXPECT_EQ(verdict.InUse, c.inUse ? fixture::Widen(path) : L"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeftoverOutcome,
    ::testing::Values(
        LeftoverCase{"deleted", Plain, TLeftovers::QueueForRestart, true, false, TTraceState::Gone, 0, false},
        LeftoverCase{"missing", Missing, TLeftovers::QueueForRestart, false, false, TTraceState::Gone, 0, false},
        LeftoverCase{"in_use", InUse, TLeftovers::QueueForRestart, false, true, TTraceState::QueuedForRestart, 0, true},
        LeftoverCase{"in_use_where_the_user_writes", InUse, TLeftovers::Stay, false, false, TTraceState::Remains,
                     ERROR_SHARING_VIOLATION, true},
        // Windows would not delete it at the restart either; and nobody holds it.
        LeftoverCase{"read_only", ReadOnly, TLeftovers::QueueForRestart, false, false, TTraceState::Remains,
                     ERROR_ACCESS_DENIED, false},
        LeftoverCase{"queueing_refused", InUseQueueRefused, TLeftovers::QueueForRestart, false, false,
                     TTraceState::Remains, ERROR_SHARING_VIOLATION, true}),
    [](const auto& param) { return std::string(param.param.name); });

// A file held deep in a tree: the file first, then each folder above it up to the top, deepest first,
// so that each is empty when Windows comes to it. Nothing behind a link is queued, nor the link.
// C:\untsal-links is planted in the master prefix (tools/make-prefix.sh): tree\link and tree\sub\link
// lead to target, outside tree; what target holds is held open too, so a walk through a link would
// queue it.
TEST(RestartQueue, FilesThenTheirFoldersDeepestFirstAndNeverALink) {
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath({}));
    const std::string tree = "C:\\untsal-links\\tree";
    const std::string held = tree + "\\sub\\deep\\held.dat";
    fixture::MakeFile(held);
    const platform::FileHandle holder = fixture::HoldOpen(held);
    const platform::FileHandle sentinel = fixture::HoldOpen("C:\\untsal-links\\target\\sentinel.txt");
    ASSERT_TRUE(sentinel);

    DeleteFolderFiles(Place("C:\\untsal-links", tree), TLeftovers::QueueForRestart);
    RemoveFolderOrQueue(Place("C:\\untsal-links", tree), TLeftovers::QueueForRestart);

    const std::vector<std::string> queued = {"\\??\\" + held, "\\??\\" + tree + "\\sub\\deep",
                                             "\\??\\" + tree + "\\sub", "\\??\\" + tree};
    EXPECT_EQ(fixture::QueuedDeletions(), queued);
    EXPECT_TRUE(fixture::Exists("C:\\untsal-links\\target\\sentinel.txt"));
}

// Where a user may change a folder on the way, or a queued folder itself, nothing through it is queued:
// the user could make it a link before the restart. What is held there remains, and the end says so.
struct OpenFolderCase {
    const char* name;
    const char* held;  // below the install folder: a file, or a folder (ending in a backslash) held open
    const char* open;  // below the install folder: the folder users may change
    std::wstring sddl; // its descriptor
};

const std::wstring kUser = L"S-1-5-21-1111111111-2222222222-3333333333-1001";

class RestartQueueRefused : public ::testing::TestWithParam<OpenFolderCase> {};

TEST_P(RestartQueueRefused, NothingBelowAFolderAUserMayChange) {
    std::string held = kInstall + GetParam().held;
    const bool folder = held.back() == '\\';
    if (folder)
        held.pop_back();
    folder ? fixture::MakeFolder(held) : fixture::MakeFile(held);
    // Without delete sharing: neither goes while it is held.
    const platform::FileHandle holder(::CreateFileA(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                    folder ? FILE_FLAG_BACKUP_SEMANTICS : 0, nullptr));
    ASSERT_TRUE(holder);
    const platform::SecurityReaderScope asOnWindows(
        fixture::DescriptorsByPath({{kInstall + GetParam().open, GetParam().sddl}}));
    const TPlace install = Place("C:\\Program Files", kInstall);
    DeleteFolderFiles(install, TLeftovers::QueueForRestart);
    RemoveFolderOrQueue(install, TLeftovers::QueueForRestart);

    // Folders above the open one may be queued (Windows skips one that is not empty by its turn); nothing
    // at or below it is.
    const std::string open = "\\??\\" + kInstall + GetParam().open;
    for (const std::string& queued : fixture::QueuedDeletions())
        EXPECT_NE(queued.rfind(open, 0), 0u) << queued << " is queued";
    const TTraceOutcomes outcomes = CheckRemoval({});
    EXPECT_EQ(Verdict(outcomes, held).State, TTraceState::Remains);
    EXPECT_EQ(RemovalEnd(outcomes), TRemovalEnd::Incomplete);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, RestartQueueRefused,
    ::testing::Values(OpenFolderCase{"UsersMayWriteAttributesOfTheFilesFolder", "\\sub\\deep\\held.dat", "\\sub\\deep",
                                     fixture::kInstalledSddl + L"(A;;0x100;;;BU)"},
                      OpenFolderCase{"UsersMayAddFilesAbove", "\\sub\\deep\\held.dat", "\\sub",
                                     fixture::kInstalledSddl + L"(A;;0x2;;;BU)"},
                      OpenFolderCase{"AUserOwnsTheInstallFolder", "\\sub\\deep\\held.dat", "",
                                     L"O:" + kUser +
                                         fixture::kInstalledSddl.substr(fixture::kInstalledSddl.find(L"G:"))},
                      // The queued folder itself: held open, with nothing in it to queue first.
                      OpenFolderCase{"UsersMayWriteAttributesOfTheQueuedFolder", "\\sub\\held\\", "\\sub\\held",
                                     fixture::kInstalledSddl + L"(A;;0x100;;;BU)"}),
    [](const auto& param) { return std::string(param.param.name); });

// The same on Windows, with the permissions the system keeps: a folder of the test's own in Program Files
// where users may write attributes, one where they may add files, one owned by the account the test runs
// as. It changes only what it plants, and puts the queue back as it found it.
struct WindowsFolderCase {
    const char* name;
    ACCESS_MASK usersMay; // 0: the folder is given to the running account instead
};

class RestartQueueOnWindows : public ::testing::TestWithParam<WindowsFolderCase> {};

// The queue as it was, put back when the test ends, whatever it queued.
class KeptQueue {
public:
    KeptQueue() {
        ::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, key_.put());
        DWORD size = 0;
        had_ = key_ && ::RegQueryValueExA(key_.get(), kValue, nullptr, &type_, nullptr, &size) == ERROR_SUCCESS;
        data_.resize(size);
        if (had_)
            had_ = ::RegQueryValueExA(key_.get(), kValue, nullptr, &type_, data_.data(), &size) == ERROR_SUCCESS;
    }
    ~KeptQueue() {
        if (!key_)
            return;
        if (had_)
            ::RegSetValueExA(key_.get(), kValue, 0, type_, data_.data(), static_cast<DWORD>(data_.size()));
        else
            ::RegDeleteValueA(key_.get(), kValue);
    }
    KeptQueue(const KeptQueue&) = delete;
    KeptQueue& operator=(const KeptQueue&) = delete;

private:
    static constexpr char kValue[] = "PendingFileRenameOperations";
    platform::RegistryKey key_;
    bool had_ = false;
    DWORD type_ = REG_MULTI_SZ;
    std::vector<BYTE> data_;
};

TEST_P(RestartQueueOnWindows, NothingBelowAFolderAUserMayChange) {
    SKIP_WHERE_WINE_LACKS("permissions on files");
    const std::string folder = std::string("C:\\Program Files\\untsal-test-") + GetParam().name;
    if (!::CreateDirectoryA(folder.c_str(), nullptr))
        GTEST_SKIP() << "cannot plant in Program Files (error " << ::GetLastError() << "): run elevated";
    const KeptQueue keptQueue;
    const std::string held = folder + "\\sub\\held.dat";
    fixture::MakeFile(held);
    std::wstring wide = fixture::Widen(folder);
    if (GetParam().usersMay != 0) {
        PACL current = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          &current, nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        wchar_t users[] = L"S-1-5-32-545";
        PSID usersSid = nullptr;
        ASSERT_TRUE(::ConvertStringSidToSidW(users, &usersSid));
        EXPLICIT_ACCESSW grant = {};
        grant.grfAccessPermissions = GetParam().usersMay;
        grant.grfAccessMode = GRANT_ACCESS;
        grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        grant.Trustee.ptstrName = static_cast<LPWSTR>(usersSid);
        PACL changed = nullptr;
        ASSERT_EQ(::SetEntriesInAclW(1, &grant, current, &changed), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_EQ(::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                          changed, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ::LocalFree(changed);
        ::LocalFree(usersSid);
        ::LocalFree(descriptor);
    } else {
        const platform::TokenHandle token = platform::OpenOwnToken();
        platform::Sid self = platform::TokenUserSid(token.get());
        ASSERT_FALSE(self.empty());
        EXPECT_EQ(::SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, self.data(), nullptr,
                                          nullptr, nullptr),
                  static_cast<DWORD>(ERROR_SUCCESS));
    }
    {
        const platform::FileHandle holder = fixture::HoldOpen(held);
        DeleteFolderFiles(Place("C:\\Program Files", folder), TLeftovers::QueueForRestart);
        RemoveFolderOrQueue(Place("C:\\Program Files", folder), TLeftovers::QueueForRestart);
        for (const std::string& queued : fixture::QueuedDeletions())
            EXPECT_EQ(queued.find(folder), std::string::npos) << queued << " is queued";
    }
    DeleteFolderFiles(Place("C:\\Program Files", folder), TLeftovers::Stay);
    RemoveFolderOrQueue(Place("C:\\Program Files", folder), TLeftovers::Stay);
    EXPECT_FALSE(fixture::Exists(folder)) << "the planted folder stays";
}

INSTANTIATE_TEST_SUITE_P(Folders, RestartQueueOnWindows,
                         ::testing::Values(WindowsFolderCase{"UsersMayWriteAttributes", FILE_WRITE_ATTRIBUTES},
                                           WindowsFolderCase{"UsersMayAddFiles", FILE_ADD_FILE},
                                           WindowsFolderCase{"OwnedByTheRunningAccount", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

// In the install folder, what is queued waits for the restart, and a link remains (no handle under Wine
// shows it to be a link, so it is not removed) without what it leads to being named: the end says so.
TEST(RemovalCheck, ToldEntryByEntryWithoutLookingBehindALink) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "only in the Wine sandbox: it moves Program Files aside for the prefix's planted links";
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath({}));
    const std::string held = kInstall + "\\sub\\held.dat";
    const platform::FileHandle holder = EmptyTheInstallFolderAroundAHeldFile(held);

    TTraceOutcomes outcomes = CheckRemoval({});
    EXPECT_EQ(Verdict(outcomes, held).State, TTraceState::QueuedForRestart);
    EXPECT_EQ(Verdict(outcomes, kInstall + "\\sub").State, TTraceState::QueuedForRestart);
    EXPECT_EQ(Verdict(outcomes, kInstall).State, TTraceState::QueuedForRestart);
    EXPECT_EQ(RemovalEnd(outcomes), TRemovalEnd::CompleteAtRestart);

    // A link inside: it remains, named as itself; the sentinel it leads to is never named.
    fixture::MakeLink(kInstall + "\\sub\\link", "../../../untsal-links/target");
    outcomes = CheckRemoval({});
    const TTraceOutcome inside = Verdict(outcomes, kInstall + "\\sub\\link");
    EXPECT_EQ(inside.State, TTraceState::Remains);
    EXPECT_EQ(inside.Reason, ReasonText(TReason::Link));
    for (const TTraceOutcome& outcome : outcomes)
        EXPECT_EQ(outcome.Trace.find("sentinel"), std::string::npos) << outcome.Trace;

    // The same install folder as a link to a folder with files.
    ASSERT_TRUE(::MoveFileA("C:\\Program Files", "C:\\Program Files.real"));
    ASSERT_TRUE(::MoveFileA("C:\\untsal-links\\top\\Program Files", "C:\\Program Files"));
    outcomes = CheckRemoval({});
    const TTraceOutcome link = Verdict(outcomes, kInstall);
    EXPECT_EQ(link.State, TTraceState::Remains);
    EXPECT_EQ(link.Reason, ReasonText(TReason::Link));
    EXPECT_EQ(Verdict(outcomes, kInstall + "\\keep.txt").State, TTraceState::Gone) << "looked behind the link";
    EXPECT_EQ(RemovalEnd(outcomes), TRemovalEnd::Incomplete);
}

// A stand-in Restart Manager that names one holder for every file, numbered by the question.
int questions = 0;
DWORD WINAPI StartSession(DWORD* session, DWORD, WCHAR*) {
    *session = 1;
    return ERROR_SUCCESS;
}
DWORD WINAPI RegisterResources(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*) {
    ++questions;
    return ERROR_SUCCESS;
}
DWORD WINAPI GetList(DWORD, UINT* needed, UINT* count, RM_PROCESS_INFO list[], LPDWORD) {
    *needed = 1;
    if (*count < 1)
        return ERROR_MORE_DATA;
    list[0] = {};
    list[0].Process.dwProcessId = static_cast<DWORD>(questions);
    std::wcscpy(list[0].strAppName, L"holder.exe");
    *count = 1;
    return ERROR_SUCCESS;
}
DWORD WINAPI EndSession(DWORD) {
    return ERROR_SUCCESS;
}
const platform::RestartManagerFunctions kOneHolderEach = {StartSession, RegisterResources, GetList, EndSession};

// Who holds what the look found in use is asked for the files alone (a folder queued after them is
// told by them), once each, and for no more than a run's share of them.
TEST(RemovalCheck, WhoHoldsAFileInUseIsAskedOnceForAFewFilesOnly) {
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath({}));
    const platform::RestartManagerScope standIn(&kOneHolderEach);
    const std::string held = kInstall + "\\sub\\held.dat";
    const platform::FileHandle holder = EmptyTheInstallFolderAroundAHeldFile(held);

    TTraceOutcomes outcomes = CheckRemoval({});
    questions = 0;
    AskWhoHolds(outcomes);
    EXPECT_EQ(questions, 1);
    const TTraceOutcome file = Verdict(outcomes, held);
    ASSERT_TRUE(file.Holders);
    ASSERT_EQ(file.Holders->size(), 1u);
    EXPECT_EQ(file.Holders->front().executable, L"holder.exe");
    for (const std::string& folder : {kInstall + "\\sub", kInstall}) {
        const TTraceOutcome queued = Verdict(outcomes, folder);
        EXPECT_EQ(queued.State, TTraceState::QueuedForRestart) << folder;
        EXPECT_FALSE(queued.Holders) << folder;
    }
    AskWhoHolds(outcomes);
    EXPECT_EQ(questions, 1) << "asked again";

    TTraceOutcomes many(kMostHoldersAsked + 5, {"f", TTraceState::Remains, ERROR_SHARING_VIOLATION, {}, L"C:\\f"});
    many.insert(many.begin(), {"k", TTraceState::Remains, ERROR_SHARING_VIOLATION});
    questions = 0;
    AskWhoHolds(many);
    EXPECT_EQ(questions, static_cast<int>(kMostHoldersAsked));
    EXPECT_FALSE(many.front().Holders) << "no file: nothing to ask";
    EXPECT_TRUE(many[kMostHoldersAsked].Holders);
    EXPECT_FALSE(many[kMostHoldersAsked + 1].Holders) << "asked past the run's share";
}

// A chain of folders deeper than the walk goes, as anyone who may write in the folder can build one:
// the folder below its deepest level is never gone into and stays, with everything above it; the look
// says why, and the run does not end complete. Both walks cost opens in proportion to the chain.
TEST(RemovalCheck, AChainDeeperThanTheWalkGoesRemainsReported) {
    const auto opensOf = [](const std::function<void()>& work) {
        const std::uint64_t before = platform::WalkerOpens();
        work();
        return platform::WalkerOpens() - before;
    };
    fixture::MakeFolder(kInstall);
    const std::uint64_t lookAtNothing = opensOf([] { CheckRemoval({}); });

    // The install folder lies one below its root (Program Files); its n-th sub-folder n + 1.
    std::wstring folder = L"\\\\?\\" + fixture::Widen(kInstall);
    std::string deepest = kInstall;
    for (int level = 1; level <= platform::kDeepestFolder; ++level) {
        folder += L"\\d";
        deepest += "\\d";
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << "level " << level << ", error " << ::GetLastError();
        const platform::FileHandle file(::CreateFileW((folder + L"\\file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file);
    }
    const std::wstring above = folder.substr(0, folder.size() - 2);
    const TPlace install = Place("C:\\Program Files", kInstall);

    const std::uint64_t removal = opensOf([&] {
        DeleteFolderFiles(install, TLeftovers::Stay);
        RemoveFolderOrQueue(install, TLeftovers::Stay);
    });
    EXPECT_LE(removal, 3u * (platform::kDeepestFolder + 2));
    EXPECT_EQ(::GetFileAttributesW((above + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the deepest level gone into keeps its file";
    EXPECT_NE(::GetFileAttributesW((folder + L"\\file.txt").c_str()), INVALID_FILE_ATTRIBUTES);

    TTraceOutcomes outcomes;
    const std::uint64_t look = opensOf([&] { outcomes = CheckRemoval({}); });
    EXPECT_LE(look, lookAtNothing + 3u * (platform::kDeepestFolder + 2));
    const TTraceOutcome tooDeep = Verdict(outcomes, deepest);
    EXPECT_EQ(tooDeep.State, TTraceState::Remains);
    EXPECT_EQ(tooDeep.Reason, ReasonText(TReason::TooDeep));
    EXPECT_EQ(Verdict(outcomes, kInstall).State, TTraceState::Remains);
    EXPECT_EQ(RemovalEnd(outcomes), TRemovalEnd::Incomplete);
}

// The look at a profile's trust database: every value whose text is the publisher's remains, named;
// any other value is no trace. A value name of Korean characters takes two bytes a character in code
// page 949, more than the system's count of the longest name says.
TEST(RemovalCheck, ThePublishersValuesAreFoundWhateverTheirNames) {
    const std::string key = product::kTrustDatabaseKeys[0];
    const std::string trace = "HKEY_CURRENT_USER\\" + key + " : ";
    struct Case {
        const char* name;
        DWORD type;
        const char* text;
        bool remains;
    };
    const Case cases[] = {
        {"maker", REG_SZ, "Merova", true},         {"테살로 게시자", REG_SZ, "Merova", true},
        {"게시자", REG_EXPAND_SZ, "Merova", true}, {"other", REG_SZ, "Merov", false},
        {"bytes", REG_BINARY, "Merova", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::DeleteKeyTree(HKEY_CURRENT_USER, key);
        fixture::SetValue(HKEY_CURRENT_USER, key, c.name, c.type, c.text, static_cast<DWORD>(std::strlen(c.text) + 1));
        const TTraceOutcomes outcomes = CheckProfile(TUserProfile{});
        const TTraceOutcome named = Verdict(outcomes, trace + c.name + " = Merova");
        EXPECT_EQ(named.State, c.remains ? TTraceState::Remains : TTraceState::Gone);
        EXPECT_EQ(RemovalEnd(outcomes), c.remains ? TRemovalEnd::Incomplete : TRemovalEnd::Complete);
    }
}

// The queue for the next start planted as an updater (or an earlier run) leaves it: pairs of a path and
// where it goes, "" for a deletion, "!" before a target that replaces what is there.
void PlantQueue(const std::vector<std::string>& texts) {
    std::string data;
    for (const std::string& text : texts)
        data += (text.empty() || text[0] == '!' ? text : "\\??\\" + text) + '\0';
    data += '\0';
    fixture::SetValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations", REG_MULTI_SZ, data.data(),
                      static_cast<DWORD>(data.size()));
}

const std::string kProgram = kInstall + "\\tesalo.exe";
const std::string kNew = kInstall + "\\new.tmp";
const std::string kReplace = "!\\??\\" + kProgram;

struct QueueCase {
    const char* name;
    std::vector<std::string> queue;
    TTraceState verdict; // of the program, held open so that it is there
    const char* reason;
};

class RestartQueueOrder : public ::testing::TestWithParam<QueueCase> {};

// The queue runs in its order at the next start: a rename into the program's path after its deletion
// (an updater's pending replace) puts it back, and the look says so; one before the deletion does not.
// A rename into a folder before the folder's deletion keeps it (Windows removes only an empty one).
TEST_P(RestartQueueOrder, WhatARenameQueuedIntoAProductPathLeaves) {
    fixture::MakeFile(kNew);
    fixture::MakeFile(kProgram);
    const platform::FileHandle holder = fixture::HoldOpen(kProgram);
    PlantQueue(GetParam().queue);

    const TTraceOutcome verdict = Verdict(CheckRemoval({}), kProgram);
    EXPECT_EQ(verdict.State, GetParam().verdict);
    EXPECT_EQ(verdict.Reason, GetParam().reason);
    EXPECT_EQ(IsQueuedForRestart(fixture::Widen(kProgram)), GetParam().verdict == TTraceState::QueuedForRestart);
}

INSTANTIATE_TEST_SUITE_P(
    Queues, RestartQueueOrder,
    ::testing::Values(
        QueueCase{"Deletion", {kProgram, ""}, TTraceState::QueuedForRestart, ""},
        QueueCase{"RenameInto", {kNew, kReplace}, TTraceState::Remains, ReasonText(TReason::PutBackAtRestart)},
        QueueCase{"DeletionThenRenameInto",
                  {kProgram, "", kNew, kReplace},
                  TTraceState::Remains,
                  ReasonText(TReason::PutBackAtRestart)},
        QueueCase{"RenameIntoThenDeletion", {kNew, kReplace, kProgram, ""}, TTraceState::QueuedForRestart, ""},
        QueueCase{"RenameIntoAnotherPath",
                  {kProgram, "", kNew, "!\\??\\" + kInstall + "\\other.exe"},
                  TTraceState::QueuedForRestart,
                  ""},
        // Moved away, it lives on elsewhere: no deletion, and the look tells why it stays now.
        QueueCase{"RenameFromIt", {kProgram, "\\??\\C:\\elsewhere.exe"}, TTraceState::Remains, ""}),
    [](const auto& param) { return std::string(param.param.name); });

// A file of the product that is gone now, with a rename queued into its path, is back after the
// restart: it remains, and the run cannot end as complete.
TEST(RestartQueueOrder, AFileGoneNowThatARenameBringsBackRemains) {
    const std::string installer = GetFolderPath(FOLDER_SYSTEM) + "zidoveza.exe";
    const std::string staged = GetFolderPath(FOLDER_SYSTEM) + "zidoveza.new";
    fixture::MakeFile(staged);
    PlantQueue({staged, "!\\??\\" + installer});

    const TTraceOutcome verdict = Verdict(CheckRemoval({}), installer);
    EXPECT_EQ(verdict.State, TTraceState::Remains);
    EXPECT_EQ(verdict.Reason, ReasonText(TReason::PutBackAtRestart));
}

// The same for a folder: a rename into it queued before its deletion leaves it there, unless what the
// rename put there is deleted first.
TEST(RestartQueueOrder, ARenameIntoAFolderBeforeItsDeletionKeepsIt) {
    const std::string folder = kInstall + "\\sub";
    fixture::MakeFile(folder + "\\held.dat");
    const platform::FileHandle holder = fixture::HoldOpen(folder + "\\held.dat");
    const std::string into = "!\\??\\" + folder + "\\new.dll";
    const struct {
        std::vector<std::string> queue;
        TTraceState verdict;
    } cases[] = {
        {{folder + "\\held.dat", "", folder, ""}, TTraceState::QueuedForRestart},
        {{kNew, into, folder + "\\held.dat", "", folder, ""}, TTraceState::Remains},
        {{kNew, into, folder + "\\held.dat", "", folder + "\\new.dll", "", folder, ""}, TTraceState::QueuedForRestart},
        {{folder + "\\held.dat", "", folder, "", kNew, into}, TTraceState::QueuedForRestart},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.queue));
        PlantQueue(c.queue);
        EXPECT_EQ(Verdict(CheckRemoval({}), folder).State, c.verdict);
    }
}

// An entry queued for deletion before a rename into its path is queued again, after it, so that what
// the rename puts there goes too: the run may then say it ends at the restart.
TEST(RestartQueueOrder, ADeletionIsQueuedAgainAfterARenameIntoItsPath) {
    const platform::SecurityReaderScope asOnWindows(fixture::DescriptorsByPath({}));
    fixture::MakeFile(kNew);
    fixture::MakeFile(kProgram);
    const platform::FileHandle holder = fixture::HoldOpen(kProgram);
    PlantQueue({kProgram, "", kNew, kReplace});
    ASSERT_FALSE(IsQueuedForRestart(fixture::Widen(kProgram)));

    EXPECT_FALSE(EraseFileOrQueue(Place("C:\\Program Files", kProgram), TLeftovers::QueueForRestart));
    EXPECT_TRUE(IsQueuedForRestart(fixture::Widen(kProgram)));
    EXPECT_EQ(Verdict(CheckRemoval({}), kProgram).State, TTraceState::QueuedForRestart);
}

TEST(RemovalEnd, TheWorstOutcomeDecides) {
    const TTraceOutcome gone{"a", TTraceState::Gone, 0, {}};
    const TTraceOutcome queued{"b", TTraceState::QueuedForRestart, 0, {}};
    const TTraceOutcome remains{"c", TTraceState::Remains, 5, {}};
    EXPECT_EQ(RemovalEnd({}), TRemovalEnd::Complete);
    EXPECT_EQ(RemovalEnd({gone, gone}), TRemovalEnd::Complete);
    EXPECT_EQ(RemovalEnd({gone, queued, gone}), TRemovalEnd::CompleteAtRestart);
    EXPECT_EQ(RemovalEnd({remains, queued}), TRemovalEnd::Incomplete);
    EXPECT_EQ(RemovalEnd({queued, remains}), TRemovalEnd::Incomplete);
}

// A 64-bit program on 64-bit Windows: both Program Files folders, both System folders, both views;
// its own paths are the real ones.
TEST(ProductPlaces, EveryPlaceOfSixtyFourBitWindows) {
    char windows[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string drive = std::string(windows).substr(0, 2);
    EXPECT_EQ(ProgramFilesFolders(),
              (std::vector<std::string>{drive + "\\Program Files\\", drive + "\\Program Files (x86)\\"}));
    const auto system = SystemFolders();
    ASSERT_EQ(system.size(), 2u);
    EXPECT_EQ(fixture::LowerAscii(system[0]), fixture::LowerAscii(std::string(windows) + "\\system32\\"));
    EXPECT_EQ(fixture::LowerAscii(system[1]), fixture::LowerAscii(std::string(windows) + "\\syswow64\\"));
    EXPECT_EQ(MachineRegistryViews(), (std::vector<REGSAM>{KEY_WOW64_32KEY, KEY_WOW64_64KEY}));
}

// A 32-bit program on 64-bit Windows walks System32 by its real name only with redirection turned
// off; where the system refused, the name would lead to SysWOW64 again, and what was found there would
// be told of System32: it is not walked, and remains, named.
TEST(ProductPlaces, TheRealSystem32OnlyWithRedirectionOff) {
    char buffer[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryA(buffer, MAX_PATH);
    // ASCII paths here: lowering their letters is enough to compare them.
    const auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    const std::string windows = lower(std::string(buffer) + "\\");
    const auto lowered = [&](std::vector<std::string> folders) {
        for (std::string& folder : folders)
            folder = lower(folder);
        return folders;
    };
    const TSystemFolders off = SystemFoldersWithin(true, true);
    EXPECT_EQ(lowered(off.Reached), (std::vector<std::string>{windows + "syswow64\\", windows + "system32\\"}));
    EXPECT_TRUE(off.Unreached.empty());
    const TSystemFolders on = SystemFoldersWithin(true, false);
    EXPECT_EQ(lowered(on.Reached), (std::vector<std::string>{windows + "syswow64\\"}));
    EXPECT_EQ(lowered(on.Unreached), (std::vector<std::string>{windows + "system32\\"}));
}

} // namespace
