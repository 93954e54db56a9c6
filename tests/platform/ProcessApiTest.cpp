#include "platform/ProcessApi.h"

#include "platform/KoreanText.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(ProcessApi, SnapshotListsThisProcess) {
    const SnapshotHandle snapshot = ToolHelp().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_TRUE(snapshot);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int processes = 0;
    bool foundSelf = false;
    for (bool found = ToolHelp().Process32First(snapshot.get(), entry); found;
         found = ToolHelp().Process32Next(snapshot.get(), entry)) {
        ++processes;
        if (entry.th32ProcessID == ::GetCurrentProcessId()) {
            foundSelf = true;
            EXPECT_STREQ(entry.szExeFile, "platform_tests.exe");
        }
    }
    EXPECT_TRUE(foundSelf);
    EXPECT_GT(processes, 1);
}

// Read with the least access there is, from this process and from another one started from a
// Korean-named folder: the whole path, in UTF-16, as the process was started.
TEST(ProcessApi, ImagePathIsTheExecutablesFullPath) {
    const ProcessHandle self(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ::GetCurrentProcessId()));
    ASSERT_TRUE(self);
    wchar_t own[MAX_PATH + 1] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    DWORD error = 0;
    EXPECT_EQ(ProcessImage().ImagePath(self.get(), &error), own);
    EXPECT_EQ(error, 0u);

    const std::string korean = "C:\\Program Files\\테살로 시험\\tesalo.exe";
    fixture::ChildProcess other = fixture::StartProductCopy(korean);
    const ProcessHandle opened(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, other.Id()));
    ASSERT_TRUE(opened);
    EXPECT_EQ(ProcessImage().ImagePath(opened.get()), WideFromKorean(korean));
    other.Terminate();
}

// A group that cannot be bound whole reports failure from every operation, even when handed a valid
// snapshot or process.
class MissingToolHelp : public ::testing::TestWithParam<ToolHelpNames> {};

TEST_P(MissingToolHelp, ReportsNullSnapshotAndNoEntries) {
    ToolHelpFunctions missing(GetParam());
    EXPECT_EQ(missing.CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0).get(), nullptr);

    const SnapshotHandle real = ToolHelp().CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_TRUE(real);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    EXPECT_FALSE(missing.Process32First(real.get(), entry));
    EXPECT_FALSE(missing.Process32Next(real.get(), entry));
    EXPECT_EQ(entry.th32ProcessID, 0u);
}

ToolHelpNames WithModule(std::string module) {
    ToolHelpNames names;
    names.module = std::move(module);
    return names;
}

ToolHelpNames WithoutSnapshot() {
    ToolHelpNames names;
    names.createSnapshot = "CreateToolhelp32SnapshotMissing";
    return names;
}

ToolHelpNames WithoutNext() {
    ToolHelpNames names;
    names.next = "Process32NextMissing";
    return names;
}

INSTANTIATE_TEST_SUITE_P(Groups, MissingToolHelp,
                         ::testing::Values(WithModule("untsal-missing.dll"), WithModule("PSAPI.dll"), WithoutSnapshot(),
                                           WithoutNext()));

// Without the function, no path and ERROR_PROC_NOT_FOUND, even for a process that can be read.
class MissingProcessImage : public ::testing::TestWithParam<ProcessImageNames> {};

TEST_P(MissingProcessImage, ReportsNoPath) {
    ProcessImageFunctions missing(GetParam());
    const ProcessHandle self(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, ::GetCurrentProcessId()));
    ASSERT_TRUE(self);
    wchar_t path[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH + 1;
    EXPECT_FALSE(missing.QueryFullProcessImageNameW(self.get(), 0, path, &size));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_STREQ(path, L"");
    DWORD error = 0;
    EXPECT_EQ(missing.ImagePath(self.get(), &error), L"");
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
}

ProcessImageNames ImageWithModule(std::string module) {
    ProcessImageNames names;
    names.module = std::move(module);
    return names;
}

ProcessImageNames WithoutImageName() {
    ProcessImageNames names;
    names.queryImageName = "QueryFullProcessImageNameMissing";
    return names;
}

INSTANTIATE_TEST_SUITE_P(Groups, MissingProcessImage,
                         ::testing::Values(ImageWithModule("untsal-missing.dll"), WithoutImageName()));

} // namespace
