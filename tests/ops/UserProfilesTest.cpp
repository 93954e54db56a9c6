// Every user's profile of the machine: the users made up here are logged off, with their hive only in
// its file, as on a machine that a deployment system reaches at night.
#include "ops/ProductFacts.h"
#include "ops/u_Define.h"
#include "platform/FileWalk.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace u_Define;

namespace {

const std::string kOther = "S-1-5-21-1111111111-2222222222-3333333333-1002";
const std::string kWithoutHive = "S-1-5-21-1111111111-2222222222-3333333333-1003";
const std::string kWithoutFolders = "S-1-5-21-1111111111-2222222222-3333333333-1004";
const std::string kProbe = "Software\\untsal-test\\probe";

const TUserProfile* Find(const std::vector<TUserProfile>& profiles, const std::string& sid) {
    for (const TUserProfile& profile : profiles) {
        if (profile.Name == sid)
            return &profile;
    }
    return nullptr;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "; ";
    return text;
}

bool MentionsOnce(const std::vector<std::string>& lines, const std::string& sid) {
    int count = 0;
    for (const std::string& line : lines)
        count += line.rfind(sid + ":", 0) == 0 ? 1 : 0;
    return count == 1;
}

// The hive's certificate and trust value, as the product's install leaves them.
void PlantTrust(HKEY root) {
    fixture::SetString(root, std::string(product::kCertificatesKey) + product::kCertificateThumbprint, "Blob", "x");
    fixture::SetString(root, product::kTrustDatabaseKeys[0], "maker", product::kPublisherName);
    fixture::SetString(root, kProbe, "whose", "the other user's");
}

// The profile folder's name has a blank but no Korean: Wine 8 cannot load a hive file from a path
// with Korean in it (RegLoadKeyA and RegLoadKeyW alike fail with error 3 for a file that is there),
// which Windows can.
TEST(UserProfiles, ALoggedOffUserIsListedWithTheirFoldersAndHiveLoadedForTheRun) {
    const fixture::OtherProfile other = fixture::MakeOtherProfile(kOther, "other user", PlantTrust);
    const std::string loadedName = "untsal-" + kOther;
    {
        const TAllUserProfiles all;
        const TUserProfile* profile = Find(all.Profiles(), kOther);
        ASSERT_NE(profile, nullptr) << Joined(all.Skipped());
        EXPECT_EQ(profile->ProfileFolder, fixture::Widen(other.Folder.substr(0, other.Folder.size() - 1)));
        EXPECT_EQ(profile->DesktopFolder, fixture::Widen(other.DesktopFolder));
        EXPECT_EQ(profile->ProgramsFolder, fixture::Widen(other.ProgramsFolder));
        EXPECT_EQ(profile->Token, nullptr) << "Wine lists no sessions: nobody's token";
        ASSERT_NE(profile->RegistryRoot, HKEY_CURRENT_USER);
        EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, loadedName));
        char text[64] = {};
        DWORD size = sizeof text;
        EXPECT_EQ(::RegGetValueA(profile->RegistryRoot, kProbe.c_str(), "whose", RRF_RT_REG_SZ, nullptr, text, &size),
                  ERROR_SUCCESS);
        EXPECT_STREQ(text, "the other user's");

        // The removal's stage 7 on that hive while it is loaded. Wine drops what changed in a hive
        // when it is unloaded, so this is the only moment its effect can be seen here.
        RemovePublisherTrust(profile->RegistryRoot);
        EXPECT_FALSE(fixture::KeyExists(profile->RegistryRoot,
                                        std::string(product::kCertificatesKey) + product::kCertificateThumbprint));
        EXPECT_FALSE(fixture::ValueExists(profile->RegistryRoot, product::kTrustDatabaseKeys[0], "maker"));
        EXPECT_TRUE(fixture::ValueExists(profile->RegistryRoot, kProbe, "whose"));
    }
    // Unloaded when the list ends: the name is free and the file no longer held.
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, loadedName));
    EXPECT_TRUE(::MoveFileA(other.HiveFile.c_str(), (other.HiveFile + ".moved").c_str())) << ::GetLastError();
}

// A user who is logged on has their hive loaded by the system; it is reached there, not loaded again.
// Wine's one user is listed as a logged-on user of the machine.
TEST(UserProfiles, TheLoggedOnUserIsReachedThroughTheirLoadedHive) {
    fixture::SetString(HKEY_CURRENT_USER, kProbe, "whose", "the user at the desktop");
    char sid[128] = {};
    {
        const platform::TokenHandle token = platform::OpenOwnToken();
        ASSERT_TRUE(token);
        lstrcpynA(sid, platform::SidText(platform::TokenUserSid(token.get())).c_str(), sizeof sid);
    }
    ASSERT_TRUE(fixture::KeyExists(HKEY_USERS, sid)) << sid << " is not loaded below HKEY_USERS";
    ASSERT_TRUE(fixture::KeyExists(HKEY_LOCAL_MACHINE, std::string(fixture::PROFILE_LIST) + "\\" + sid))
        << sid << " is not in the list of profiles";

    const TAllUserProfiles all;
    const TUserProfile* profile = Find(all.Profiles(), sid);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->DesktopFolder, GetShellFolderPath(CSIDL_DESKTOPDIRECTORY));
    EXPECT_EQ(profile->ProgramsFolder, GetShellFolderPath(CSIDL_PROGRAMS));
    EXPECT_FALSE(profile->DesktopFolder.empty());
    EXPECT_EQ(profile->ProfileFolder, ProfileFolderOf(sid));
    EXPECT_TRUE(platform::PathIsIn(profile->DesktopFolder, profile->ProfileFolder));
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, std::string("untsal-") + sid));
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(::RegGetValueA(profile->RegistryRoot, kProbe.c_str(), "whose", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "the user at the desktop");
}

// Only ordinary accounts: the system's own (S-1-5-18, the account a deployment system runs as, and
// the local and network services) and a profile kept aside by Windows (".bak") are not users whose
// traces are taken. A profile that cannot be reached is reported and left out; the others still come.
TEST(UserProfiles, OnlyReachableOrdinaryAccountsAreListed) {
    const fixture::OtherProfile other = fixture::MakeOtherProfile(kOther, "other");
    fixture::MakeOtherProfile("S-1-5-18", "systemprofile");
    fixture::MakeOtherProfile("S-1-5-19", "localservice");
    fixture::MakeOtherProfile(kOther + ".bak", "other.bak");
    fixture::MakeOtherProfile(kWithoutHive, "without hive", {}, fixture::HiveFile::Missing);
    const fixture::OtherProfile withoutFolders =
        fixture::MakeOtherProfile(kWithoutFolders, "without folders", [](HKEY root) {
            ::RegDeleteTreeA(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
        });

    const TAllUserProfiles all;
    for (const TUserProfile& profile : all.Profiles())
        EXPECT_EQ(profile.Name.rfind("S-1-5-21-", 0), 0u) << profile.Name;
    EXPECT_EQ(Find(all.Profiles(), "S-1-5-18"), nullptr);
    EXPECT_EQ(Find(all.Profiles(), "S-1-5-19"), nullptr);
    EXPECT_EQ(Find(all.Profiles(), kOther + ".bak"), nullptr);
    EXPECT_EQ(Find(all.Profiles(), kWithoutHive), nullptr);
    EXPECT_EQ(Find(all.Profiles(), kWithoutFolders), nullptr);
    EXPECT_NE(Find(all.Profiles(), kOther), nullptr);
    EXPECT_TRUE(MentionsOnce(all.Skipped(), kWithoutHive));
    EXPECT_TRUE(MentionsOnce(all.Skipped(), kWithoutFolders));
    // The hive that was loaded only to find its folders missing is unloaded again at once.
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + kWithoutFolders));
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + kOther));
    EXPECT_TRUE(::MoveFileA(withoutFolders.HiveFile.c_str(), (withoutFolders.HiveFile + ".moved").c_str()));
}

// A user's folders as their hive names them, in UTF-16 whole: %USERPROFILE% is their profile folder,
// and a path with any other variable is not taken (it would be this process's, not the user's; here a
// folder named like the variable stands ready), nor one that does not exist or is not a full path. The
// profile is still listed for what it has.
TEST(UserProfiles, FoldersAreTakenOnlyAsTheUsersOwn) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Case {
        const char* value;  // in the hive, REG_EXPAND_SZ
        const char* folder; // made below the profile folder, or nullptr
        bool taken;
    };
    const Case cases[] = {
        {"%USERPROFILE%\\바탕 화면", "바탕 화면", true},
        {"%UserProfile%\\시작 메뉴\\프로그램", "시작 메뉴\\프로그램", true},
        // Expanded, %USERNAME% would be the name of the account this program runs as.
        {"%USERPROFILE%\\%USERNAME%\\Desktop", "%USERNAME%\\Desktop", false},
        {"%USERPROFILE%\\no such desktop", nullptr, false},
        {"Start Menu\\Programs", "Start Menu\\Programs", false},
    };
    int number = 2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // A user of their own for each case: a hive file is written once.
        const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-" + std::to_string(++number);
        const fixture::OtherProfile other =
            fixture::MakeOtherProfile(sid, "other" + std::to_string(number), [&](HKEY root) {
                fixture::SetString(root, key, "Desktop", c.value, REG_EXPAND_SZ);
            });
        if (c.folder != nullptr)
            fixture::MakeFolder(other.Folder + c.folder);
        const TAllUserProfiles all;
        const TUserProfile* profile = Find(all.Profiles(), sid);
        ASSERT_NE(profile, nullptr);
        EXPECT_EQ(profile->DesktopFolder, c.taken ? fixture::Widen(other.Folder + c.folder + "\\") : L"");
        EXPECT_EQ(profile->ProgramsFolder, fixture::Widen(other.ProgramsFolder));
    }
}

} // namespace
