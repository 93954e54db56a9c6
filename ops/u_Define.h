// The removal operations: each removes one kind of trace of the product, or supplies one thing the
// removal stages need. None reports what it found or whether it succeeded.
#pragma once

#include <windows.h>

#include "platform/Hive.h"
#include "platform/Token.h"
#include "platform/Session.h"
#include "platform/ProcessApi.h"
#include "platform/SystemProgram.h"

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

// What the look after the removal found of one trace of the product.
enum class TTraceState { Gone, QueuedForRestart, Remains };
struct TTraceOutcome {
    std::string Trace; // a path, or a registry key with its value name; code page 949
    TTraceState State = TTraceState::Gone;
    DWORD Error = 0; // with Remains: the Windows error that keeps it there; otherwise 0
    // With Remains: why, where the program left it on purpose or the error alone does not tell; "" else.
    std::string Reason = {};
};
using TTraceOutcomes = std::vector<TTraceOutcome>;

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
    // that file is still the one its name leads to once loaded (REASON_HIVE_SWAPPED). Not open when the hive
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
// Each of hives that stays loaded, as a trace that remains (REASON_HIVE_STAYS_LOADED, with its error):
// its user would log on with a temporary profile.
TTraceOutcomes StaleHivesThatStay(const std::vector<TStaleHive>& hives);
// The names below HKEY_USERS of every hive of this program's naming, as they are: nothing unloaded.
std::vector<std::string> FindStaleHives();
// For the report, which changes nothing: each such hive as a trace that is there (it remains, with
// REASON_STALE_HIVE), left loaded.
TTraceOutcomes StaleHivesPresent();
// A hive of ours that a run which was stopped left loaded, seen by the report.
extern const char* const REASON_STALE_HIVE;

// The owner's profile as the stages reach it: their desktop and Start-menu folders, their hive and
// their token. Valid while owner lives.
TUserProfile ProfileOf(const TProfileOwner& owner);

// The reasons a trace is left on purpose.
// A user's folder that lies outside their profile folder, and no token to act as the user there.
extern const char* const REASON_OUTSIDE_PROFILE;
// A link: what it leads to is not the product's.
extern const char* const REASON_LINK;
// A link on the way to it: the place cannot be reached without following it.
extern const char* const REASON_LINK_ON_THE_WAY;
// A registry key that holds a link somewhere below it: the link stays, and so does every key above it.
extern const char* const REASON_LINK_INSIDE;
// Not the entry its folder lists: swapped while the program worked, or a link its listing did not show.
extern const char* const REASON_CHANGED;
// The user's token could not be acted as: their places are left untouched.
extern const char* const REASON_NOT_AS_THE_USER;
// A rename queued for the next start of Windows puts a file at its path (an updater's pending replace)
// after its deletion, or into the folder before its deletion.
extern const char* const REASON_PUT_BACK_AT_RESTART;
// A folder deeper than the walk goes (platform::kDeepestFolder below its root, or a path longer than
// Windows names): it stays, and so does every folder above it.
extern const char* const REASON_TOO_DEEP;
// A profile with only NTUSER.MAN: the system never saves it back, and it is not changed here.
extern const char* const REASON_MANDATORY_PROFILE;
// A person's profile whose hive, or whose folders in it, cannot be read.
extern const char* const REASON_HIVE_NOT_LOADED;
// A profile whose NTUSER.DAT, as its folder lists it, is a link, a folder or a file with another name
// too: it is not loaded.
extern const char* const REASON_HIVE_NOT_PLAIN;
// A hive file whose name led to another file once the hive was loaded than when it was proven plain.
extern const char* const REASON_HIVE_SWAPPED;
extern const char* const REASON_FOLDERS_UNREAD;
// A hive of ours that cannot be unloaded.
extern const char* const REASON_HIVE_STAYS_LOADED;
// A file of the 64-bit System folder, which a 32-bit program reaches only with redirection turned off.
extern const char* const REASON_SYSTEM_FOLDER_UNREACHED;
// The control, or a folder on its path, may be replaced by a user: regsvr32 does not load it.
extern const char* const REASON_CONTROL_REPLACEABLE;
// regsvr32 /u did not finish the control's unregistration: ended at its time limit, reported a failure
// (Error: its exit code), or could not be started (Error: why).
extern const char* const REASON_UNREGISTRATION_STOPPED;
extern const char* const REASON_UNREGISTRATION_FAILED;
extern const char* const REASON_UNREGISTRATION_NOT_STARTED;

// How a run ended: every trace gone, gone but for what is queued for the next start of Windows, or
// something remains.
enum class TRemovalEnd { Complete, CompleteAtRestart, Incomplete };
TRemovalEnd RemovalEnd(const TTraceOutcomes& outcomes);

// Folder codes for GetFolderPath. 240 to 255 are our own; every other code is a shell folder
// identifier (CSIDL_...) handed to the shell unchanged.
constexpr std::uint32_t FOLDER_WINDOWS = 240;
constexpr std::uint32_t FOLDER_WINDOWSDRIVE = 241;
constexpr std::uint32_t FOLDER_SYSTEM = 242;
constexpr std::uint32_t FOLDER_TEMP = 243;
constexpr std::uint32_t FOLDER_DOWNLOADEDPROGRAMS = 253;
constexpr std::uint32_t FOLDER_QUICKLAUNCH = 254;
constexpr std::uint32_t FOLDER_PROGRAMFILES = 255;

// The path of an existing folder ending in exactly one backslash, or "" when the folder does not
// exist or cannot be determined. A shell folder is the process's own user's.
std::string GetFolderPath(std::uint32_t code);
// A shell folder (CSIDL_...) of a user, in UTF-16 (also a folder whose path code page 949 cannot
// write), ending in a backslash: the process user's, or with a token the token's user's, as the shell
// names it for them, or "" when the shell cannot tell (never the process user's in another's place).
// Not asked of the file system, which would reach what the user named (their server, a pipe) as this
// program: whether it exists is the walk's to find out.
std::wstring GetShellFolderPath(std::uint32_t csidl, HANDLE token = nullptr);

// --- every place the product can be ---

// The Program Files folders that may hold the install folder, each a folder path, each once:
// GetFolderPath(FOLDER_PROGRAMFILES) first, then on 64-bit Windows the system's 32-bit and 64-bit
// Program Files folders where they differ from it. Empty entries are left out.
std::vector<std::string> ProgramFilesFolders();
// The product's program in each of the Program Files folders given, in their order.
std::vector<std::string> ProductPrograms(const std::vector<std::string>& programFilesFolders);
// The System folders that may hold the product's files, each a folder path: GetFolderPath(FOLDER_SYSTEM)
// first, then on 64-bit Windows the other one. Real paths: for a 32-bit program on 64-bit Windows
// SysWOW64 (where its System folder leads) and then System32, to be walked within a
// platform::NativeFileSystemScope.
std::vector<std::string> SystemFolders();
// The same for a walk within a platform::NativeFileSystemScope (redirected: RunsRedirected(); namesAreReal:
// the scope's NamesAreReal()): the folders the walk reaches by their own names, and those it cannot
// (System32 of a 32-bit program when redirection could not be turned off), which remain, not walked.
struct TSystemFolders {
    std::vector<std::string> Reached;
    std::vector<std::string> Unreached;
};
TSystemFolders SystemFoldersWithin(bool redirected, bool namesAreReal);
// The views of HKEY_LOCAL_MACHINE\Software to clean: the program's own on 32-bit Windows (0), both on
// 64-bit Windows.
std::vector<REGSAM> MachineRegistryViews();

// --- where the product's files and folders are reached from ---

// A file or folder the removal acts on (Path), and the folder the system owns that it is reached from
// (Root): Root is opened by its path, every name of Path below it by handle, relative to the folder
// before it, never through a link (platform/FileWalk.h). Path begins with Root.
struct TPlace {
    std::wstring Root;
    std::wstring Path;
};
// below (code page 949, a relative path) in the folder root (code page 949, a folder path).
TPlace PlaceIn(const std::string& root, const std::string& below);

// How one of a profile's places is reached, told from the folder's text alone (platform::JudgeUserPath,
// %USERPROFILE% the profile folder): from the profile folder when it is a local path inside it; from its
// drive's or share's root when it is a local path or a share outside it and the user's token is there
// to act as them; not at all when it lies outside and there is no token, nor when it is no plain path
// of a drive or a share (a pipe, a device, a stream, a relative path), token or not (it stays:
// REASON_OUTSIDE_PROFILE); and not when the folder did not resolve.
enum class TPlaceReach { Reached, OutsideProfile, Unresolved };
// name (code page 949) in folder, one of profile's folders. place is set also when it is outside.
TPlaceReach ProfilePlace(const TUserProfile& profile, const std::wstring& folder, const std::string& name,
                         TPlace& place);

// --- what cannot be deleted now ---

// What becomes of a file or folder that cannot be deleted now because it is in use or access to it is
// denied: it stays, or it is queued for deletion at the next start of Windows. Queued only where no
// user can redirect its path: every folder from the root down to it reached without a link, and owned
// and writable only by the system's own accounts (platform/FolderSecurity.h). Anywhere else the path
// could be swapped for a link before the restart, and Windows would delete, as the system, what it
// points to. The user's own places are never asked to queue.
enum class TLeftovers { Stay, QueueForRestart };

// Deletes the file as it is (a read-only file stays). A folder of that name is no file and stays; a
// link to a file is removed as a link where the system can show it is one. True when it is gone now.
bool EraseFileOrQueue(const TPlace& file, TLeftovers leftovers);
// Removes the folder if it is empty (its attributes unchanged); one that cannot be removed now is
// queued as leftovers says. When the folder itself is a link, the link alone is removed where the system
// can show it is one. True when it is gone now.
bool RemoveFolderOrQueue(const TPlace& folder, TLeftovers leftovers);
// Whether path is queued for deletion at the next start of Windows, with nothing queued after that
// puts it back (platform::WhatRestartDoesTo).
bool IsQueuedForRestart(const std::wstring& path);
// Whether there is a file (not a folder) at the place.
bool FileIsAt(const TPlace& file);

// Deletes every file and subfolder inside folder (a path with a drive), whatever their attributes,
// and leaves folder itself. Lets the application handle its waiting messages between entries.
// What cannot be deleted now stays, or is queued for the next start of Windows as leftovers says. A link
// is never emptied, nor queued: inside, it is removed as a link where the system can show it is one; on
// the way to folder, it ends the work there.
void DeleteFolderFiles(const TPlace& folder, TLeftovers leftovers = TLeftovers::Stay);

// Ends every process started from exactly the file path, pausing 500 ms after each. True when the
// process list was walked to its end; every error is kept here. A process is known by the full path of
// its executable, of either bitness, compared as Windows compares file names (any letter case); one
// whose path cannot be read is left running.
bool TerminateProcessByPath(const std::string& path);
// The same for every file of paths, with one walk of the process list for all of them. The paths are
// read through image (another binding than the program's own only in tests).
bool TerminateProcessesByPath(const std::vector<std::string>& paths,
                              platform::ProcessImageFunctions& image = platform::ProcessImage());

// What the look after the removal finds of a program: not running, running, or a process of its file
// name whose folder cannot be read (or no process list at all), which may be it.
enum class TProgramState { NotRunning, Runs, CannotTell };
struct TProgramLook {
    TProgramState State = TProgramState::NotRunning;
    DWORD Error = 0; // with CannotTell: why the path or the list could not be read
};
// For each file of paths, in order, what runs from it; one walk of the process list for all of them.
std::vector<TProgramLook> LookForPrograms(const std::vector<std::string>& paths,
                                          platform::ProcessImageFunctions& image = platform::ProcessImage());

// Asks every Internet Explorer ("IEFrame") and Explorer folder ("CabinetWClass") window to close.
void CloseBrowserWindows();

// The product's class registration, start-up entry and uninstall entry under HKEY_LOCAL_MACHINE, in
// every view of MachineRegistryViews().
void RemoveRegistryEntries();

// The maker's certificate among the user's trusted publishers and its entries in the
// software-publishing trust database, below userRoot (the user's hive). Raises the registry error
// for a value that is not text.
void RemovePublisherTrust(HKEY userRoot = HKEY_CURRENT_USER);
// The same for one of every user's profiles, where one user's value must not stop the others': the
// registry error of a value that is not text ends only this profile's removal, and comes back as its
// trust database remaining, with the error's message as the reason. Nothing when it went through.
std::optional<TTraceOutcome> RemoveProfilePublisherTrust(const TUserProfile& profile);

// How long regsvr32 may take to unregister the control before it is ended with everything it started.
constexpr DWORD UNREGISTRATION_LIMIT_MS = 30000;

// What the control's removal tells: how regsvr32 ran, for the log (nothing when it was not started),
// and what remains that the look afterwards cannot see (the control's unregistration unfinished).
struct TControlRemoval {
    std::optional<platform::ProgramRun> Unregistration;
    TTraceOutcomes Remains;
};

// Unregisters the downloaded ActiveX control and deletes it with its companion files, those of the
// System folder in every folder of SystemFolders() that a walk reaches. What is in use is queued for
// the next start. regsvr32 loads the control only when no user can replace it or a folder on its path
// (ControlNoUserCanReplace); otherwise the control and its information file stay, named with why. An
// unregistration that did not finish (UnregistrationRemains) leaves the control named among what
// remains, even when its file goes. limitMs: UNREGISTRATION_LIMIT_MS, shorter only in tests.
TControlRemoval RemoveActiveXControl(DWORD limitMs = UNREGISTRATION_LIMIT_MS);
// Whether only the system's own accounts can change the file at control and every folder from its
// root down to it (platform/FolderSecurity.h): only then may its code run with this program's rights.
bool ControlNoUserCanReplace(const TPlace& control);
// What regsvr32's run tells of the unregistration of control (its path, for the end's list): nothing
// when it ended by itself with exit code 0; otherwise the control, remaining with why.
std::optional<TTraceOutcome> UnregistrationRemains(const std::string& control, const platform::ProgramRun& run);

// --- the look at what remains ---

// Looks again for every trace the removal takes, in every place above and in each profile's folders
// and hive, and tells for each whether it is gone, queued for the next start, or remains: the
// machine's part (CheckMachine), then each profile's (CheckProfile).
TTraceOutcomes CheckRemoval(const std::vector<TUserProfile>& profiles);
// The machine-wide part of that look: the product's programs, install folders, registry entries and
// control files.
TTraceOutcomes CheckMachine();
// One profile's part: its shortcut and Start-menu folder, its certificate and trust values.
TTraceOutcomes CheckProfile(const TUserProfile& profile);

// The Windows folder, set by RemoveActiveXControl at the start of each call; the control's paths and
// regsvr32's argument are built from it. Lives until the program ends.
extern std::string WindowsFolderPath;

} // namespace u_Define
