#include "app/Unattended.h"

#include "platform/Session.h"

#include <sddl.h>

namespace app {

namespace {

constexpr char kRunsSilently[] =
    "nobody can see this session (its window station is not visible, as a service's): running as /S, "
    "without confirmation, window or box";
constexpr char kSessionZeroRunsSilently[] =
    "running in session 0, which nobody sees (it holds services alone), whatever its window station says: "
    "running as /S, without confirmation, window or box";
constexpr char kNoSafeLibrarySearch[] =
    "stopped before anything was removed: this Windows lacks SetDefaultDllDirectories, so a library beside "
    "the program could be loaded into this elevated run; install the Windows update KB2533623 and run it again";
constexpr char kTakesConsoleUser[] =
    "running as SYSTEM: the profile of the user at the console is taken, never SYSTEM's own: ";
constexpr char kTakesEveryProfile[] =
    "running as SYSTEM with nobody at the console to take (error %lu): every user's profile is taken, "
    "as with /ALLUSERS, never SYSTEM's own";
constexpr char kSessionZeroTakesConsoleUser[] =
    "running in session 0 as an account that is not SYSTEM (a remote command, psexec -u), where nobody sits: "
    "the profile of the user at the console is taken, never this account's own: ";
constexpr char kSessionZeroTakesEveryProfile[] =
    "running in session 0 as an account that is not SYSTEM (a remote command, psexec -u), where nobody sits, "
    "with no user at the console to take (error %lu): every user's profile is taken, as with /ALLUSERS, never "
    "this account's own taken as the user's";

std::string WithError(const char* format, DWORD error) {
    char text[256];
    ::wsprintfA(text, format, static_cast<unsigned long>(error));
    return text;
}

} // namespace

namespace {

bool InSessionZero(const TScreen& screen) {
    return screen.SessionRead && screen.Session == 0;
}

bool StationNotVisible(const TScreen& screen) {
    return screen.Station.Read && (screen.Station.Flags & WSF_VISIBLE) == 0;
}

} // namespace

bool NobodyCanSee(const TScreen& screen) {
    return InSessionZero(screen) || StationNotVisible(screen);
}

TModeDecision ModeForScreen(TRunMode asked, const TScreen& screen) {
    if (asked != TRunMode::Window)
        return {asked, {}};
    if (InSessionZero(screen))
        return {TRunMode::Silent, kSessionZeroRunsSilently};
    if (StationNotVisible(screen))
        return {TRunMode::Silent, kRunsSilently};
    return {asked, {}};
}

// Sessions as Microsoft documents them (Wine has session 1 alone): since Windows Vista session 0 holds
// services and remote commands, and no user logs on to it.
TProfilesDecision WhoseProfiles(bool allUsersAsked, bool runsAsSystem, const TScreen& screen,
                                const TConsoleUser& console) {
    if (allUsersAsked)
        return {TWhoseProfiles::EveryProfile, {}};
    if (runsAsSystem) {
        if (console.Taken)
            return {TWhoseProfiles::ConsoleUser, kTakesConsoleUser + console.Sid};
        return {TWhoseProfiles::EveryProfile, WithError(kTakesEveryProfile, console.Error)};
    }
    if (InSessionZero(screen)) {
        if (console.Taken)
            return {TWhoseProfiles::ConsoleUser, kSessionZeroTakesConsoleUser + console.Sid};
        return {TWhoseProfiles::EveryProfile, WithError(kSessionZeroTakesEveryProfile, console.Error)};
    }
    return {TWhoseProfiles::UserAtTheDesktop, {}};
}

TLibrarySearchDecision ForLibrarySearch(platform::LibrarySearch search, TElevation elevation) {
    if (search == platform::LibrarySearch::SystemFolderOnly || elevation == TElevation::NotElevated)
        return {false, {}};
    return {true, kNoSafeLibrarySearch};
}

bool IsLocalSystem(const platform::Sid& sid) {
    return !sid.empty() && ::IsWellKnownSid(const_cast<BYTE*>(sid.data()), WinLocalSystemSid);
}

TScreen ThisScreen() {
    TScreen screen;
    screen.Station.Read = platform::ReadWindowStationFlags(screen.Station.Flags);
    screen.SessionRead = platform::ReadSessionId(screen.Session);
    return screen;
}

TElevation ThisElevation() {
    const platform::TokenHandle token = platform::OpenOwnToken();
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    if (!token || !::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size))
        return TElevation::Unknown;
    return elevation.TokenIsElevated != 0 ? TElevation::Elevated : TElevation::NotElevated;
}

// The console user is asked for only by a run as SYSTEM or in session 0: only SYSTEM may have their
// token (WTSQueryUserToken takes SeTcbPrivilege), so another account's run there gets none and takes
// every profile; a run in a user's session keeps to the user at the desktop. The console user's hive
// is loaded, as they are logged on.
TProfilesDecision DecideWhoseProfiles(bool allUsersAsked, u_Define::TProfileOwner& owner) {
    if (allUsersAsked)
        return WhoseProfiles(true, false, {}, {});
    const platform::TokenHandle ownToken = platform::OpenOwnToken();
    const platform::Sid processUser = ownToken ? platform::TokenUserSid(ownToken.get()) : platform::Sid();
    const bool runsAsSystem = IsLocalSystem(processUser);
    const TScreen screen = ThisScreen();
    if (!runsAsSystem && !InSessionZero(screen)) {
        owner = u_Define::GetProfileOwner();
        return WhoseProfiles(false, false, screen, {});
    }
    TConsoleUser console;
    platform::TokenHandle consoleToken = platform::ConsoleUserToken(&console.Error);
    if (consoleToken) {
        u_Define::TProfileOwner consoleOwner = u_Define::ProfileOwnerFor(std::move(consoleToken), processUser);
        // Only another user's profile: an owner that is this process's own user, or whose hive cannot be
        // opened, would give this account's own folders and hive.
        if (consoleOwner.IsOtherUser()) {
            console.Taken = true;
            console.Sid = platform::SidText(platform::TokenUserSid(consoleOwner.Token.get()));
            owner = std::move(consoleOwner);
        } else {
            console.Error = ERROR_NO_SUCH_USER;
        }
    }
    return WhoseProfiles(false, runsAsSystem, screen, console);
}

} // namespace app
