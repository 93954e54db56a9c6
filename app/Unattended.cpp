#include "app/Unattended.h"

#include "platform/Session.h"

#include <sddl.h>

namespace app {

namespace {

constexpr char kRunsSilently[] =
    "nobody can see this session (its window station is not visible, as a service's): running as /S, "
    "without confirmation, window or box";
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

bool NobodyCanSee(const TWindowStation& station) {
    return station.Read && (station.Flags & WSF_VISIBLE) == 0;
}

TModeDecision ModeForScreen(TRunMode asked, const TWindowStation& station) {
    if (asked == TRunMode::Window && NobodyCanSee(station))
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

bool IsLocalSystem(const platform::Sid& sid) {
    return !sid.empty() && ::IsWellKnownSid(const_cast<BYTE*>(sid.data()), WinLocalSystemSid);
}

TWindowStation ThisWindowStation() {
    TWindowStation station;
    station.Read = platform::ReadWindowStationFlags(station.Flags);
    return station;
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
