#include "ops/u_Define.h"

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

TEST(GetFolderPath, DownloadedProgramsOnlyWhenTheFolderExists) {
    const std::string folder = WindowsDirectory() + "\\Downloaded Program Files";
    ASSERT_FALSE(fixture::Exists(folder)) << "a fresh prefix has no Downloaded Program Files";
    EXPECT_EQ(GetFolderPath(FOLDER_DOWNLOADEDPROGRAMS), "");

    fixture::MakeFolder(folder);
    EXPECT_EQ(GetFolderPath(FOLDER_DOWNLOADEDPROGRAMS), folder + "\\");
}

TEST(GetFolderPath, QuickLaunchUnderApplicationData) {
    const std::string folder = ShellFolderPath(CSIDL_APPDATA) + "\\Microsoft\\Internet Explorer\\Quick Launch";
    ::RemoveDirectoryA(folder.c_str());
    if (fixture::Exists(folder))
        GTEST_SKIP() << "prefix has a non-empty Quick Launch folder";
    EXPECT_EQ(GetFolderPath(FOLDER_QUICKLAUNCH), "");
    fixture::MakeFolder(folder);
    EXPECT_EQ(GetFolderPath(FOLDER_QUICKLAUNCH), folder + "\\");
}

TEST(GetFolderPath, ProgramFilesIsEmptyWhenMissing) {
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
        ASSERT_NE(GetFolderPath(code), "");
        EXPECT_EQ(GetFolderPath(code, own.get()), GetFolderPath(code));
        EXPECT_EQ(GetFolderPath(code, notAToken.get()), "");
    }
}

TEST(GetFolderPath, CodesBetweenOwnCodesGoToTheShell) {
    // 244..252 are not among our own codes; the shell knows no such folder either.
    for (std::uint32_t code = 244; code <= 252; ++code)
        EXPECT_EQ(GetFolderPath(code), ShellFolderPath(static_cast<int>(code)).empty() ? "" : ShellFolderPath(static_cast<int>(code)) + "\\")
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

} // namespace
