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

TProfilesDecision WhoseProfiles(bool allUsersAsked, bool runsAsSystem, const TConsoleUser& console) {
    if (allUsersAsked)
        return {TWhoseProfiles::EveryProfile, {}};
    if (!runsAsSystem)
        return {TWhoseProfiles::UserAtTheDesktop, {}};
    if (console.Taken)
        return {TWhoseProfiles::ConsoleUser, kTakesConsoleUser + console.Sid};
    return {TWhoseProfiles::EveryProfile, WithError(kTakesEveryProfile, console.Error)};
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

// The console user is asked for only when this process is SYSTEM: only SYSTEM may have their token,
// and any other run keeps to the user at the desktop. Their hive is loaded, as they are logged on.
TProfilesDecision DecideWhoseProfiles(bool allUsersAsked, u_Define::TProfileOwner& owner) {
    if (allUsersAsked)
        return WhoseProfiles(true, false, {});
    const platform::TokenHandle ownToken = platform::OpenOwnToken();
    const platform::Sid processUser = ownToken ? platform::TokenUserSid(ownToken.get()) : platform::Sid();
    if (!IsLocalSystem(processUser)) {
        owner = u_Define::GetProfileOwner();
        return WhoseProfiles(false, false, {});
    }
    TConsoleUser console;
    platform::TokenHandle consoleToken = platform::ConsoleUserToken(&console.Error);
    if (consoleToken) {
        u_Define::TProfileOwner consoleOwner = u_Define::ProfileOwnerFor(std::move(consoleToken), processUser);
        // Only another user's profile: an owner that is SYSTEM itself, or whose hive cannot be opened,
        // would give SYSTEM's own folders and hive.
        if (consoleOwner.IsOtherUser()) {
            console.Taken = true;
            console.Sid = platform::SidText(platform::TokenUserSid(consoleOwner.Token.get()));
            owner = std::move(consoleOwner);
        } else {
            console.Error = ERROR_NO_SUCH_USER;
        }
    }
    return WhoseProfiles(false, true, console);
}

} // namespace app
