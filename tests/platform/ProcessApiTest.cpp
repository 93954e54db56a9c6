#include "platform/ProcessApi.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform;

namespace {

std::string OwnPath() {
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

ProcessHandle OpenOwnProcess() {
    return ProcessHandle(
        ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE, ::GetCurrentProcessId()));
}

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

TEST(ProcessApi, FirstModuleIsTheExecutableWithItsFullPath) {
    const ProcessHandle self = OpenOwnProcess();
    ASSERT_TRUE(self);
    HMODULE module = nullptr;
    DWORD needed = 0;
    ASSERT_TRUE(ProcessStatus().EnumProcessModules(self.get(), &module, sizeof module, &needed));
    EXPECT_EQ(module, ::GetModuleHandleA(nullptr));
    EXPECT_GT(needed, sizeof module) << "more modules than the one slot";

    char path[260] = {};
    const DWORD length = ProcessStatus().GetModuleFileNameExA(self.get(), module, path, sizeof path);
    EXPECT_EQ(path, OwnPath());
    EXPECT_EQ(length, std::strlen(path));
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

class MissingProcessStatus : public ::testing::TestWithParam<ProcessStatusNames> {};

TEST_P(MissingProcessStatus, ReportsNoModulesAndNoPath) {
    ProcessStatusFunctions missing(GetParam());
    const ProcessHandle self = OpenOwnProcess();
    ASSERT_TRUE(self);
    HMODULE module = nullptr;
    DWORD needed = 0;
    EXPECT_FALSE(missing.EnumProcessModules(self.get(), &module, sizeof module, &needed));
    EXPECT_EQ(module, nullptr);
    char path[260] = {};
    EXPECT_EQ(missing.GetModuleFileNameExA(self.get(), ::GetModuleHandleA(nullptr), path, sizeof path), 0u);
    EXPECT_STREQ(path, "");
}

ProcessStatusNames WithLibrary(std::string module) {
    ProcessStatusNames names;
    names.module = std::move(module);
    return names;
}

ProcessStatusNames WithoutFileName() {
    ProcessStatusNames names;
    names.moduleFileName = "GetModuleFileNameExMissing";
    return names;
}

INSTANTIATE_TEST_SUITE_P(Groups, MissingProcessStatus,
                         ::testing::Values(WithLibrary("untsal-missing.dll"), WithoutFileName()));

// A library that could not be loaded is looked for again at each call.
TEST(ProcessApi, MissingLibraryIsLoadedOnceItAppears) {
    const std::string library = fixture::ScratchFolder() + "psapi.dll";
    ProcessStatusFunctions late(WithLibrary(library));
    const ProcessHandle self = OpenOwnProcess();
    HMODULE module = nullptr;
    DWORD needed = 0;
    ASSERT_FALSE(late.EnumProcessModules(self.get(), &module, sizeof module, &needed));

    char system[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(system, MAX_PATH);
    fixture::CopyFileTo(std::string(system) + "\\psapi.dll", library);
    EXPECT_TRUE(late.EnumProcessModules(self.get(), &module, sizeof module, &needed));
    EXPECT_EQ(module, ::GetModuleHandleA(nullptr));
}

} // namespace
