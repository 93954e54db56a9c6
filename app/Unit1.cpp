#include "app/Unit1.h"

#include "classlib/Application.h"

using classlib::Application;

namespace {

constexpr char kStatusPreparing[] = "제거 준비중입니다.";
constexpr char kConfirmationText[] = "테살로의 제거를 위해 인터넷창을 모두 닫습니다.\r\n\r\n계속하시겠습니까?";
constexpr char kConfirmationCaption[] = "확인";
constexpr UINT kConfirmationFlags = MB_YESNO | MB_ICONQUESTION | MB_TOPMOST;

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

void TfrmRemTsal::RunRemoval() {
    // The seven removal stages come with the removal sequence.
}

void TfrmRemTsal::WMRestoreInstance(classlib::TMessage&) {
    Application.Restore();
}
