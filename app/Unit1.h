// The removal window: the program's only window. It asks once for confirmation, starts the removal
// from a one-shot timer, shows the progress in its status line (Label1), and closes with sbClose.
#pragma once

#include "classlib/Buttons.h"
#include "classlib/ExtCtrls.h"
#include "classlib/Forms.h"
#include "classlib/StdCtrls.h"
#include "app/RemovalLog.h"
#include "ops/Profiles.h"
#include "ops/Traces.h"

#include <optional>

// A second start of the program sends this to the running copy's window (wParam 0, lParam 0).
constexpr UINT WM_RESTOREINSTANCE = WM_USER + 700;

// The window's class name and title: a second start finds the running copy by them.
extern const char* const REMOVAL_WINDOW_CLASS;
extern const char* const REMOVAL_WINDOW_TITLE;

class TfrmRemTsal : public classlib::TForm {
public:
    TfrmRemTsal();

    classlib::TLabel* Label1 = nullptr;
    classlib::TSpeedButton* sbClose = nullptr;
    classlib::TTimer* tmrStart = nullptr;

    void FormCreate(classlib::TObject* Sender);
    void FormShow(classlib::TObject* Sender);
    void sbCloseClick(classlib::TObject* Sender);
    void tmrStartTimer(classlib::TObject* Sender);

    // Set by the entry before the run: whose profiles the per-user stages take (every user's, or the
    // user's at the desktop), and the log of /LOG (a closed log writes nothing).
    bool AllUsers = false;
    app::TRemovalLog* Log = nullptr;
    // /REPORT: the run changes nothing. The stages are not called; the look at the product's traces
    // is the whole run, and the log names each trace present or absent.
    bool ReportOnly = false;

    // How the run with the window ended, for the exit code: the user answered No, or the removal's end
    // as the look after the stages found it. Neither while the removal has not returned (it stopped
    // with an error, or never started).
    bool Declined = false;
    std::optional<u_Define::TRemovalEnd> RemovalEnded;
    // The look's outcomes behind RemovalEnded, for the run's event.
    u_Define::TTraceOutcomes LookedAt;
    // Whose profiles the run took, for the run's event: a SID, or "all users"; "" until decided.
    std::string ProfilesTaken;

    // The removal sequence; runs once, from tmrStartTimer, for the profiles the entry chose, and shows
    // its end.
    void RunRemoval();
    // The same without showing anything but the stages' texts, the way a silent run takes it: whose
    // profiles, each stage, each trace's outcome and an error that leaves a stage go to the log; the
    // error then passes on.
    u_Define::TTraceOutcomes RunChosenRemoval();
    // The same for the given owner of the per-user traces (the desktop shortcut, the Start-menu folder
    // and the publisher trust).
    void RunRemoval(const u_Define::TProfileOwner& owner);
    // The stages for the given profiles, then the look at what remains; shows nothing but the stages'
    // texts.
    u_Define::TTraceOutcomes RunRemoval(const std::vector<u_Define::TUserProfile>& profiles);
    // The same for every person's profile of the machine, one profile at a time.
    u_Define::TTraceOutcomes RunRemoval(const u_Define::TAllUserProfiles& all);
    // The end of a run in the status line, and what remains in a box.
    void ShowEnd(const u_Define::TTraceOutcomes& outcomes);
    // The report's one box: what of the product is on this computer, or that none of it is.
    void ShowReport(const u_Define::TTraceOutcomes& outcomes);

private:
    void WMRestoreInstance(classlib::TMessage& Message);
    // A stage starts: its text in the status line and in the log.
    void Stage(const char* statusText);
    // Whose places and trust the per-user stages take, in the log.
    void WriteProfile(const u_Define::TUserProfile& profile);
    // The removal's parts that both runs share.
    void EndProduct(const std::vector<std::string>& programFiles);
    void RemoveUserPlaces(const u_Define::TUserProfile& profile);
    u_Define::TTraceOutcomes RemoveMachineTraces(const std::vector<std::string>& programFiles);
    // The look alone for every person's profile and the machine (the report under /ALLUSERS), and the
    // look at one opened profile that it and the removal share.
    u_Define::TTraceOutcomes LookAtEveryProfile(const u_Define::TAllUserProfiles& all);
    void LookAtProfile(const u_Define::TOpenedProfile& opened, u_Define::TTraceOutcomes& outcomes);
};

extern TfrmRemTsal* frmRemTsal;
