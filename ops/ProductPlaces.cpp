#include "ops/u_Define.h"

#include "ops/ProductFacts.h"

#include "platform/FileSystem.h"
#include "platform/WindowsView.h"

#include <shlobj.h>

namespace u_Define {

namespace {

// Where Windows keeps the 64-bit Program Files folder. A 32-bit program cannot ask the shell for it:
// the shell answers the 32-bit one. Windows also has ProgramW6432Dir here; not every system does.
constexpr char kCurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr char kProgramFilesValue[] = "ProgramFilesDir";
// The alias by which a 32-bit program on 64-bit Windows reaches the real System32.
constexpr char kNativeSystemAlias[] = "Sysnative\\";
constexpr char kSystemFolderName[] = "System32\\";

void AddOnce(std::vector<std::string>& folders, const std::string& folder) {
    if (folder.empty())
        return;
    for (const std::string& known : folders)
        if (platform::LowerAsciiLetters(known) == platform::LowerAsciiLetters(folder))
            return;
    folders.push_back(folder);
}

std::string ExistingFolderPath(const std::string& text) {
    return platform::FolderExists(text) ? platform::AddTrailingBackslash(text) : std::string();
}

bool StartsWith(const std::string& text, const std::string& start) {
    return platform::LowerAsciiLetters(text.substr(0, start.size())) == platform::LowerAsciiLetters(start);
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
    std::vector<std::string> folders;
    AddOnce(folders, GetFolderPath(FOLDER_SYSTEM));
    if (!platform::IsWindows64())
        return folders;
    if (platform::RunsRedirected()) {
        // The alias is no folder one can list, only a way through: it is taken when the Windows folder is.
        const std::string windows = GetFolderPath(FOLDER_WINDOWS);
        if (!windows.empty())
            AddOnce(folders, windows + kNativeSystemAlias);
    } else {
        AddOnce(folders, ExistingFolderPath(platform::SystemWow64Folder()));
    }
    return folders;
}

std::vector<REGSAM> MachineRegistryViews() {
    if (!platform::IsWindows64())
        return {0};
    return {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
}

std::string RealPath(const std::string& path) {
    if (!platform::RunsRedirected())
        return path;
    const std::string windows = GetFolderPath(FOLDER_WINDOWS);
    const std::string system = GetFolderPath(FOLDER_SYSTEM);
    const std::string wow64 = platform::SystemWow64Folder();
    if (!system.empty() && !wow64.empty() && StartsWith(path, system))
        return platform::AddTrailingBackslash(wow64) + path.substr(system.size());
    if (!windows.empty() && StartsWith(path, windows + kNativeSystemAlias))
        return windows + kSystemFolderName + path.substr(windows.size() + sizeof kNativeSystemAlias - 1);
    return path;
}

} // namespace u_Define
