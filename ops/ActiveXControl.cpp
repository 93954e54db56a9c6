#include "ops/ActiveXControl.h"

#include "ops/Files.h"
#include "ops/ProductFacts.h"
#include "platform/FileSystem.h"
#include "platform/FolderSecurity.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"
#include "platform/SystemProgram.h"
#include "platform/WindowsView.h"

namespace u_Define {

std::string WindowsFolderPath;

namespace {

constexpr const char* kInformationExtension = ".inf";
constexpr const wchar_t* kRegistrationProgram = L"regsvr32.exe";
constexpr const char* kUnregisterSilently = "/u /s ";

// Unregistration takes regsvr32 well under a second. It is waited for, so the control is not deleted
// while regsvr32 still has to load it, but never longer than UNREGISTRATION_LIMIT_MS (30 s): a control
// that hangs in its unregistration must not hold the removal, and is ended with everything regsvr32
// started so that it lets go of its file. The limit leaves room for a slow start of regsvr32 itself (a
// loaded machine, a first start under emulation took more than 5 s): ended early, it would leave the
// control registered.
constexpr DWORD kPauseAfterRegistrationMs = 500;

std::string Quoted(const std::string& path) {
    return "\"" + path + "\"";
}

TTraceOutcome Remaining(const std::string& trace, DWORD error, const char* reason) {
    return {trace, TTraceState::Remains, error, reason};
}

} // namespace

bool ControlNoUserCanReplace(const TPlace& control) {
    const platform::FolderChain walk = platform::Reach(control.Root, platform::FolderOf(control.Path));
    platform::ListedEntry entry;
    platform::FileHandle file;
    // No folder on the path can change any more but by an administrator: the path leads to the entry
    // the walk listed and opened, and regsvr32 loads that by the same path. A reparse point of any kind
    // is no control.
    return walk.Step() && walk.Target().NoUserCanRedirect() &&
           walk.Target().Find(platform::NameOf(control.Path), entry) &&
           (entry.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
           walk.Target().OpenFile(entry, READ_CONTROL, file) && platform::NoUserCanRedirect(file.get());
}

std::optional<TTraceOutcome> UnregistrationRemains(const std::string& control, const platform::ProgramRun& run) {
    switch (run.End) {
    case platform::ProgramEnd::Ended:
        if (run.ExitCode == 0)
            return std::nullopt;
        return Remaining(control, run.ExitCode, ReasonText(TReason::UnregistrationFailed));
    case platform::ProgramEnd::Stopped:
        return Remaining(control, 0, ReasonText(TReason::UnregistrationStopped));
    case platform::ProgramEnd::LeftRunning:
        return Remaining(control, run.Error, ReasonText(TReason::UnregistrationStopped));
    case platform::ProgramEnd::NotStarted:
        break;
    }
    return Remaining(control, run.Error, ReasonText(TReason::UnregistrationNotStarted));
}

TControlRemoval RemoveActiveXControl(DWORD limitMs, const TDeadline& deadline) {
    TControlRemoval removal;
    WindowsFolderPath = GetFolderPath(FOLDER_WINDOWS);
    // Without it every path below would be a bare name taken in the current folder. (The System
    // folders are SystemFoldersWithin's, by their real paths; regsvr32 is the System folder's own.)
    if (WindowsFolderPath.empty())
        return removal;

    // Reached from the Windows folder by handle, the "Downloaded Program Files" folder included.
    const std::string controlPath = WindowsFolderPath + product::kControl;
    const TPlace control = PlaceIn(WindowsFolderPath, product::kControl);
    const TPlace information =
        PlaceIn(WindowsFolderPath, platform::ChangeExtension(product::kControl, kInformationExtension));
    if (!FileIsAt(control))
        return removal;

    // regsvr32 runs the control's code with this program's rights, and loads it by its path: where a
    // user can replace the file, or make a folder on the way a link, it would run theirs. Such a control
    // is left registered and in place, for an administrator to look at.
    const bool unregistering = ControlNoUserCanReplace(control);
    if (unregistering) {
        // regsvr32 of the System folder, by its full path.
        removal.Unregistration = platform::RunSystemProgramHidden(
            kRegistrationProgram, platform::WideFromKorean(kUnregisterSilently + Quoted(controlPath)),
            deadline.Within(limitMs));
        ::Sleep(deadline.Within(kPauseAfterRegistrationMs));
        if (const std::optional<TTraceOutcome> unfinished = UnregistrationRemains(controlPath, *removal.Unregistration))
            removal.Remains.push_back(*unfinished);
        if (deadline.Passed())
            return removal;
    } else {
        removal.Remains.push_back(Remaining(controlPath, 0, ReasonText(TReason::ControlReplaceable)));
    }

    // What is in use goes at the next start, where no user can redirect its path. The System folder's
    // files may lie in both System folders of 64-bit Windows, walked by their real paths; one that only
    // a walk without redirection reaches is not walked when redirection stays on (the look names it).
    const auto eraseInSystemFolders = [&](const char* name) {
        const platform::NativeFileSystemScope native;
        for (const std::string& folder : SystemFoldersWithin(platform::RunsRedirected(), native.NamesAreReal()).Reached)
            EraseFileOrQueue(PlaceIn(folder, name), TLeftovers::QueueForRestart);
    };
    if (unregistering)
        EraseFileOrQueue(information, TLeftovers::QueueForRestart);
    eraseInSystemFolders(product::kControlInstaller);
    if (unregistering)
        EraseFileOrQueue(control, TLeftovers::QueueForRestart);
    eraseInSystemFolders(product::kDataFile);
    return removal;
}

} // namespace u_Define
