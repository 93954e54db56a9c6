#include "ops/u_Define.h"

#include "ops/ProductFacts.h"
#include "platform/FileSystem.h"
#include "platform/KoreanText.h"
#include "platform/SystemProgram.h"
#include "platform/WindowsView.h"

namespace u_Define {

std::string WindowsFolderPath;
std::string SystemFolderPath;

namespace {

constexpr const char* kInformationExtension = ".inf";
constexpr const wchar_t* kRegistrationProgram = L"regsvr32.exe";
constexpr const char* kUnregisterSilently = "/u /s ";

// Unregistration takes regsvr32 well under a second. It is waited for, so the control is not deleted
// while regsvr32 still has to load it, but never longer than this: a control that hangs in its
// unregistration must not hold the removal, and is ended so that it lets go of its file. Since a
// regsvr32 still at work is ended, the limit leaves room for a slow start of regsvr32 itself (a
// loaded machine, a first start under emulation took more than 5 s): ended early, it would leave the
// control registered.
constexpr DWORD kRegistrationLimitMs = 30000;
constexpr DWORD kPauseAfterRegistrationMs = 500;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

} // namespace

std::optional<platform::ProgramRun> RemoveActiveXControl() {
    WindowsFolderPath = GetFolderPath(FOLDER_WINDOWS);
    SystemFolderPath = GetFolderPath(FOLDER_SYSTEM);
    // Without both folders every path below would be a bare name taken in the current folder.
    if (WindowsFolderPath.empty() || SystemFolderPath.empty())
        return std::nullopt;

    // Reached from the Windows folder by handle, the "Downloaded Program Files" folder included.
    const TPlace control = PlaceIn(WindowsFolderPath, product::kControl);
    if (!FileIsAt(control))
        return std::nullopt;

    // regsvr32 of the System folder (the one SystemFolderPath names), by its full path.
    const platform::ProgramRun unregistration = platform::RunSystemProgramHidden(
        kRegistrationProgram, platform::WideFromKorean(kUnregisterSilently + Quoted(WindowsFolderPath + product::kControl)),
        kRegistrationLimitMs);
    ::Sleep(kPauseAfterRegistrationMs);

    // What is in use goes at the next start, where no user can redirect its path. The System folder's
    // files may lie in both System folders of 64-bit Windows, walked by their real paths.
    const std::vector<std::string> systemFolders = SystemFolders();
    const auto eraseInSystemFolders = [&](const char* name) {
        const platform::NativeFileSystemScope native;
        for (const std::string& folder : systemFolders)
            EraseFileOrQueue(PlaceIn(folder, name), TLeftovers::QueueForRestart);
    };
    EraseFileOrQueue(PlaceIn(WindowsFolderPath, platform::ChangeExtension(product::kControl, kInformationExtension)),
                     TLeftovers::QueueForRestart);
    eraseInSystemFolders(product::kControlInstaller);
    EraseFileOrQueue(control, TLeftovers::QueueForRestart);
    eraseInSystemFolders(product::kDataFile);
    return unregistration;
}

} // namespace u_Define
