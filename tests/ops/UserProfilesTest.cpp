// Every user's profile of the machine: the users made up here are logged off, with their hive only in
// its file, as on a machine that a deployment system reaches at night.
#include "ops/Places.h"
#include "ops/ProductFacts.h"
#include "ops/Profiles.h"
#include "ops/RegistryCleanup.h"
#include "ops/RemovalCheck.h"
#include "ops/Traces.h"
#include "platform/FileWalk.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"

#include "tests/support/TestSupport.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

using namespace u_Define;

namespace {

const std::string kOther = "S-1-5-21-1111111111-2222222222-3333333333-1002";
const std::string kProbe = "Software\\untsal-test\\probe";

const TProfileEntry* Find(const std::vector<TProfileEntry>& entries, const std::string& sid) {
    for (const TProfileEntry& entry : entries) {
        if (entry.Sid == sid)
            return &entry;
    }
    return nullptr;
}

// The hive's certificate and trust value, as the product's install leaves them.
void PlantTrust(HKEY root) {
    fixture::SetString(root, std::string(product::kCertificatesKey) + product::kCertificateThumbprint, "Blob", "x");
    fixture::SetString(root, product::kTrustDatabaseKeys[0], "maker", product::kPublisherName);
    fixture::SetString(root, kProbe, "whose", "the other user's");
}

// A logged-off user's profile, opened for a pass: their hive loaded under our name while it is open,
// unloaded when it is closed, so that the file is no longer held.
TEST(UserProfiles, ALoggedOffUsersHiveIsLoadedWhileTheirProfileIsOpen) {
    const fixture::OtherProfile other = fixture::MakeOtherProfile(kOther, "other user", PlantTrust);
    const std::string loadedName = "untsal-" + kOther;
    const TAllUserProfiles all;
    const TProfileEntry* entry = Find(all.Entries(), kOther);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ProfileFolder, fixture::Widen(other.Folder.substr(0, other.Folder.size() - 1)));
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, loadedName)) << "loaded before it is opened";

    TOpenedProfile opened = all.Open(*entry);
    ASSERT_TRUE(opened.IsOpen()) << opened.Failure().Trace << ": " << opened.Failure().Reason;
    const TUserProfile& profile = opened.Profile();
    EXPECT_EQ(profile.Name, kOther);
    EXPECT_EQ(profile.DesktopFolder, fixture::Widen(other.DesktopFolder));
    EXPECT_EQ(profile.ProgramsFolder, fixture::Widen(other.ProgramsFolder));
    EXPECT_EQ(profile.Token, nullptr) << "Wine lists no sessions: nobody's token";
    EXPECT_TRUE(opened.FoldersNotLookedAt().empty());
    ASSERT_NE(profile.RegistryRoot, HKEY_CURRENT_USER);
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, loadedName));
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(::RegGetValueA(profile.RegistryRoot, kProbe.c_str(), "whose", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "the other user's");

    // The removal's stage 7 on that hive while it is loaded. Wine drops what changed in a hive when it
    // is unloaded, so this is the only moment its effect can be seen here.
    EXPECT_EQ(RemoveProfilePublisherTrust(profile), std::nullopt);
    EXPECT_FALSE(fixture::KeyExists(profile.RegistryRoot,
                                    std::string(product::kCertificatesKey) + product::kCertificateThumbprint));
    EXPECT_FALSE(fixture::ValueExists(profile.RegistryRoot, product::kTrustDatabaseKeys[0], "maker"));
    EXPECT_TRUE(fixture::ValueExists(profile.RegistryRoot, kProbe, "whose"));

    EXPECT_EQ(opened.Close(), std::nullopt);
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
    const TProfileEntry* entry = Find(all.Entries(), sid);
    ASSERT_NE(entry, nullptr);
    TOpenedProfile opened = all.Open(*entry);
    ASSERT_TRUE(opened.IsOpen()) << opened.Failure().Trace;
    const TUserProfile& profile = opened.Profile();
    EXPECT_EQ(profile.DesktopFolder, GetShellFolderPath(CSIDL_DESKTOPDIRECTORY));
    EXPECT_EQ(profile.ProgramsFolder, GetShellFolderPath(CSIDL_PROGRAMS));
    EXPECT_FALSE(profile.DesktopFolder.empty());
    EXPECT_EQ(profile.ProfileFolder, ProfileFolderOf(sid));
    EXPECT_TRUE(platform::PathIsIn(profile.DesktopFolder, profile.ProfileFolder));
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, std::string("untsal-") + sid));
    char text[64] = {};
    DWORD size = sizeof text;
    EXPECT_EQ(::RegGetValueA(profile.RegistryRoot, kProbe.c_str(), "whose", RRF_RT_REG_SZ, nullptr, text, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "the user at the desktop");
    EXPECT_EQ(opened.Close(), std::nullopt);
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, sid)) << "the system's hive was unloaded";
}

// Every entry of the list: a person's account of the machine or of Entra ID is taken; the system's
// own accounts and a profile Windows set aside are not, each with one line that says why; a person's
// profile that cannot be looked at remains, with why, and the others still come.
TEST(UserProfiles, EveryEntryIsTakenOrSaysWhyNot) {
    enum class Expect { Taken, NotTaken, NotReached, NotOpened };
    struct Case {
        std::string sid;
        const char* folder;
        std::function<void(const fixture::OtherProfile&)> spoil;
        Expect expect;
        const char* reason; // NotReached and NotOpened: the reason; NotTaken: the log line's end
    };
    const auto noHive = [](const fixture::OtherProfile& p) { fixture::MakeFile(p.HiveFile, "not a hive"); };
    const auto mandatory = [](const fixture::OtherProfile& p) {
        ASSERT_TRUE(::MoveFileA(p.HiveFile.c_str(), (p.Folder + "NTUSER.MAN").c_str()));
    };
    // Where the hive file belongs, the user put a second name of another file, or a folder: neither is
    // loaded, whatever it holds.
    const auto hardLinked = [](const fixture::OtherProfile& p) {
        ASSERT_TRUE(::CreateHardLinkA((p.Folder + "second name.dat").c_str(), p.HiveFile.c_str(), nullptr))
            << ::GetLastError();
    };
    const auto folderHive = [](const fixture::OtherProfile& p) {
        ASSERT_TRUE(::DeleteFileA(p.HiveFile.c_str()));
        fixture::MakeFile(p.HiveFile + "\\inside.txt");
    };
    const auto noProfileFolder = [](const fixture::OtherProfile& p) {
        fixture::SetString(HKEY_LOCAL_MACHINE, std::string(fixture::PROFILE_LIST) + "\\" + p.Sid, "ProfileImagePath",
                           "", REG_EXPAND_SZ);
    };
    // A name code page 949 cannot write: the profile folder is renamed, and listed, in UTF-16.
    const auto beyondTheCodePage = [](const fixture::OtherProfile& p) {
        const std::wstring folder = L"C:\\users\\Dvo\u0159\u00e1k";
        ASSERT_TRUE(::MoveFileW(fixture::Widen(p.Folder.substr(0, p.Folder.size() - 1)).c_str(), folder.c_str()));
        platform::RegistryKey entry;
        ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, (std::string(fixture::PROFILE_LIST) + "\\" + p.Sid).c_str(), 0,
                                  KEY_SET_VALUE, entry.put()),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegSetValueExW(entry.get(), L"ProfileImagePath", 0, REG_SZ,
                                   reinterpret_cast<const BYTE*>(folder.c_str()),
                                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    };
    const std::string base = "S-1-5-21-1111111111-2222222222-3333333333-";
    const Case cases[] = {
        {base + "1002", "local user", {}, Expect::Taken, ""},
        {"S-1-12-1-1234567890-1234567890-1234567890-1234567890", "entra user", {}, Expect::Taken, ""},
        {base + "1010", "김철수", {}, Expect::Taken, ""},
        {base + "1011", "dvorak", beyondTheCodePage, Expect::Taken, ""},
        {"S-1-5-18", "systemprofile", {}, Expect::NotTaken, ": a system account, no person's profile"},
        {"S-1-5-19", "localservice", {}, Expect::NotTaken, ": a system account, no person's profile"},
        {"S-1-5-20", "networkservice", {}, Expect::NotTaken, ": a system account, no person's profile"},
        {base + "1002.bak", "local user.bak", {}, Expect::NotTaken, ": a profile Windows set aside, not in use"},
        {"S-1-5-80-1-2-3-4-5", "a service", {}, Expect::NotTaken, ": no person's account"},
        {base + "1003", "broken hive", noHive, Expect::NotOpened, ReasonText(TReason::HiveNotLoaded)},
        {base + "1004", "mandatory", mandatory, Expect::NotOpened, ReasonText(TReason::MandatoryProfile)},
        {base + "1013", "hard linked", hardLinked, Expect::NotOpened, ReasonText(TReason::HiveNotPlain)},
        {base + "1014", "folder hive", folderHive, Expect::NotOpened, ReasonText(TReason::HiveNotPlain)},
        {base + "1006", "no folder", noProfileFolder, Expect::NotReached,
         "no profile folder: the user's places and trust are not looked at"},
    };
    for (const Case& c : cases)
        if (c.spoil)
            c.spoil(fixture::MakeOtherProfile(c.sid, c.folder));
        else
            fixture::MakeOtherProfile(c.sid, c.folder);
    const fixture::OtherProfile withoutFolders =
        fixture::MakeOtherProfile(base + "1005", "without folders", [](HKEY root) {
            ::RegDeleteTreeA(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
        });

    const TAllUserProfiles all;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sid);
        const TProfileEntry* entry = Find(all.Entries(), c.sid);
        int notTakenLines = 0;
        for (const std::string& line : all.NotTaken()) {
            if (line.rfind(c.sid + ":", 0) != 0)
                continue;
            ++notTakenLines;
            EXPECT_EQ(line, c.sid + c.reason);
        }
        int notReached = 0;
        for (const TTraceOutcome& outcome : all.NotReached()) {
            if (outcome.Trace.find(c.sid) == std::string::npos)
                continue;
            ++notReached;
            EXPECT_EQ(outcome.State, TTraceState::Remains);
            EXPECT_EQ(outcome.Reason, c.reason);
        }
        EXPECT_EQ(notTakenLines, c.expect == Expect::NotTaken ? 1 : 0);
        EXPECT_EQ(notReached, c.expect == Expect::NotReached ? 1 : 0);
        ASSERT_EQ(entry != nullptr, c.expect == Expect::Taken || c.expect == Expect::NotOpened);
        if (entry == nullptr)
            continue;
        TOpenedProfile opened = all.Open(*entry);
        EXPECT_EQ(opened.IsOpen(), c.expect == Expect::Taken)
            << opened.Failure().Trace << ": " << opened.Failure().Error;
        if (c.expect == Expect::Taken) {
            EXPECT_EQ(opened.Profile().DesktopFolder, entry->ProfileFolder + L"\\Desktop\\");
            EXPECT_EQ(opened.Profile().DesktopFolder.substr(0, 9), L"C:\\users\\");
        } else {
            EXPECT_EQ(opened.Failure().State, TTraceState::Remains);
            EXPECT_EQ(opened.Failure().Reason, c.reason);
            EXPECT_NE(opened.Failure().Trace.find(c.folder), std::string::npos) << opened.Failure().Trace;
        }
        EXPECT_EQ(opened.Close(), std::nullopt);
        // Wine leaves an empty key behind a load that failed; Windows loads nothing then.
        if (c.expect == Expect::Taken) {
            EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + c.sid)) << "left loaded";
        }
    }
    // A mandatory profile's hive is never loaded, so never changed.
    EXPECT_TRUE(fixture::Exists("C:\\users\\mandatory\\NTUSER.MAN"));
    const TProfileEntry* entry = Find(all.Entries(), withoutFolders.Sid);
    ASSERT_NE(entry, nullptr);
    TOpenedProfile opened = all.Open(*entry);
    EXPECT_FALSE(opened.IsOpen());
    EXPECT_EQ(opened.Failure().Reason, ReasonText(TReason::FoldersUnread));
    EXPECT_EQ(opened.Failure().Error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(opened.Close(), std::nullopt);
    // The hive that was loaded only to find its folders missing is unloaded again.
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + withoutFolders.Sid));
    EXPECT_TRUE(::MoveFileA(withoutFolders.HiveFile.c_str(), (withoutFolders.HiveFile + ".moved").c_str()));
}

// A hive the system refuses to unload: it stays loaded, and that is a remaining trace named by the hive,
// with the error (the unload is retried first; see platform::UnloadHive). Windows' refusal cannot be
// shown under Wine: the unloader is the seam.
TEST(UserProfiles, AHiveThatStaysLoadedRemainsWithTheError) {
    const fixture::OtherProfile other = fixture::MakeOtherProfile(kOther, "held");
    const TAllUserProfiles all(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY,
                               [](HKEY, LPCSTR) -> LONG { return ERROR_ACCESS_DENIED; });
    const TProfileEntry* entry = Find(all.Entries(), kOther);
    ASSERT_NE(entry, nullptr);
    TOpenedProfile opened = all.Open(*entry);
    ASSERT_TRUE(opened.IsOpen());

    const std::optional<TTraceOutcome> staysLoaded = opened.Close();

    ASSERT_NE(staysLoaded, std::nullopt);
    EXPECT_EQ(staysLoaded->Trace, "HKEY_USERS\\untsal-" + kOther);
    EXPECT_EQ(staysLoaded->State, TTraceState::Remains);
    EXPECT_EQ(staysLoaded->Error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(staysLoaded->Reason, ReasonText(TReason::HiveStaysLoaded));
    EXPECT_EQ(platform::UnloadHive("untsal-" + kOther), ERROR_SUCCESS);
}

// A user's folders as their hive names them, in UTF-16 whole: %USERPROFILE% is their profile folder,
// and a path with any other variable is not taken (it would be this process's, not the user's; here a
// folder named like the variable stands ready) but remains as a place not looked at. Anything else is
// taken as its text, without asking the file system whether it is there: that is the walk's to find
// out, from inside the profile folder or as the user. The profile is still opened for what it has.
TEST(UserProfiles, FoldersAreTakenOnlyAsTheUsersOwn) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    struct Case {
        const char* value;   // in the hive, REG_EXPAND_SZ
        const char* folder;  // made below the profile folder, or nullptr
        const char* desktop; // the folder taken, below the profile folder where underProfile
        bool underProfile;
        bool notLookedAt;
    };
    const Case cases[] = {
        {"%USERPROFILE%\\바탕 화면", "바탕 화면", "바탕 화면\\", true, false},
        {"%UserProfile%\\시작 메뉴\\프로그램", "시작 메뉴\\프로그램", "시작 메뉴\\프로그램\\", true, false},
        // Expanded, %USERNAME% would be the name of the account this program runs as.
        {"%USERPROFILE%\\%USERNAME%\\Desktop", "%USERNAME%\\Desktop", "", false, true},
        {"%USERPROFILE%\\no such desktop", nullptr, "no such desktop\\", true, false},
        {"Start Menu\\Programs", "Start Menu\\Programs", "Start Menu\\Programs\\", false, false},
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
        const TProfileEntry* entry = Find(all.Entries(), sid);
        ASSERT_NE(entry, nullptr);
        TOpenedProfile opened = all.Open(*entry);
        ASSERT_TRUE(opened.IsOpen());
        EXPECT_EQ(opened.Profile().DesktopFolder,
                  fixture::Widen((c.underProfile ? other.Folder : std::string()) + c.desktop));
        EXPECT_EQ(opened.Profile().ProgramsFolder, fixture::Widen(other.ProgramsFolder));
        ASSERT_EQ(opened.FoldersNotLookedAt().size(), c.notLookedAt ? 1u : 0u);
        if (c.notLookedAt) {
            EXPECT_EQ(opened.FoldersNotLookedAt()[0].Trace, "HKEY_USERS\\" + sid + "\\" + key + " : Desktop");
            EXPECT_EQ(opened.FoldersNotLookedAt()[0].State, TTraceState::Remains);
        }
        opened.Close();
    }
}

// A shell folder the user's hive has no value for is where the shell puts it (its default below its
// parent, and at last below the profile folder), and is looked at like any place inside the profile: a
// shortcut of the product there is named, not passed over. A value the shell takes no folder from
// (empty, a number, bytes) is not looked at, and remains with why.
TEST(UserProfiles, AFolderWithoutAValueIsTheShellsDefaultAndAnUnusableValueRemains) {
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const std::string programs = "AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\";
    const DWORD number = 1;
    const BYTE bytes[] = {'C', 0, ':', 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(HKEY shellFolders)> change;
        const char* desktop;  // below the profile folder; nullptr: not looked at
        const char* programs; // the same
        const char* why;      // for the value not looked at
    };
    const Case cases[] = {
        {"no desktop value", [](HKEY k) { ::RegDeleteValueA(k, "Desktop"); }, "Desktop\\", programs.c_str(), ""},
        {"no programs value", [](HKEY k) { ::RegDeleteValueA(k, "Programs"); }, "Desktop\\", programs.c_str(), ""},
        {"programs below a start menu of its own",
         [&](HKEY k) {
             ::RegDeleteValueA(k, "Programs");
             fixture::SetString(k, "", "Start Menu", "%USERPROFILE%\\Menu", REG_EXPAND_SZ);
         },
         "Desktop\\", "Menu\\Programs\\", ""},
        {"an empty desktop value", [&](HKEY k) { fixture::SetString(k, "", "Desktop", "", REG_EXPAND_SZ); }, nullptr,
         programs.c_str(), "empty"},
        {"a number", [&](HKEY k) { fixture::SetValue(k, "", "Desktop", REG_DWORD, &number, sizeof number); }, nullptr,
         programs.c_str(), "not text"},
        {"bytes", [&](HKEY k) { fixture::SetValue(k, "", "Programs", REG_BINARY, bytes, sizeof bytes); }, "Desktop\\",
         nullptr, "not text"},
    };
    int user = 2100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-" + std::to_string(++user);
        const fixture::OtherProfile other =
            fixture::MakeOtherProfile(sid, "defaults" + std::to_string(user), [&](HKEY root) {
                platform::RegistryKey shellFolders;
                ASSERT_EQ(::RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, shellFolders.put()), ERROR_SUCCESS);
                c.change(shellFolders.get());
            });
        const std::string shortcut = std::string(product::kName) + product::kShortcutExtension;
        for (const char* below : {c.desktop, c.programs})
            if (below != nullptr)
                fixture::MakeFile(other.Folder + below +
                                  (below == c.desktop ? shortcut : std::string(product::kName) + "\\" + shortcut));
        const TAllUserProfiles all;
        const TProfileEntry* entry = Find(all.Entries(), sid);
        ASSERT_NE(entry, nullptr);
        TOpenedProfile opened = all.Open(*entry);
        ASSERT_TRUE(opened.IsOpen()) << opened.Failure().Reason;
        const TUserProfile& profile = opened.Profile();
        EXPECT_EQ(profile.DesktopFolder, c.desktop ? fixture::Widen(other.Folder + c.desktop) : L"");
        EXPECT_EQ(profile.ProgramsFolder, c.programs ? fixture::Widen(other.Folder + c.programs) : L"");
        const bool oneNotLookedAt = c.desktop == nullptr || c.programs == nullptr;
        ASSERT_EQ(opened.FoldersNotLookedAt().size(), oneNotLookedAt ? 1u : 0u);
        if (oneNotLookedAt) {
            const TTraceOutcome& value = opened.FoldersNotLookedAt()[0];
            EXPECT_EQ(value.Trace,
                      "HKEY_USERS\\" + sid + "\\" + key + " : " + (c.desktop == nullptr ? "Desktop" : "Programs"));
            EXPECT_EQ(value.State, TTraceState::Remains);
            EXPECT_NE(value.Reason.find(c.why), std::string::npos) << value.Reason;
        }
        // The look names what is there, in the default folders too.
        const TTraceOutcomes look = CheckProfile(profile);
        for (const char* below : {c.desktop, c.programs}) {
            if (below == nullptr)
                continue;
            const std::string place =
                other.Folder + below + (below == c.desktop ? shortcut : std::string(product::kName));
            const auto named = std::find_if(look.begin(), look.end(), [&](const TTraceOutcome& outcome) {
                return fixture::LowerAscii(outcome.Trace) == fixture::LowerAscii(place);
            });
            ASSERT_NE(named, look.end()) << place << " is not looked at";
            EXPECT_EQ(named->State, TTraceState::Remains) << place;
        }
        EXPECT_EQ(opened.Close(), std::nullopt);
    }
}

// The profile folder the list names (%SystemDrive%\Users\..., as the system writes it) is made whole
// with the system's own values, never with this process's environment, which whoever started the
// program shapes (an administrator's HKEY_CURRENT_USER\Environment, for one). Here that environment
// names another drive and Windows folder; Wine gives every new process SystemDrive afresh, so an
// end-to-end run could not be handed them. Any other variable is refused: that profile remains.
TEST(UserProfiles, ProfileFoldersAreMadeWholeWithTheSystemsValuesOnly) {
    wchar_t windows[MAX_PATH + 1] = {};
    ASSERT_GT(::GetSystemWindowsDirectoryW(windows, MAX_PATH + 1), 2u);
    const std::wstring drive = std::wstring(windows).substr(0, 2);
    ASSERT_TRUE(::SetEnvironmentVariableW(L"SystemDrive", L"C:\\decoy"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"SystemRoot", L"C:\\decoy\\windows"));
    ASSERT_TRUE(::SetEnvironmentVariableW(L"HOMEDRIVE", L"C:"));
    struct Case {
        const char* listed;
        std::wstring folder; // L"": refused
    };
    const Case cases[] = {
        {"%SystemDrive%\\users\\a", drive + L"\\users\\a"},
        {"%systemdrive%\\users\\b\\", drive + L"\\users\\b"},
        {"%SYSTEMROOT%\\Profiles\\c", std::wstring(windows) + L"\\Profiles\\c"},
        {"%SystemDrive%\\users\\%USERNAME%", L""},
        {"%HOMEDRIVE%\\users\\d", L""},
        {"C:\\users\\100%\\e", L""},
    };
    int number = 2200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.listed);
        const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-" + std::to_string(++number);
        fixture::MakeOtherProfile(sid, "listed" + std::to_string(number), {}, fixture::HiveFile::Missing);
        fixture::SetString(HKEY_LOCAL_MACHINE, std::string(fixture::PROFILE_LIST) + "\\" + sid, "ProfileImagePath",
                           c.listed, REG_EXPAND_SZ);
        EXPECT_EQ(ProfileFolderOf(sid), c.folder);
        const TAllUserProfiles all;
        const TProfileEntry* entry = Find(all.Entries(), sid);
        int refused = 0;
        for (const TTraceOutcome& outcome : all.NotReached()) {
            if (outcome.Trace.find(sid) == std::string::npos)
                continue;
            ++refused;
            EXPECT_NE(outcome.Reason.find("%SystemDrive% and %SystemRoot%"), std::string::npos) << outcome.Reason;
        }
        if (c.folder.empty()) {
            EXPECT_EQ(entry, nullptr);
            EXPECT_EQ(refused, 1);
        } else {
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->ProfileFolder, c.folder);
            EXPECT_EQ(refused, 0);
        }
    }
    ::SetEnvironmentVariableW(L"SystemDrive", drive.c_str());
    ::SetEnvironmentVariableW(L"SystemRoot", windows);
}

// What the loader seam swaps in: the hive file of another user, put in place of the proven NTUSER.DAT
// after its proof and before the system loads it by its path.
std::wstring swapIn;

platform::LoadedHive SwappingLoad(const std::string& name, const std::wstring& file, DWORD* error,
                                  platform::HiveUnloader unload) {
    EXPECT_TRUE(::MoveFileW(file.c_str(), (file + L".proven").c_str())) << ::GetLastError();
    EXPECT_TRUE(::CopyFileW(swapIn.c_str(), file.c_str(), TRUE)) << ::GetLastError();
    return platform::LoadHive(name, file, error, unload);
}

// The user owns their profile folder, and may give NTUSER.DAT's name another file between the moment it
// is proven a plain file and the moment the system loads it by that name. Wine gives no such moment
// from outside: the loader, the seam, makes the swap. The file loaded is not the one proven: the
// profile is not opened, remains with why, and its hive is unloaded again.
TEST(UserProfiles, AHiveFileSwappedBeforeItsLoadIsUnloadedAndRemains) {
    const fixture::OtherProfile someoneElse = fixture::MakeOtherProfile(kOther, "someone else", PlantTrust);
    swapIn = fixture::Widen(someoneElse.HiveFile);
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1020";
    const fixture::OtherProfile swapped = fixture::MakeOtherProfile(sid, "swapper");
    const TAllUserProfiles all(HKEY_LOCAL_MACHINE, PROFILE_LIST_KEY, ::RegUnLoadKeyA, SwappingLoad);
    const TProfileEntry* entry = Find(all.Entries(), sid);
    ASSERT_NE(entry, nullptr);

    TOpenedProfile opened = all.Open(*entry);

    EXPECT_FALSE(opened.IsOpen());
    EXPECT_EQ(opened.Failure().State, TTraceState::Remains);
    EXPECT_EQ(opened.Failure().Reason, ReasonText(TReason::HiveSwapped));
    EXPECT_EQ(opened.Failure().Trace, swapped.HiveFile);
    EXPECT_EQ(opened.Close(), std::nullopt);
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid)) << "left loaded";
}

// How each of a user's places is reached, told from the folder's text alone: inside the profile
// folder from there; a local path or a share outside it only with the user's token, from its root;
// no plain path of a drive or a share never. Without the token, what is not inside stays: outside the
// profile.
TEST(UserProfiles, APlaceOutsideTheProfileIsReachedOnlyWithTheUsersToken) {
    const platform::EventHandle someHandle(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const std::wstring shortcut = platform::WideFromKorean(std::string(product::kName) + product::kShortcutExtension);
    struct Case {
        const wchar_t* folder;
        TPlaceReach withoutToken;
        TPlaceReach withToken;
        const wchar_t* root; // with the token, where it is reached
        const wchar_t* path; // before the shortcut's name
    };
    const Case cases[] = {
        {L"%USERPROFILE%\\Desktop\\", TPlaceReach::Reached, TPlaceReach::Reached, L"C:\\users\\kim",
         L"C:\\users\\kim\\Desktop\\"},
        {L"C:\\users\\kim\\..\\lee\\Desktop\\", TPlaceReach::OutsideProfile, TPlaceReach::Reached, L"C:\\",
         L"C:\\users\\lee\\Desktop\\"},
        {L"\\\\evilhost\\share\\d\\", TPlaceReach::OutsideProfile, TPlaceReach::Reached, L"\\\\evilhost\\share\\",
         L"\\\\evilhost\\share\\d\\"},
        {L"\\\\.\\pipe\\p\\", TPlaceReach::OutsideProfile, TPlaceReach::OutsideProfile, L"", L"\\\\.\\pipe\\p\\"},
        {L"Desktop\\", TPlaceReach::OutsideProfile, TPlaceReach::OutsideProfile, L"", L"Desktop\\"},
        {L"", TPlaceReach::Unresolved, TPlaceReach::Unresolved, L"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::KoreanShownFromWide(c.folder));
        for (const HANDLE token : {static_cast<HANDLE>(nullptr), someHandle.get()}) {
            TUserProfile profile;
            profile.ProfileFolder = L"C:\\users\\kim";
            profile.Token = token;
            TPlace place;
            const TPlaceReach reach = ProfilePlace(profile, c.folder, std::string(product::kName) + ".lnk", place);
            EXPECT_EQ(reach, token == nullptr ? c.withoutToken : c.withToken) << (token ? "with" : "without");
            if (c.path != nullptr) {
                EXPECT_EQ(place.Path, c.path + shortcut);
            }
            if (reach == TPlaceReach::Reached) {
                EXPECT_EQ(place.Root, c.root);
            }
        }
    }
}

} // namespace
