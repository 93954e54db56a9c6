#include "ops/Profiles.h"

#include "ops/Places.h"
#include "platform/Token.h"

#include <shlobj.h>

namespace u_Define {

TProfileOwner GetProfileOwner() {
    return ProfileOwnerOf(::GetShellWindow());
}

// The profile folder is the one the system lists for the user: the shell's folders are the user's own
// to set, and only what lies inside that folder is reached without acting as the user.
TUserProfile ProfileOf(const TProfileOwner& owner) {
    TUserProfile profile;
    platform::Sid user;
    if (owner.Token) {
        user = platform::TokenUserSid(owner.Token.get());
    } else if (const platform::TokenHandle own = platform::OpenOwnToken()) {
        user = platform::TokenUserSid(own.get());
    }
    if (owner.IsOtherUser())
        profile.Name = platform::SidText(user);
    profile.ProfileFolder = ProfileFolderOf(platform::SidText(user));
    profile.DesktopFolder = GetShellFolderPath(CSIDL_DESKTOPDIRECTORY, owner.FolderToken());
    profile.ProgramsFolder = GetShellFolderPath(CSIDL_PROGRAMS, owner.FolderToken());
    profile.RegistryRoot = owner.RegistryRoot();
    profile.Token = owner.ActingToken();
    return profile;
}

TProfileOwner ProfileOwnerOf(HWND shellWindow) {
    platform::TokenHandle shellToken = platform::OpenWindowOwnerToken(shellWindow);
    if (!shellToken)
        return {};
    const platform::TokenHandle ownToken = platform::OpenOwnToken();
    if (!ownToken)
        return {};
    return ProfileOwnerFor(std::move(shellToken), platform::TokenUserSid(ownToken.get()));
}

// Every doubt ends in the process's own profile, which is what a run by the user at the desktop
// takes anyway. The token is kept only where the folders are its user's: for the same user, and for
// another whose hive could be opened.
TProfileOwner ProfileOwnerFor(platform::TokenHandle shellToken, const platform::Sid& processUser) {
    if (!shellToken || processUser.empty())
        return {};
    const platform::Sid shellUser = platform::TokenUserSid(shellToken.get());
    if (shellUser.empty())
        return {};
    TProfileOwner owner;
    if (!platform::SameSid(shellUser, processUser)) {
        // The user at the desktop is logged on, so their hive is loaded below HKEY_USERS.
        const std::string hive = platform::SidText(shellUser);
        if (hive.empty() ||
            ::RegOpenKeyExA(HKEY_USERS, hive.c_str(), 0, KEY_READ, owner.UserRoot.put()) != ERROR_SUCCESS)
            return {};
    }
    owner.Token = std::move(shellToken);
    return owner;
}

} // namespace u_Define
