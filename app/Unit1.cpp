#include "app/Unit1.h"

#include "classlib/Application.h"
#include "ops/ProductFacts.h"
#include "ops/u_Define.h"
#include "platform/Accounts.h"
#include "platform/FileSystem.h"

#include <shlobj.h>

using classlib::Application;

namespace {

constexpr char kStatusPreparing[] = "제거 준비중입니다.";
constexpr char kConfirmationText[] = "테살로의 제거를 위해 인터넷창을 모두 닫습니다.\r\n\r\n계속하시겠습니까?";
constexpr char kConfirmationCaption[] = "확인";
constexpr UINT kConfirmationFlags = MB_YESNO | MB_ICONQUESTION | MB_TOPMOST;

// The removal's stages, each named in the status line before its work.
constexpr char kStatusEndProduct[] = "테살로를 종료합니다.";
constexpr char kStatusShortcutAndMenu[] = "단축아이콘과 폴더를 제거합니다.";
constexpr char kStatusInstallFolder[] = "실행프로그램과 폴더를 제거합니다.";
constexpr char kStatusBrowsers[] = "인터넷창을 모두 닫습니다.";
constexpr char kStatusRegistry[] = "레지스트리값을 제거합니다.";
constexpr char kStatusActiveX[] = "ActiveX 컨트롤을 제거합니다.";
constexpr char kStatusPublisher[] = "인증게시자를 제거합니다.";
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";

// Empties the folder, then removes it. Its own attributes are left as they are: a folder that still
// holds something it could not delete stays, silently. A folder that is itself a link is not emptied
// (the tree deleter refuses it), so the removal takes away the link alone and its target stays whole.
void RemoveFolderTree(const std::string& folder) {
    if (!platform::FolderExists(folder))
        return;
    u_Define::DeleteFolderFiles(folder);
    platform::RemoveFolder(folder);
}

} // namespace

const char* const REMOVAL_WINDOW_CLASS = "TfrmRemTsal";
const char* const REMOVAL_WINDOW_TITLE = "테살로 제거";

TfrmRemTsal* frmRemTsal = nullptr;

TfrmRemTsal::TfrmRemTsal() : TForm(REMOVAL_WINDOW_CLASS) {
    Publish("Label1", Label1);
    Publish("sbClose", sbClose);
    Publish("tmrStart", tmrStart);
    Publish("FormCreate", &TfrmRemTsal::FormCreate);
    Publish("FormShow", &TfrmRemTsal::FormShow);
    Publish("sbCloseClick", &TfrmRemTsal::sbCloseClick);
    Publish("tmrStartTimer", &TfrmRemTsal::tmrStartTimer);
    Message(WM_RESTOREINSTANCE, &TfrmRemTsal::WMRestoreInstance);
    InitForm();
}

// Runs before the window exists, so the window carries the title from its creation on and a second
// start can find it by that title at once.
void TfrmRemTsal::FormCreate(classlib::TObject*) {
    Application.SetTitle(REMOVAL_WINDOW_TITLE);
    SetCaption(REMOVAL_WINDOW_TITLE);
}

// Runs before the window becomes visible: the confirmation is shown alone.
void TfrmRemTsal::FormShow(classlib::TObject*) {
    Label1->SetCaption(kStatusPreparing);
    if (Application.ShowMessageBox(kConfirmationText, kConfirmationCaption, kConfirmationFlags) == IDYES)
        tmrStart->SetEnabled(true);
    else
        Close();
}

void TfrmRemTsal::sbCloseClick(classlib::TObject*) {
    Close();
}

// Disarmed before the removal: the removal lets messages through, and must not start twice.
void TfrmRemTsal::tmrStartTimer(classlib::TObject*) {
    tmrStart->SetEnabled(false);
    RunRemoval();
}

// Whose shortcut, Start-menu folder and publisher trust these are is decided once, here, and handed
// to the two stages that take per-user traces.
void TfrmRemTsal::RunRemoval() {
    RunRemoval(u_Define::GetProfileOwner());
}

// Seven stages in a fixed order; none depends on what the one before achieved, and nothing found or
// missed is reported. An error that leaves a stage ends the run: the status line keeps that stage's
// text and the error box shows the error. A folder that does not resolve leaves its step out: the
// names joined to "" would be taken in the current folder, which may belong to anybody.
void TfrmRemTsal::RunRemoval(const u_Define::TProfileOwner& owner) {
    using namespace u_Define;

    // Ended first, so that its files can be deleted in stage 3.
    Label1->SetCaption(kStatusEndProduct);
    std::string folder = GetFolderPath(FOLDER_PROGRAMFILES);
    if (platform::FolderExists(folder))
        TerminateProcessByPath(folder + product::kInstallFolder + "\\" + product::kProgram);

    // The shortcut and Start-menu folder of the user at the desktop only; those of all users stay.
    Label1->SetCaption(kStatusShortcutAndMenu);
    {
        // Deleted as the user at the desktop, whose folders these are: a link swapped in mid-walk
        // then reaches only what that user may delete anyway, not what this elevated process may.
        const platform::ImpersonationScope asDesktopUser(owner.ActingToken());
        folder = GetFolderPath(CSIDL_DESKTOPDIRECTORY, owner.FolderToken());
        if (!folder.empty()) {
            const std::string shortcut = folder + product::kName + product::kShortcutExtension;
            if (platform::FileExistsAt(shortcut))
                platform::EraseFile(shortcut);
        }
        folder = GetFolderPath(CSIDL_PROGRAMS, owner.FolderToken());
        if (!folder.empty())
            RemoveFolderTree(folder + product::kName);
    }

    Label1->SetCaption(kStatusInstallFolder);
    folder = GetFolderPath(FOLDER_PROGRAMFILES);
    if (!folder.empty())
        RemoveFolderTree(folder + product::kInstallFolder);

    // The browsers may hold the control: they are asked to close before it is unregistered.
    Label1->SetCaption(kStatusBrowsers);
    CloseBrowserWindows();

    Label1->SetCaption(kStatusRegistry);
    RemoveRegistryEntries();

    Label1->SetCaption(kStatusActiveX);
    RemoveActiveXControl();

    Label1->SetCaption(kStatusPublisher);
    RemovePublisherTrust(owner.RegistryRoot());

    // The run reached its end; that is all the blue text says.
    Label1->SetFontColor(classlib::clBlue);
    Label1->SetCaption(kStatusDone);
}

void TfrmRemTsal::WMRestoreInstance(classlib::TMessage&) {
    Application.Restore();
}
