#include "ops/u_Define.h"

#include "ops/ProductFacts.h"
#include "platform/FileSystem.h"
#include "platform/ShellRun.h"

namespace u_Define {

std::string WindowsFolderPath;
std::string SystemFolderPath;

namespace {

constexpr const char* kInformationExtension = ".inf";
constexpr const char* kRegistrationProgram = "regsvr32.exe";
constexpr const char* kUnregisterSilently = "/u /s ";

// Unregistration takes regsvr32 well under a second. It is waited for, so the control is not deleted
// while regsvr32 still has to load it, but never longer than this: a control that hangs in its
// unregistration must not hold the removal.
constexpr DWORD kRegistrationLimitMs = 5000;
constexpr DWORD kPauseAfterRegistrationMs = 500;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

void RemoveActiveXControl() {
    WindowsFolderPath = GetFolderPath(FOLDER_WINDOWS);
    SystemFolderPath = GetFolderPath(FOLDER_SYSTEM);
    // Without both folders every path below would be a bare name taken in the current folder.
    if (WindowsFolderPath.empty() || SystemFolderPath.empty())
        return;

    const std::string control = WindowsFolderPath + product::kControl;
    if (!platform::FileExistsAt(control))
        return;

    platform::RunHiddenAndWait(SystemFolderPath + kRegistrationProgram, kUnregisterSilently + Quoted(control),
                               kRegistrationLimitMs);
    ::Sleep(kPauseAfterRegistrationMs);

    // Everything here lies where only administrators write: what is in use goes at the next start.
    // The System folder's files may lie in both System folders of 64-bit Windows.
    const std::vector<std::string> systemFolders = SystemFolders();
    EraseFileOrQueue(platform::ChangeExtension(control, kInformationExtension), TLeftovers::QueueForRestart);
    for (const std::string& folder : systemFolders)
        EraseFileOrQueue(folder + product::kControlInstaller, TLeftovers::QueueForRestart);
    EraseFileOrQueue(control, TLeftovers::QueueForRestart);
    for (const std::string& folder : systemFolders)
        EraseFileOrQueue(folder + product::kDataFile, TLeftovers::QueueForRestart);
}

} // namespace u_Define
