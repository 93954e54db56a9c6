#include "ops/u_Define.h"

#include "platform/Accounts.h"

#include <shlobj.h>

namespace u_Define {

TProfileOwner GetProfileOwner() {
    return ProfileOwnerOf(::GetShellWindow());
}

TUserProfile ProfileOf(const TProfileOwner& owner) {
    TUserProfile profile;
    if (owner.IsOtherUser() && owner.Token)
        profile.Name = platform::SidText(platform::TokenUserSid(owner.Token.get()));
    profile.DesktopFolder = GetFolderPath(CSIDL_DESKTOPDIRECTORY, owner.FolderToken());
    profile.ProgramsFolder = GetFolderPath(CSIDL_PROGRAMS, owner.FolderToken());
    profile.RegistryRoot = owner.RegistryRoot();
    profile.Token = owner.Token.get();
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
// takes anyway.
TProfileOwner ProfileOwnerFor(platform::TokenHandle shellToken, const platform::Sid& processUser) {
    if (!shellToken || processUser.empty())
        return {};
    const platform::Sid shellUser = platform::TokenUserSid(shellToken.get());
    if (shellUser.empty() || platform::SameSid(shellUser, processUser))
        return {};
    // The user at the desktop is logged on, so their hive is loaded below HKEY_USERS.
    const std::string hive = platform::SidText(shellUser);
    TProfileOwner owner;
    if (hive.empty() || ::RegOpenKeyExA(HKEY_USERS, hive.c_str(), 0, KEY_READ, owner.UserRoot.put()) != ERROR_SUCCESS)
        return {};
    owner.Token = std::move(shellToken);
    return owner;
}

} // namespace u_Define
