// What every test relies on: it runs in a Korean prefix of its own that reaches nothing of the host.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <shlobj.h>

namespace {

bool Fenced() {
    char value[8] = {};
    return ::GetEnvironmentVariableA("UNTSAL_FENCED", value, sizeof value) > 0 && std::string(value) == "1";
}

TEST(Sandbox, KoreanCodePage) { EXPECT_EQ(::GetACP(), 949u); }

TEST(Sandbox, OnlyDrivesCAndT) {
    EXPECT_EQ(::GetLogicalDrives(), (1u << ('C' - 'A')) | (1u << ('T' - 'A')));
    EXPECT_EQ(fixture::ProgramFolder().substr(0, 3), "T:\\");
}

TEST(Sandbox, UserFoldersAreRealFoldersInThePrefix) {
    for (int csidl : {CSIDL_DESKTOPDIRECTORY, CSIDL_PERSONAL, CSIDL_MYMUSIC, CSIDL_MYPICTURES, CSIDL_MYVIDEO,
                      CSIDL_TEMPLATES, CSIDL_PROGRAMS, CSIDL_APPDATA}) {
        char path[MAX_PATH + 1] = {};
        ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) << csidl;
        const DWORD attributes = fixture::Attributes(path);
        EXPECT_TRUE(fixture::IsFolder(path)) << path;
        EXPECT_EQ(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u) << path << " links out of the prefix";
        EXPECT_EQ(std::string(path).substr(0, 3), "C:\\") << path;
    }
}

// Inside the fence the host's file system is read-only: neither the host (through Wine's unix paths)
// nor the build tree (drive T:) can be changed. A write that "succeeds" there is not trusted:
// the file itself is checked. Where the fence cannot be made (not root) this fails: every other test
// of the suite could then write this machine's files, and a green run must not hide that.
TEST(Sandbox, HostAndBuildTreeCannotBeWritten) {
    ASSERT_TRUE(Fenced()) << "no fence: the sandbox makes one only as root (CI runs as root); here every test "
                             "could write this machine's files";
    const std::string probe = "untsal-fence-probe-" + std::to_string(::GetCurrentProcessId());
    for (const std::string& folder : {std::string("\\\\?\\unix\\tmp\\"), fixture::ProgramFolder()}) {
        const std::string path = folder + probe;
        platform::FileHandle file(
            ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        file.reset();
        EXPECT_FALSE(fixture::Exists(path)) << path << " was written";
        ::DeleteFileA(path.c_str());
    }
}

TEST(Sandbox, PrefixIsWritable) {
    const std::string folder = fixture::ScratchFolder();
    fixture::MakeFile(folder + "written.txt", "data");
    EXPECT_EQ(fixture::ReadText(folder + "written.txt"), "data");
}

} // namespace
