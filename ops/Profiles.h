// Whose per-user traces the removal takes: the owner of the shell, or every person's profile of the
// machine, each reached through its hive and its folders; and the hives of ours a stopped run left loaded.
#pragma once

#include <windows.h>

#include "ops/Traces.h"
#include "platform/Hive.h"
#include "platform/Token.h"
#include "platform/Session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace u_Define {

// Whose per-user traces the removal takes: those of the user at the desktop, the owner of the shell.
// An administrator who approves the elevation with their own account runs this program as
// themselves, and "the current user" is then the administrator. Without the hive, the folders and
// the registry are the process's own user's: no folder token, HKEY_CURRENT_USER.
struct TProfileOwner {
    platform::TokenHandle Token;    // the shell's token, whoever its user is
    platform::RegistryKey UserRoot; // HKEY_USERS\<the user's SID>, when that user is not the process's

    // The token to look the shell folders up with: only another user's. The process's own folders
    // are found without one.
    HANDLE FolderToken() const { return IsOtherUser() ? Token.get() : nullptr; }
    // The token to act as while deleting in the user's folders, so that a link swapped in there
    // reaches only what that user may delete anyway; null when the shell's token could not be had.
    HANDLE ActingToken() const { return Token.get(); }
    HKEY RegistryRoot() const { return UserRoot ? UserRoot.get() : HKEY_CURRENT_USER; }
    bool IsOtherUser() const { return static_cast<bool>(UserRoot); }
};

// The owner of the shell window (GetShellWindow).
TProfileOwner GetProfileOwner();
// The owner of shellWindow. When it runs as this process's user, only its token is kept, to act as.
// Empty when there is no such window, or when its token, its user or its user's hive cannot be
// opened or read: then everything is as for one user, as this process.
TProfileOwner ProfileOwnerOf(HWND shellWindow);
// The same from the shell's token, against the SID of the user this process runs as.
TProfileOwner ProfileOwnerFor(platform::TokenHandle shellToken, const platform::Sid& processUser);

// One user's per-user traces as the stages reach them: the user's desktop and Start-menu programs
// folders, and the user's registry hive. Nothing here is owned: whoever made the profile keeps the
// token and the hive open while the stages run. Folders are UTF-16, whatever characters they hold.
struct TUserProfile {
    std::string Name;           // who, for a log: the user's SID, or "" for the process's own user
    std::wstring ProfileFolder; // the user's profile folder as ProfileList names it; "" when unknown
    // Folders ending in a backslash, "" when not resolved: as the user's settings name them, unverified
    // (ProfilePlace decides how they are reached, and only a walk from inside the profile folder, or one
    // as the user, asks whether they exist).
    std::wstring DesktopFolder;
    std::wstring ProgramsFolder;
    HKEY RegistryRoot = HKEY_CURRENT_USER;
    // The user's token, to act as them in their places; null: the places are reached as this process,
    // and only those inside the profile folder.
    HANDLE Token = nullptr;
};

// The owner's profile as the stages reach it: their desktop and Start-menu folders, their hive and
// their token. Valid while owner lives.
TUserProfile ProfileOf(const TProfileOwner& owner);

// A person's profile listed under ProfileList that /ALLUSERS takes: an account of the machine or its
// domain (S-1-5-21-...) or of Microsoft Entra ID (S-1-12-1-...), with its profile folder.
struct TProfileEntry {
    std::string Sid;
    std::wstring ProfileFolder; // expanded, without a trailing backslash
};

// One user's profile opened for one pass of a run over every profile: the user's hive reached (the
// system's when they are logged on, otherwise their hive file loaded under a name of ours) and their
// folders read from it. The hive is let go by Close, or when the object ends.
class TOpenedProfile {
public:
    TOpenedProfile() = default;
    TOpenedProfile(TOpenedProfile&&) noexcept = default;
    TOpenedProfile& operator=(TOpenedProfile&&) noexcept = default;

    // False when the profile could not be looked at: Failure() then says why.
    bool IsOpen() const { return failure_.State == TTraceState::Gone; }
    const TTraceOutcome& Failure() const { return failure_; }
    // Valid while this object lives, and not after Close.
    const TUserProfile& Profile() const { return profile_; }
    // The user's folders that could not be looked at (a shell folder whose value names another variable
    // than %USERPROFILE%, is empty, or is no text): each remains, with why. A folder that has no value
    // is the shell's default below the profile folder, and is looked at.
    const TTraceOutcomes& FoldersNotLookedAt() const { return foldersNotLookedAt_; }
    // Unloads the hive when the run loaded it (platform::UnloadHive, with its retries). Nothing when it
    // is unloaded or was the system's; otherwise the hive, which stays loaded, as a remaining trace:
    // its user would log on with a temporary profile.
    std::optional<TTraceOutcome> Close();

private:
    friend class TAllUserProfiles;
    TTraceOutcome failure_;
    TUserProfile profile_;
    TTraceOutcomes foldersNotLookedAt_;
    platform::RegistryKey loggedOn_;
    platform::LoadedHive loaded_;
};

// Every person's profile of the machine (/ALLUSERS), opened one at a time: the list is read once, and
// each entry is opened by Open for one pass and closed again before the next, so that at most one
// hive of ours is loaded at any moment. The folders are the user's own "Desktop" and "Programs" shell
// folders, read from their hive in UTF-16.
class TAllUserProfiles {
public:
    TAllUserProfiles();
    // The list under another key than the system's own, hives loaded through load and unloaded through
    // unload; for tests.
    TAllUserProfiles(HKEY listRoot, const std::string& listKey, platform::HiveUnloader unload = ::RegUnLoadKeyA,
                     platform::HiveLoader load = platform::LoadHive);
    TAllUserProfiles(const TAllUserProfiles&) = delete;
    TAllUserProfiles& operator=(const TAllUserProfiles&) = delete;

    // The persons' profiles, in the list's order.
    const std::vector<TProfileEntry>& Entries() const { return entries_; }
    // One line for each entry that is no person's profile (the system's own accounts, a profile
    // Windows set aside as ".bak", anything else), with why, for the log (code page 949).
    const std::vector<std::string>& NotTaken() const { return notTaken_; }
    // A person's profile that cannot be taken (no profile folder; the list itself unreadable): each
    // remains, with why.
    const TTraceOutcomes& NotReached() const { return notReached_; }

    // Opens entry's profile for a pass: Token is the user's from their session when they are logged on
    // and this process may have it (as SYSTEM), null otherwise. The hive file is found by the walker in
    // the profile folder and loaded only when it is a plain file with one name, and kept loaded only when
    // that file is still the one its name leads to once loaded (TReason::HiveSwapped). Not open when the hive
    // cannot be loaded or is no such file, its folders cannot be read, or the profile is mandatory
    // (only NTUSER.MAN: the system keeps it unchanged, and so does this program).
    TOpenedProfile Open(const TProfileEntry& entry) const;

private:
    std::vector<platform::SessionUser> sessions_;
    platform::HiveUnloader unload_ = ::RegUnLoadKeyA;
    platform::HiveLoader load_ = platform::LoadHive;
    std::vector<TProfileEntry> entries_;
    std::vector<std::string> notTaken_;
    TTraceOutcomes notReached_;
};

// Where the system lists the profiles of the machine, below HKEY_LOCAL_MACHINE.
extern const char* const PROFILE_LIST_KEY;
// The profile folder of the user sid as ProfileList names it, expanded; L"" when it is not listed.
std::wstring ProfileFolderOf(const std::string& sid);

// CSIDL_DESKTOPDIRECTORY or CSIDL_PROGRAMS as the hive at userRoot names it for its user, whose profile
// folder is profileFolder, the shell's default where it names none, ending in a backslash; "" when its
// value cannot be taken or the code is another. Read from the hive alone: nothing asks the file system.
std::wstring ShellFolderInHive(HKEY userRoot, std::uint32_t csidl, const std::wstring& profileFolder);

// How a hive this program loads is named below HKEY_USERS: this, then the user's SID. It cannot be
// taken for a logged-on user's hive.
extern const char* const LOADED_HIVE_PREFIX;
// A hive that a run which was stopped (killed by a deployment system's time limit, say) left loaded:
// its name below HKEY_USERS, and ERROR_SUCCESS when it is unloaded now, otherwise the error that keeps
// it loaded.
struct TStaleHive {
    std::string Name;
    DWORD Error = 0;
};
// Unloads every hive of this program's naming below HKEY_USERS. Its user would otherwise log on with a
// temporary profile, and a run could not load that user's hive under its name. Only while no other
// copy of the program runs: it would be that copy's hive.
std::vector<TStaleHive> UnloadStaleHives(platform::HiveUnloader unload = ::RegUnLoadKeyA);
// Each of hives that stays loaded, as a trace that remains (TReason::HiveStaysLoaded, with its error):
// its user would log on with a temporary profile.
TTraceOutcomes StaleHivesThatStay(const std::vector<TStaleHive>& hives);
// The names below HKEY_USERS of every hive of this program's naming, as they are: nothing unloaded.
std::vector<std::string> FindStaleHives();
// For the report, which changes nothing: each such hive as a trace that is there (it remains, with
// TReason::StaleHive), left loaded.
TTraceOutcomes StaleHivesPresent();

} // namespace u_Define
