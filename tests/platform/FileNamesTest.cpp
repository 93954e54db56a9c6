// What the system names a file held open by: the path it reaches it by, with every link on the way
// resolved (the only link Wine shows is a Unix one, made by the fixture), and how many names it has.
#include "platform/FileNames.h"

#include "platform/Handles.h"
#include "platform/PathText.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

platform::FileHandle OpenToRead(const std::wstring& path) {
    return platform::FileHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                              OPEN_EXISTING, 0, nullptr));
}

TEST(FinalPath, IsWhereTheLinksOnTheWayLead) {
    const std::string scratch = fixture::ScratchFolder();
    fixture::MakeFile(scratch + "real\\어디.txt");
    fixture::MakeLink(scratch + "via", "real");
    const platform::FileHandle file = OpenToRead(fixture::Widen(scratch + "via\\어디.txt"));
    ASSERT_TRUE(file) << "error " << ::GetLastError();
    const std::wstring real = fixture::Widen(scratch + "real\\어디.txt");

    DWORD error = 0;
    const std::wstring belowVolume = platform::FinalPath(file.get(), error);
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(platform::SamePath(belowVolume, real.substr(2))) << "below the volume's root, without the drive";
    EXPECT_TRUE(platform::SamePath(platform::FinalPathWithVolume(file.get()), real));
}

TEST(NameCount, CountsEveryHardLink) {
    const std::string folder = fixture::ScratchFolder();
    fixture::MakeFile(folder + "one.txt");
    const std::wstring scratch = fixture::Widen(folder);
    const platform::FileHandle file = OpenToRead(scratch + L"one.txt");
    ASSERT_TRUE(file) << "error " << ::GetLastError();
    EXPECT_EQ(platform::NameCount(file.get()), 1u);
    ASSERT_TRUE(::CreateHardLinkW((scratch + L"two.txt").c_str(), (scratch + L"one.txt").c_str(), nullptr));
    EXPECT_EQ(platform::NameCount(file.get()), 2u);

    ::SetLastError(0);
    EXPECT_EQ(platform::NameCount(INVALID_HANDLE_VALUE), 0u);
    EXPECT_NE(::GetLastError(), 0u) << "a count that cannot be read says why";
}

} // namespace
