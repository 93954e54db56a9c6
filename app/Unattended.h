// A start with nobody at the screen: a deployment system runs the program as SYSTEM, in session 0,
// where no window or box can be seen and SYSTEM's own profile is nobody's. What the start does there is
// decided by plain functions of what the system says, so that each case can be tried; the rest only
// asks the system and hands its answers over.
#pragma once

#include <windows.h>

#include "app/CommandLine.h"
#include "ops/Profiles.h"
#include "platform/Accounts.h"
#include "platform/SystemLibrary.h"

#include <string>

namespace app {

// --- the decisions ---

// This process's window station as read: its flags (UOI_FLAGS), or that they could not be read.
struct TWindowStation {
    bool Read = false;
    DWORD Flags = 0;
};

// What the start knows of its screen: its window station, and the session it runs in
// (ProcessIdToSessionId), or that it could not be read.
struct TScreen {
    TWindowStation Station;
    bool SessionRead = false;
    DWORD Session = 0;
};

// Nobody can see what the program shows: it runs in session 0, or its window station has no visible
// surface (WSF_VISIBLE is off). Since Windows Vista session 0 holds services alone and nobody ever
// sees it, whatever its window station says: an interactive service's WinSta0 there, or a start with
// "psexec -s -i 0", reads as visible. A station whose flags cannot be read, in a session that cannot
// be read or is not 0, counts as seen: the confirmation is never skipped on a doubt.
bool NobodyCanSee(const TScreen& screen);

// The mode a start runs in. A start that would ask its confirmation and show its window runs as /S
// where nobody can see them, instead of waiting on a box until the deployment system kills it; Why
// says so, for the log ("" when the mode is as asked).
struct TModeDecision {
    TRunMode Mode = TRunMode::Window;
    std::string Why;
};
TModeDecision ModeForScreen(TRunMode asked, const TScreen& screen);

// Whose shortcut, Start-menu folder and publisher trust a run takes.
enum class TWhoseProfiles {
    UserAtTheDesktop, // the owner of the shell, or this process's own user: a run for one user, as ever
    ConsoleUser,      // the user logged on at the console
    EveryProfile,     // every user's profile, as /ALLUSERS
};

// What was found of the user at the console, for a run as SYSTEM or in session 0.
struct TConsoleUser {
    bool Taken = false; // their token was had and their hive opened
    std::string Sid;    // their SID, when taken
    DWORD Error = 0;    // otherwise why not (ERROR_NO_TOKEN: nobody is logged on there)
};

// SYSTEM's own profile belongs to no person: a run as SYSTEM never takes it. Nor does any run in
// session 0 (a remote command such as Invoke-Command, or "psexec -u" as an administrator): nobody sits
// at that session, and the account it runs as is not the user whose shortcut and trust are meant. Such
// a run, as SYSTEM's, takes the user at the console, or with nobody there to take, every profile.
// Session 0 is judged as ModeForScreen judges it. Any other run takes what it always took. Why says
// which, for the log ("" when nothing changed).
struct TProfilesDecision {
    TWhoseProfiles Whose = TWhoseProfiles::UserAtTheDesktop;
    std::string Why;
};
TProfilesDecision WhoseProfiles(bool allUsersAsked, bool runsAsSystem, const TScreen& screen,
                                const TConsoleUser& console);

// Whether this process runs with an administrator's full rights (TokenElevation), as read.
enum class TElevation { Elevated, NotElevated, Unknown };

// An elevated run goes on only where every library is taken from the System folder alone. Without
// SetDefaultDllDirectories (Windows Vista and 7 without update KB2533623) a system library that loads
// another by its bare name looks in the program's folder first, and the program runs from wherever it
// was downloaded to: a library put there would run with administrator rights. Such a start is refused
// (Why names the update, for the box or the log); one whose elevation cannot be read counts as
// elevated. A start without administrator rights gives a planted library nothing it did not have.
struct TLibrarySearchDecision {
    bool Refused = false;
    std::string Why;
};
TLibrarySearchDecision ForLibrarySearch(platform::LibrarySearch search, TElevation elevation);

// The LocalSystem account, S-1-5-18.
bool IsLocalSystem(const platform::Sid& sid);

// --- the same over what the system says now ---

TScreen ThisScreen();
TElevation ThisElevation();
// The decision over this process's user, its session and the console; owner is the console user's
// when they are taken, and the desktop user's (GetProfileOwner) when the run takes the user at the
// desktop.
TProfilesDecision DecideWhoseProfiles(bool allUsersAsked, u_Define::TProfileOwner& owner);

} // namespace app
