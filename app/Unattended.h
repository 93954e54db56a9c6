// A start with nobody at the screen: a deployment system runs the program as SYSTEM, in session 0,
// where no window or box can be seen and SYSTEM's own profile is nobody's. What the start does there is
// decided by plain functions of what the system says, so that each case can be tried; the rest only
// asks the system and hands its answers over.
#pragma once

#include <windows.h>

#include "app/CommandLine.h"
#include "ops/u_Define.h"
#include "platform/Accounts.h"

#include <string>

namespace app {

// --- the decisions ---

// This process's window station as read: its flags (UOI_FLAGS), or that they could not be read.
struct TWindowStation {
    bool Read = false;
    DWORD Flags = 0;
};

// Nobody can see what the program shows: its window station has no visible surface (WSF_VISIBLE is
// off), as a service's in session 0. A station whose flags cannot be read counts as seen: the
// confirmation is never skipped on a doubt.
bool NobodyCanSee(const TWindowStation& station);

// The mode a start runs in. A start that would ask its confirmation and show its window runs as /S
// where nobody can see them, instead of waiting on a box until the deployment system kills it; Why
// says so, for the log ("" when the mode is as asked).
struct TModeDecision {
    TRunMode Mode = TRunMode::Window;
    std::string Why;
};
TModeDecision ModeForScreen(TRunMode asked, const TWindowStation& station);

// Whose shortcut, Start-menu folder and publisher trust a run takes.
enum class TWhoseProfiles {
    UserAtTheDesktop, // the owner of the shell, or this process's own user: a run for one user, as ever
    ConsoleUser,      // the user logged on at the console
    EveryProfile,     // every user's profile, as /ALLUSERS
};

// What was found of the user at the console, for a run as SYSTEM.
struct TConsoleUser {
    bool Taken = false; // their token was had and their hive opened
    std::string Sid;    // their SID, when taken
    DWORD Error = 0;    // otherwise why not (ERROR_NO_TOKEN: nobody is logged on there)
};

// SYSTEM's own profile belongs to no person: a run as SYSTEM never takes it. It takes the user at the
// console, or with nobody there, every profile. Any other account's run takes what it always took.
// Why says which, for the log ("" when nothing changed).
struct TProfilesDecision {
    TWhoseProfiles Whose = TWhoseProfiles::UserAtTheDesktop;
    std::string Why;
};
TProfilesDecision WhoseProfiles(bool allUsersAsked, bool runsAsSystem, const TConsoleUser& console);

// The LocalSystem account, S-1-5-18.
bool IsLocalSystem(const platform::Sid& sid);

// --- the same over what the system says now ---

TWindowStation ThisWindowStation();
// The decision over this process's user and the console; owner is the console user's when they are
// taken, and the desktop user's (GetProfileOwner) when the run takes the user at the desktop.
TProfilesDecision DecideWhoseProfiles(bool allUsersAsked, u_Define::TProfileOwner& owner);

} // namespace app
