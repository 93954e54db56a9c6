#include "ops/Places.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

using namespace u_Define;

namespace {

std::string WindowsDirectory() {
    char buffer[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryA(buffer, sizeof buffer);
    return buffer;
}

std::string ShellFolderPath(int csidl) {
    char buffer[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer)))
        return {};
    return buffer;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return text;
}

TEST(GetFolderPath, OwnCodesResolveAgainstThePrefix) {
    const std::string windows = WindowsDirectory(); // C:\windows in a Wine prefix
    ASSERT_EQ(Lower(windows), "c:\\windows");
    char system[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(system, sizeof system);

    EXPECT_EQ(GetFolderPath(FOLDER_WINDOWS), windows + "\\");
    EXPECT_EQ(GetFolderPath(FOLDER_WINDOWSDRIVE), "C:\\");
    EXPECT_EQ(GetFolderPath(FOLDER_SYSTEM), std::string(system) + "\\");
    EXPECT_EQ(GetFolderPath(FOLDER_PROGRAMFILES), "C:\\Program Files\\");
}

TEST(GetFolderPath, TempEndsInExactlyOneBackslash) {
    const std::string temp = GetFolderPath(FOLDER_TEMP);
    ASSERT_GE(temp.size(), 4u);
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_NE(temp[temp.size() - 2], '\\');
    EXPECT_TRUE(fixture::IsFolder(temp));
}

// Downloaded Program Files and Quick Launch: "" while the folder is missing (a fresh prefix has
// neither), the folder once it is there.
TEST(GetFolderPath, SuffixedCodesOnlyWhenTheFolderExists) {
    struct Case {
        std::uint32_t code;
        std::string folder;
    };
    const Case cases[] = {
        {FOLDER_DOWNLOADEDPROGRAMS, WindowsDirectory() + "\\Downloaded Program Files"},
        {FOLDER_QUICKLAUNCH, ShellFolderPath(CSIDL_APPDATA) + "\\Microsoft\\Internet Explorer\\Quick Launch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        ::RemoveDirectoryA(c.folder.c_str()); // one the prefix made empty
        ASSERT_FALSE(fixture::Exists(c.folder)) << "the test prefix holds this folder with something in it";
        EXPECT_EQ(GetFolderPath(c.code), "");
        fixture::MakeFolder(c.folder);
        EXPECT_EQ(GetFolderPath(c.code), c.folder + "\\");
    }
}

TEST(GetFolderPath, ProgramFilesIsEmptyWhenMissing) {
    if (!fixture::RunsUnderWine())
        GTEST_SKIP() << "only in the Wine sandbox: it moves Program Files away and back";
    ASSERT_TRUE(::MoveFileA("C:\\Program Files", "C:\\Program Files.away"));
    EXPECT_EQ(GetFolderPath(FOLDER_PROGRAMFILES), "");
    ASSERT_TRUE(::MoveFileA("C:\\Program Files.away", "C:\\Program Files"));
}

TEST(GetFolderPath, ShellFoldersOfTheCurrentUser) {
    const std::string desktop = GetFolderPath(CSIDL_DESKTOPDIRECTORY);
    const std::string programs = GetFolderPath(CSIDL_PROGRAMS);
    EXPECT_EQ(desktop, ShellFolderPath(CSIDL_DESKTOPDIRECTORY) + "\\");
    EXPECT_EQ(programs, ShellFolderPath(CSIDL_PROGRAMS) + "\\");
    EXPECT_NE(Lower(desktop).find("\\desktop\\"), std::string::npos) << desktop;
    EXPECT_NE(Lower(programs).find("\\start menu\\programs\\"), std::string::npos) << programs;
    EXPECT_NE(desktop, GetFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY));
}

// With a token the shell folders are those of the token's user. Wine has one user, so the token here
// is this process's own: its folders must be exactly those found without one. A user whose folders
// cannot be looked up gets "", never the process user's folders in their place.
TEST(GetFolderPath, WithATokenTheShellFoldersAreThoseOfItsUser) {
    platform::TokenHandle own;
    ASSERT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, own.put()));
    const platform::EventHandle notAToken(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    for (const std::uint32_t code : {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS}) {
        SCOPED_TRACE(code);
        ASSERT_NE(GetShellFolderPath(code), L"");
        EXPECT_EQ(GetShellFolderPath(code, own.get()), GetShellFolderPath(code));
        EXPECT_EQ(GetShellFolderPath(code, notAToken.get()), L"");
    }
}

TEST(GetFolderPath, CodesBetweenOwnCodesGoToTheShell) {
    // 244..252 are not among our own codes; the shell knows no such folder either.
    for (std::uint32_t code = 244; code <= 252; ++code)
        EXPECT_EQ(GetFolderPath(code),
                  ShellFolderPath(static_cast<int>(code)).empty() ? "" : ShellFolderPath(static_cast<int>(code)) + "\\")
            << code;
    EXPECT_EQ(GetFolderPath(CSIDL_WINDOWS), GetFolderPath(FOLDER_WINDOWS));
}

// An application-data folder this long leaves no room for the Quick Launch suffix in a MAX_PATH
// buffer. The path is built whole; whether the system then finds a folder that long through the
// ANSI functions decides between the whole path and "" (Wine, and Windows without long paths, give
// ""), but never a cut or overrun path.
TEST(GetFolderPath, LongFolderGetsItsSuffixWholeOrNothing) {
    std::string appData = "C:\\";
    while (appData.size() < 230)
        appData += "long folder name 0123456789\\";
    appData.pop_back();
    ASSERT_GT(appData.size(), 219u);
    fixture::MakeFolder(appData);
    fixture::SetString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                       "AppData", appData, REG_EXPAND_SZ);
    ASSERT_EQ(ShellFolderPath(CSIDL_APPDATA), appData) << "the shell does not take the new AppData";
    const std::string quickLaunch = appData + "\\Microsoft\\Internet Explorer\\Quick Launch";
    fixture::MakeFolder(quickLaunch);
    ASSERT_TRUE(fixture::IsFolderW(quickLaunch));
    ASSERT_GT(quickLaunch.size(), 261u);

    const std::string result = GetFolderPath(FOLDER_QUICKLAUNCH);
    if (!result.empty()) {
        EXPECT_EQ(result, quickLaunch + "\\");
    }
    // A shorter folder under the same long AppData still resolves.
    EXPECT_EQ(GetFolderPath(CSIDL_APPDATA), appData + "\\");
}

const std::wstring kShellFoldersKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// Written through the wide functions: the value holds characters that code page 949 lacks.
void SetShellFolderW(const wchar_t* name, const std::wstring& path) {
    ASSERT_EQ(::RegSetKeyValueW(HKEY_CURRENT_USER, kShellFoldersKey.c_str(), name, REG_EXPAND_SZ, path.c_str(),
                                static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

// Makes the folder and its parents.
void MakeFolderW(const std::wstring& path) {
    for (std::size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1))
        ::CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    ASSERT_TRUE(::CreateDirectoryW(path.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
}

// The user's shell folders lie in a folder whose name holds "À", which code page 949 lacks, and a
// look-alike folder with "A" in its place stands beside it. Measured under Wine: SHGetFolderPathA and
// SHGetPathFromIDListA give "À" as "A" (Windows' best fit), that is the look-alike's path (and "Ă" as
// "?"). Such a folder does not resolve in code page 949; in UTF-16 it is itself, with a token or
// without. A shell folder that does not exist is named as the shell names it, for the process's own
// user as for another (with a token): it is never asked of the file system here.
TEST(GetFolderPath, AFolderWhoseNameCodePage949LacksResolvesOnlyInUtf16) {
    const std::string scratch = fixture::ScratchFolder();
    const std::wstring real = fixture::Widen(scratch) + L"\x00C0-profile\\";
    const std::string lookAlike = scratch + "A-profile\\";
    struct Case {
        std::uint32_t code;
        const wchar_t* value; // under User Shell Folders
        const char* below;    // the folder below the profile
    };
    const Case cases[] = {
        {CSIDL_DESKTOPDIRECTORY, L"Desktop", "Desktop"},
        {CSIDL_PROGRAMS, L"Programs", "Start Menu\\Programs"},
        {FOLDER_QUICKLAUNCH, L"AppData", "AppData"},
    };
    platform::TokenHandle own;
    ASSERT_TRUE(
        ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_IMPERSONATE | TOKEN_DUPLICATE, own.put()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.below);
        std::string folder = c.below;
        if (c.code == FOLDER_QUICKLAUNCH)
            folder += "\\Microsoft\\Internet Explorer\\Quick Launch";
        MakeFolderW(real + fixture::Widen(folder));
        fixture::MakeFolder(lookAlike + folder);
        SetShellFolderW(c.value, real + fixture::Widen(c.below));
        EXPECT_EQ(GetFolderPath(c.code), "");
        if (c.code == FOLDER_QUICKLAUNCH)
            continue;
        ASSERT_EQ(ShellFolderPath(static_cast<int>(c.code)), lookAlike + c.below) << "not what was measured";
        EXPECT_EQ(GetShellFolderPath(c.code), real + fixture::Widen(folder) + L"\\");
        EXPECT_EQ(GetShellFolderPath(c.code, own.get()), real + fixture::Widen(folder) + L"\\");
    }
    SetShellFolderW(L"Desktop", real + L"gone\\Desktop");
    EXPECT_EQ(GetShellFolderPath(CSIDL_DESKTOPDIRECTORY), real + L"gone\\Desktop\\");
    EXPECT_EQ(GetShellFolderPath(CSIDL_DESKTOPDIRECTORY, own.get()), real + L"gone\\Desktop\\");
}

} // namespace
