#include "ops/Places.h"

#include "ops/ProductFacts.h"

#include "platform/FileSystem.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"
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

} // namespace u_Define
