// The removal operations: each removes one kind of trace of the product, or supplies one thing the
// removal stages need. None reports what it found or whether it succeeded.
#pragma once

#include <windows.h>

#include "platform/Accounts.h"
#include "platform/Handles.h"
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
// token and the hive open while the stages run.
struct TUserProfile {
    std::string Name;          // who, for a log: the user's SID, or "" for the process's own user
    std::string DesktopFolder; // folder paths as GetFolderPath gives them: "" when not resolved
    std::string ProgramsFolder;
    HKEY RegistryRoot = HKEY_CURRENT_USER;
    HANDLE Token = nullptr; // the user's token, to delete their files as them; null: as this process
    // A folder that is there but whose path code page 949 cannot write: that path with '?' for what it
    // cannot, for messages; "" otherwise. The stages leave such a folder alone.
    std::string DesktopFolderUnwritable;
    std::string ProgramsFolderUnwritable;
};

// Every ordinary user's profile of the machine (/ALLUSERS), each reachable for the run: the accounts
// listed under ProfileList whose SID is an ordinary account's (S-1-5-21-...). A user who is logged on
// is reached through their loaded hive, HKEY_USERS\<SID>; any other user's hive file is loaded for
// the life of this object, under a name of ours, and unloaded when it ends, on every path. The
// folders are the user's own "Desktop" and "Programs" shell folders, read from their hive.
class TAllUserProfiles {
public:
    TAllUserProfiles();
    // The list under another key than the system's own; for tests.
    TAllUserProfiles(HKEY listRoot, const std::string& listKey);
    TAllUserProfiles(const TAllUserProfiles&) = delete;
    TAllUserProfiles& operator=(const TAllUserProfiles&) = delete;

    // Name: the SID; Token: null (the files are deleted as this process); RegistryRoot: the hive.
    const std::vector<TUserProfile>& Profiles() const { return profiles_; }
    // One line for each profile left out, with the reason, for the log (code page 949).
    const std::vector<std::string>& Skipped() const { return skipped_; }

private:
    void Add(const std::string& sid, const std::string& profileFolder);

    // Declared before the profiles that point into them, so that they end after them.
    std::vector<platform::RegistryKey> loggedOnHives_;
    std::vector<platform::LoadedHive> loadedHives_;
    std::vector<TUserProfile> profiles_;
    std::vector<std::string> skipped_;
};

// Where the system lists the profiles of the machine, below HKEY_LOCAL_MACHINE.
extern const char* const PROFILE_LIST_KEY;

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

// The owner's profile as the stages reach it: their desktop and Start-menu folders, their hive and
// their token. Valid while owner lives.
TUserProfile ProfileOf(const TProfileOwner& owner);

// What the look after the removal found of one trace of the product.
enum class TTraceState { Gone, QueuedForRestart, Remains };
struct TTraceOutcome {
    std::string Trace; // a path, or a registry key with its value name; code page 949
    TTraceState State = TTraceState::Gone;
    DWORD Error = 0; // with Remains: the Windows error that keeps it there; otherwise 0
};
using TTraceOutcomes = std::vector<TTraceOutcome>;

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
// exist or cannot be determined. With a token, a shell folder is the token's user's; without one it
// is the process's own user's.
std::string GetFolderPath(std::uint32_t code, HANDLE token = nullptr);

// For a message about a folder that GetFolderPath leaves unresolved although it exists: its path
// holds a character that code page 949 lacks. That path in code page 949, each such character shown
// as '?', ending in a backslash; "" when GetFolderPath resolves the code, when the folder does not
// exist, and for the codes that are not found through the shell. Only to show: never a path to act on.
std::string UnresolvedFolderName(std::uint32_t code, HANDLE token = nullptr);

// --- every place the product can be ---

// The Program Files folders that may hold the install folder, each a folder path, each once:
// GetFolderPath(FOLDER_PROGRAMFILES) first, then on 64-bit Windows the system's 32-bit and 64-bit
// Program Files folders where they differ from it. Empty entries are left out.
std::vector<std::string> ProgramFilesFolders();
// The product's program in each of the Program Files folders given, in their order.
std::vector<std::string> ProductPrograms(const std::vector<std::string>& programFilesFolders);
// The System folders that may hold the product's files, each a folder path: GetFolderPath(FOLDER_SYSTEM)
// first, then on 64-bit Windows the other one (for a 32-bit program the real System32, reached through
// its alias; for a 64-bit program SysWOW64).
std::vector<std::string> SystemFolders();
// The views of HKEY_LOCAL_MACHINE\Software to clean: the program's own on 32-bit Windows (0), both on
// 64-bit Windows.
std::vector<REGSAM> MachineRegistryViews();
// The path Windows knows path by, for a 32-bit program on 64-bit Windows whose System folder is
// redirected: what it sees in System32 lies in SysWOW64, and the alias of the real System32 is no
// path outside this process. Every other path is its own.
std::string RealPath(const std::string& path);

// --- what cannot be deleted now ---

// What becomes of a file or folder that cannot be deleted now because it is in use or access to it is
// denied: it stays, or (only in places that only administrators can write) it is queued for deletion
// at the next start of Windows. A place the user can write is never queued: there the path could be
// swapped for a link before the restart, and Windows would delete, as the system, what it points to.
enum class TLeftovers { Stay, QueueForRestart };

// Deletes the file as it is (its attributes unchanged). True when it is gone now.
bool EraseFileOrQueue(const std::string& path, TLeftovers leftovers);
// Removes the folder if it is empty; one that cannot be removed now is queued as leftovers says, unless
// it is a link. True when it is gone now.
bool RemoveFolderOrQueue(const std::string& path, TLeftovers leftovers);
// Whether path, by its real path, is queued for deletion at the next start of Windows.
bool IsQueuedForRestart(const std::string& path);

// Deletes every file and subfolder inside folder (a path with a drive), whatever their attributes,
// and leaves folder itself. Lets the application handle its waiting messages between entries.
// What cannot be deleted now stays, or is queued for the next start of Windows as leftovers says; a link
// is never emptied, nor queued.
void DeleteFolderFiles(const std::string& folder, TLeftovers leftovers = TLeftovers::Stay);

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

// Unregisters the downloaded ActiveX control and deletes it with its companion files, those of the
// System folder in every folder of SystemFolders(). What is in use is queued for the next start.
// Returns how regsvr32 ran, for the log; nothing when there was no control to unregister.
std::optional<platform::ProgramRun> RemoveActiveXControl();

// --- the look at what remains ---

// Looks again for every trace the removal takes, in every place above and in each profile's folders
// and hive, and tells for each whether it is gone, queued for the next start, or remains.
TTraceOutcomes CheckRemoval(const std::vector<TUserProfile>& profiles);

// Set by RemoveActiveXControl at each call; live until the program ends.
extern std::string WindowsFolderPath;
extern std::string SystemFolderPath;

} // namespace u_Define
