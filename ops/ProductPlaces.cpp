#include "ops/u_Define.h"

#include "ops/ProductFacts.h"

#include "platform/FileSystem.h"
#include "platform/FileWalk.h"
#include "platform/KoreanText.h"
#include "platform/WindowsView.h"

#include <shlobj.h>

namespace u_Define {

namespace {

// Where Windows keeps the 64-bit Program Files folder. A 32-bit program cannot ask the shell for it:
// the shell answers the 32-bit one. Windows also has ProgramW6432Dir here; not every system does.
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kProgramFilesValue[] = "ProgramFilesDir";
constexpr char kSystemFolderName[] = "System32\\";

// Folders are told apart as Windows tells names apart: ignoring case, in UTF-16. Lowering only the
// ASCII letters of code page 949 bytes would lower trail bytes too, and two Korean names could match.
void AddOnce(std::vector<std::string>& folders, const std::string& folder) {
    if (folder.empty())
        return;
    for (const std::string& known : folders)
        if (platform::SamePath(platform::WideFromKorean(known), platform::WideFromKorean(folder)))
            return;
    folders.push_back(folder);
}

std::string ExistingFolderPath(const std::string& text) {
    return platform::FolderExists(text) ? platform::AddTrailingBackslash(text) : std::string();
}

std::wstring WithBackslash(std::wstring path) {
    if (path.empty() || path.back() != L'\\')
        path += L'\\';
    return path;
}

// The root of the drive or network share path lies on: "C:\" or "\\server\share\"; "" for anything
// else.
std::wstring VolumeRoot(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\')
        return path.substr(0, 3);
    if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0 && path.rfind(L"\\\\.\\", 0) != 0) {
        const std::size_t server = path.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
        if (share != std::wstring::npos && share > server + 1)
            return path.substr(0, share + 1);
    }
    return {};
}

} // namespace

std::vector<std::string> ProgramFilesFolders() {
    std::vector<std::string> folders;
    AddOnce(folders, GetFolderPath(FOLDER_PROGRAMFILES));
    if (!platform::IsWindows64())
        return folders;
    AddOnce(folders, GetFolderPath(CSIDL_PROGRAM_FILESX86));
    AddOnce(folders,
            ExistingFolderPath(platform::MachineText(kCurrentVersionKey, kProgramFilesValue, KEY_WOW64_64KEY)));
    return folders;
}

std::vector<std::string> ProductPrograms(const std::vector<std::string>& programFilesFolders) {
    std::vector<std::string> programs;
    for (const std::string& folder : programFilesFolders)
        programs.push_back(folder + product::kInstallFolder + "\\" + product::kProgram);
    return programs;
}

std::vector<std::string> SystemFolders() {
    return SystemFoldersWithin(platform::RunsRedirected(), true).Reached;
}

TSystemFolders SystemFoldersWithin(bool redirected, bool namesAreReal) {
    TSystemFolders folders;
    if (!redirected) {
        AddOnce(folders.Reached, GetFolderPath(FOLDER_SYSTEM));
        if (platform::IsWindows64())
            AddOnce(folders.Reached, ExistingFolderPath(platform::SystemWow64Folder()));
        return folders;
    }
    // What a 32-bit program's System folder leads to, then the real System32 by its own name, which
    // only a walk without redirection reaches: with redirection still on, that name leads to SysWOW64
    // again, and what was found there would be told of System32.
    AddOnce(folders.Reached, ExistingFolderPath(platform::SystemWow64Folder()));
    const std::string windows = GetFolderPath(FOLDER_WINDOWS);
    if (!windows.empty())
        (namesAreReal ? folders.Reached : folders.Unreached).push_back(windows + kSystemFolderName);
    return folders;
}

std::vector<REGSAM> MachineRegistryViews() {
    if (!platform::IsWindows64())
        return {0};
    return {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
}

TPlace PlaceIn(const std::string& root, const std::string& below) {
    const std::wstring wideRoot = platform::WideFromKorean(root);
    return {wideRoot, WithBackslash(wideRoot) + platform::WideFromKorean(below)};
}

// A user writes their own shell folders, and may point them anywhere: a folder of the machine, or a
// path through a junction. Inside the profile folder (which only the system names) the walk from there
// meets every link on the way; outside it, only the user's own rights may act.
TPlaceReach ProfilePlace(const TUserProfile& profile, const std::wstring& folder, const std::string& name,
                         TPlace& place) {
    const std::wstring full = folder.empty() ? std::wstring() : platform::FullPath(folder);
    if (full.empty())
        return TPlaceReach::Unresolved;
    place.Path = WithBackslash(full) + platform::WideFromKorean(name);
    if (!profile.ProfileFolder.empty() && platform::PathIsIn(full, profile.ProfileFolder)) {
        place.Root = profile.ProfileFolder;
        return TPlaceReach::Reached;
    }
    if (profile.Token == nullptr)
        return TPlaceReach::OutsideProfile;
    place.Root = VolumeRoot(full);
    return place.Root.empty() ? TPlaceReach::Unresolved : TPlaceReach::Reached;
}

} // namespace u_Define
