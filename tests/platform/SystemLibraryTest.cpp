// Libraries only from the System folder. A library lies beside this test program (as it would beside
// the removal program in a Downloads folder): asked for by its bare name, it is never taken.
#include "platform/SystemLibrary.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <delayimp.h>

namespace {

constexpr wchar_t kBeside[] = L"planted_library.dll";

TEST(SystemLibrary, NoLibraryIsTakenFromBesideTheProgram) {
    // Windows' own search finds it there, first.
    const platform::ModuleHandle found(::LoadLibraryExW(kBeside, nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(found) << "the test's library is not beside the test program";

    EXPECT_EQ(platform::LoadSystemLibrary(kBeside), nullptr);
    EXPECT_NE(platform::LoadSystemLibrary(L"psapi.dll"), nullptr);
    // The delayed imports: the runtime's helper asks the hook before it loads by name.
    DelayLoadInfo info = {};
    info.cb = sizeof info;
    info.szDll = "planted_library.dll";
    EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info), nullptr);
    info.szDll = "psapi.dll";
    EXPECT_NE(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info), nullptr);

    // From here on even a bare name is looked for in the System folder alone.
    platform::KeepLibrarySearchInSystemFolder();
    EXPECT_EQ(::LoadLibraryW(kBeside), nullptr);
    EXPECT_EQ(::GetModuleHandleW(kBeside), nullptr) << "loaded to run";
    EXPECT_NE(::LoadLibraryW(L"psapi.dll"), nullptr);
}

// Where the system lacks the function (Vista, 7 without KB2533623) the caller is told so: it is what
// keeps an elevated run from starting there. (The program's folder then stays first; whether to go
// on is the caller's decision.)
TEST(SystemLibrary, WithoutSetDefaultDllDirectoriesTheCallerIsToldTheProgramsFolderStaysFirst) {
    platform::LibrarySearchNames missing;
    missing.setDefaultDirectories = "SetDefaultDllDirectoriesMissing";
    EXPECT_EQ(platform::KeepLibrarySearchInSystemFolder(missing), platform::LibrarySearch::ProgramFolderFirst);
    EXPECT_EQ(platform::KeepLibrarySearchInSystemFolder(), platform::LibrarySearch::SystemFolderOnly);
}

} // namespace
