#include "tests/support/Profiles.h"

#include "platform/Token.h"
#include "tests/support/Files.h"
#include "tests/support/RegistryEntries.h"

#include <gtest/gtest.h>

namespace fixture {

namespace {

constexpr char kShellFolders[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr char kPrograms[] = "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs";

} // namespace

OtherProfile MakeOtherProfile(const std::string& sid, const std::string& name,
                              const std::function<void(HKEY root)>& fill, HiveFile hive) {
    OtherProfile profile;
    profile.Sid = sid;
    profile.Folder = "C:\\users\\" + name + "\\";
    profile.DesktopFolder = profile.Folder + "Desktop\\";
    profile.ProgramsFolder = profile.Folder + kPrograms + "\\";
    profile.HiveFile = profile.Folder + "NTUSER.DAT";
    MakeFolder(profile.DesktopFolder);
    MakeFolder(profile.ProgramsFolder);
    SetString(HKEY_LOCAL_MACHINE, std::string(PROFILE_LIST) + "\\" + sid, "ProfileImagePath",
              "%SystemDrive%\\users\\" + name, REG_EXPAND_SZ);
    if (hive == HiveFile::Missing)
        return profile;

    const std::string scratch = "Software\\untsal-test\\hive-" + sid;
    SetString(HKEY_CURRENT_USER, scratch + "\\" + kShellFolders, "Desktop", "%USERPROFILE%\\Desktop", REG_EXPAND_SZ);
    SetString(HKEY_CURRENT_USER, scratch + "\\" + kShellFolders, "Programs", std::string("%UserProfile%\\") + kPrograms,
              REG_EXPAND_SZ);
    {
        platform::RegistryKey root;
        EXPECT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, scratch.c_str(), 0, KEY_ALL_ACCESS, root.put()), ERROR_SUCCESS);
        if (fill)
            fill(root.get());
        const platform::PrivilegeScope backup(SE_BACKUP_NAME);
        EXPECT_TRUE(backup.Enabled());
        EXPECT_EQ(::RegSaveKeyA(root.get(), profile.HiveFile.c_str(), nullptr), ERROR_SUCCESS)
            << "cannot write " << profile.HiveFile;
    }
    DeleteKeyTree(HKEY_CURRENT_USER, scratch);
    return profile;
}

void LoadHiveAndLeaveIt(const std::string& name, const std::string& file) {
    const platform::PrivilegeScope backup(SE_BACKUP_NAME);
    const platform::PrivilegeScope restore(SE_RESTORE_NAME);
    ASSERT_EQ(::RegLoadKeyA(HKEY_USERS, name.c_str(), file.c_str()), ERROR_SUCCESS) << name << " from " << file;
}

} // namespace fixture
