// Every place the product can be, and where its files and folders are reached from: the folders the
// system names, the registry views, and a place in one of them or in a user's profile.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace u_Define {

struct TUserProfile;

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
// TReason::OutsideProfile); and not when the folder did not resolve.
enum class TPlaceReach { Reached, OutsideProfile, Unresolved };
// name (code page 949) in folder, one of profile's folders. place is set also when it is outside.
TPlaceReach ProfilePlace(const TUserProfile& profile, const std::wstring& folder, const std::string& name,
                         TPlace& place);

} // namespace u_Define
