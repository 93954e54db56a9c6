#include "app/Unit1.h"

#include "app/Unattended.h"

#include "classlib/Application.h"
#include "ops/ProductFacts.h"
#include "ops/u_Define.h"
#include "platform/Token.h"
#include "platform/KoreanText.h"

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
// Stage n's text at n - 1.
constexpr const char* kStages[] = {kStatusEndProduct, kStatusShortcutAndMenu, kStatusInstallFolder, kStatusBrowsers,
                                   kStatusRegistry,   kStatusActiveX,         kStatusPublisher};
constexpr char kStatusDone[] = "테살로 제거가 정상적으로 완료되었습니다";
// The end when what is left waits for the next start of Windows, and when something remains.
constexpr char kStatusDoneAtRestart[] = "컴퓨터를 다시 시작하면 테살로 제거가 완료됩니다";
constexpr char kStatusIncomplete[] = "테살로의 일부를 제거하지 못했습니다";
constexpr char kStatusDeadline[] = "제한 시간이 지나 테살로 제거를 멈췄습니다";
constexpr char kRemainsCaption[] = "테살로 제거";
constexpr char kRemainsHeading[] = "다음 항목을 제거하지 못했습니다.\r\n\r\n";
constexpr char kRemainsMore[] = "그 밖에 %u개 항목\r\n";
constexpr char kQueuedNote[] = "\r\n나머지 항목은 컴퓨터를 다시 시작하면 제거됩니다.";
constexpr UINT kRemainsFlags = MB_OK | MB_ICONWARNING;
// The report's box, captioned as the program.
constexpr char kReportHeading[] = "이 컴퓨터에 테살로의 다음 항목이 있습니다.\r\n\r\n";
constexpr char kReportNothing[] = "이 컴퓨터에는 테살로가 없습니다.";
constexpr UINT kReportFlags = MB_OK | MB_ICONINFORMATION;
// Who holds a file in use, as the Restart Manager named them: " (PID %lu, 세션 %lu)" after a program's
// name is its process and session; " 서비스" after a name, "service"; "에서 사용 중" after them all, "in use
// by"; and "holder unknown" where the manager could not say.
constexpr char kHolder[] = " (PID %lu, 세션 %lu)";
constexpr char kService[] = " 서비스";
constexpr char kInUseBy[] = "에서 사용 중";
constexpr char kHolderUnknown[] = "사용 중인 프로그램을 알 수 없음";
// For the log: whose profile a run takes when it takes one.
constexpr char kThisUser[] = "the user this program runs as";
constexpr char kProfileNotTaken[] = "profile not taken: ";
constexpr char kStaleHiveUnloaded[] = "a hive left loaded by a run that was stopped is unloaded: HKEY_USERS\\";
constexpr char kStaleHiveStays[] = "a hive left loaded by a run that was stopped cannot be unloaded (error %lu): "
                                   "HKEY_USERS\\";
// For the log: what a stage waited on when the deadline passed.
constexpr char kWaitedOnNothing[] = "nothing (it was at work between waits)";
constexpr char kWaitAfterEnding[] = "the pause after ending a program of the product";
constexpr char kWaitOnAQuestion[] = "a browser or Explorer window that asks its user a question before it closes";
constexpr char kWaitAfterWindows[] = "the pause after asking the windows to close";
constexpr char kWaitUnregistration[] = "regsvr32 /u (ended with everything it started)";
constexpr char kWaitAfterUnregistration[] = "the pause after the unregistration";
constexpr char kBeforeTheFirstStage[] = "before the first stage";
// For the run's event: whose profiles a run under /ALLUSERS takes.
constexpr char kAllUsers[] = "all users";
// A box taller than the screen hides its button: the rest of a long list is counted instead.
constexpr std::size_t kRemainsListed = 20;

// Empties the folder, then removes it. Its own attributes are left as they are: a folder that still
// holds something it could not delete stays. A folder that is itself a link is not emptied (the tree
// deleter refuses it), so the removal takes away at most the link, and its target stays whole.
void RemoveFolderTree(const u_Define::TPlace& folder, u_Define::TLeftovers leftovers) {
    u_Define::DeleteFolderFiles(folder, leftovers);
    u_Define::RemoveFolderOrQueue(folder, leftovers);
}

// Who holds the trace open, for the box: "" when nobody was asked.
std::string HoldersShown(const u_Define::TTraceOutcome& outcome) {
    if (!outcome.Holders)
        return {};
    if (outcome.Holders->empty())
        return kHolderUnknown;
    std::string text;
    for (const platform::FileHolder& holder : *outcome.Holders) {
        char numbers[sizeof kHolder + 32];
        ::wsprintfA(numbers, kHolder, static_cast<unsigned long>(holder.processId),
                    static_cast<unsigned long>(holder.session));
        text += (text.empty() ? "" : ", ") +
                (holder.service.empty() ? platform::KoreanShownFromWide(holder.executable)
                                        : platform::KoreanShownFromWide(holder.service) + kService) +
                numbers;
    }
    return text + kInUseBy;
}

// The trace with what the box tells of it in brackets: its reason, who holds it.
std::string TraceShown(const u_Define::TTraceOutcome& outcome) {
    const std::string holders = HoldersShown(outcome);
    const std::string notes = outcome.Reason + (outcome.Reason.empty() || holders.empty() ? "" : "; ") + holders;
    return outcome.Trace + (notes.empty() ? "" : " (" + notes + ")");
}

// One line per trace picked (pick(state) is true), the first kRemainsListed of them, then how many more.
template <typename Pick>
std::string TraceList(const u_Define::TTraceOutcomes& outcomes, Pick pick) {
    std::string text;
    std::size_t listed = 0;
    for (const auto& outcome : outcomes) {
        if (!pick(outcome.State))
            continue;
        if (++listed <= kRemainsListed)
            text += TraceShown(outcome) + "\r\n";
    }
    if (listed > kRemainsListed) {
        char more[sizeof kRemainsMore + 16];
        ::wsprintfA(more, kRemainsMore, static_cast<unsigned>(listed - kRemainsListed));
        text += more;
    }
    return text;
}

bool AnyQueued(const u_Define::TTraceOutcomes& outcomes) {
    for (const auto& outcome : outcomes) {
        if (outcome.State == u_Define::TTraceState::QueuedForRestart)
            return true;
    }
    return false;
}

// One line per trace that remains, and a word on what the next start of Windows finishes.
std::string RemainsMessage(const u_Define::TTraceOutcomes& outcomes) {
    const auto remains = [](u_Define::TTraceState state) { return state == u_Define::TTraceState::Remains; };
    return kRemainsHeading + TraceList(outcomes, remains) + (AnyQueued(outcomes) ? kQueuedNote : "");
}

void Append(u_Define::TTraceOutcomes& outcomes, const u_Define::TTraceOutcomes& more) {
    outcomes.insert(outcomes.end(), more.begin(), more.end());
}

// Opens the profile of entry, hands it to work while it is open (its hive loaded when its user is
// logged off) and closes it again. A profile that cannot be opened, or whose hive stays loaded,
// remains among the outcomes with why. True when it was opened and closed again.
template <typename Work>
bool WithProfile(const u_Define::TAllUserProfiles& all, const u_Define::TProfileEntry& entry,
                 u_Define::TTraceOutcomes& outcomes, Work work) {
    u_Define::TOpenedProfile opened = all.Open(entry);
    if (opened.IsOpen())
        work(opened);
    else
        outcomes.push_back(opened.Failure());
    const std::optional<u_Define::TTraceOutcome> staysLoaded = opened.Close();
    if (staysLoaded)
        outcomes.push_back(*staysLoaded);
    return opened.IsOpen() && !staysLoaded;
}

// The SID of the user this process runs as, "" where its token cannot be read.
std::string OwnSid() {
    const platform::TokenHandle own = platform::OpenOwnToken();
    return own ? platform::SidText(platform::TokenUserSid(own.get())) : std::string();
}

std::string StaleHiveNote(const u_Define::TStaleHive& hive) {
    if (hive.Error == ERROR_SUCCESS)
        return kStaleHiveUnloaded + hive.Name;
    char text[sizeof kStaleHiveStays + 16];
    ::wsprintfA(text, kStaleHiveStays, static_cast<unsigned long>(hive.Error));
    return text + hive.Name;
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
    const int answer = Application.ShowMessageBox(kConfirmationText, kConfirmationCaption, kConfirmationFlags);
    if (answer == IDYES) {
        if (TimeoutSeconds != 0)
            Deadline = u_Define::TDeadline(TimeoutSeconds);
        tmrStart->SetEnabled(true);
    } else {
        // A box that could not be shown (0) is no answer of the user's.
        Declined = answer == IDNO;
        Close();
    }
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
    LookedAt = RunChosenRemoval();
    if (StoppedAtDeadline) {
        Label1->SetFontColor(classlib::clRed);
        Label1->SetCaption(kStatusDeadline);
        return;
    }
    RemovalEnded = u_Define::RemovalEnd(LookedAt);
    ShowEnd(LookedAt);
}

// Whose shortcut, Start-menu folder and publisher trust these are is decided once, here, and handed
// to the two stages that take per-user traces. The report (ReportOnly) is kept from changing anything
// here, in this one place: the stages are not called, only the look that ends a removal. Hives that a stopped run left
// loaded are unloaded first: their users would get a temporary profile, and this run could not load them under their
// names. The report leaves them loaded and counts them among what it found.
u_Define::TTraceOutcomes TfrmRemTsal::RunChosenRemoval() {
    using namespace u_Define;
    app::TRemovalLog noLog;
    app::TRemovalLog& log = Log != nullptr ? *Log : noLog;
    TTraceOutcomes outcomes;
    TTraceOutcomes staleHives;
    try {
        // What no caller can carry (a hive that stays loaded as its owner ends; a thread that cannot stop
        // acting as a user, which ends the process) still reaches the log.
        const platform::FailureNoteScope noting([&log](const std::string& line) { log.WriteNote(line); });
        // The report changes nothing: a hive left loaded is one more thing it found. One the removal
        // cannot unload remains.
        if (ReportOnly) {
            staleHives = StaleHivesPresent();
        } else {
            const std::vector<TStaleHive> unloaded = UnloadStaleHives();
            for (const TStaleHive& hive : unloaded)
                log.WriteNote(StaleHiveNote(hive));
            staleHives = StaleHivesThatStay(unloaded);
        }
        TProfileOwner owner;
        const app::TProfilesDecision whose = app::DecideWhoseProfiles(AllUsers, owner);
        if (!whose.Why.empty())
            log.WriteNote(whose.Why);
        if (whose.Whose == app::TWhoseProfiles::EveryProfile) {
            ProfilesTaken = kAllUsers;
            const TAllUserProfiles all;
            for (const std::string& notTaken : all.NotTaken())
                log.WriteNote(std::string(kProfileNotTaken) + notTaken);
            outcomes = ReportOnly ? LookAtEveryProfile(all) : RunRemoval(all);
        } else {
            const TUserProfile profile = ProfileOf(owner);
            ProfilesTaken = profile.Name.empty() ? OwnSid() : profile.Name;
            WriteProfile(profile);
            outcomes = ReportOnly ? CheckRemoval({profile}) : RunRemoval(std::vector<TUserProfile>{profile});
        }
    } catch (const TDeadlinePassed&) {
        // What remains is not looked at: the deadline's exit code tells the truth without it.
        StoppedAtDeadline = TDeadlineStop{StageName(), onAQuestion_};
        log.WriteDeadlinePassed(StoppedAtDeadline->Stage, waitedOn_ != nullptr ? waitedOn_ : kWaitedOnNothing);
        return {};
    } catch (const std::exception& error) {
        log.WriteStopped(error.what());
        throw;
    }
    outcomes.insert(outcomes.begin(), staleHives.begin(), staleHives.end());
    AskWhoHolds(outcomes);
    for (const TTraceOutcome& outcome : outcomes) {
        if (ReportOnly)
            log.WriteFinding(outcome);
        else
            log.WriteOutcome(outcome);
    }
    return outcomes;
}

void TfrmRemTsal::Stage(int number) {
    EndStage();
    StopAtDeadline();
    stage_ = number;
    stageRunning_ = true;
    stageStart_ = ::GetTickCount64();
    waitedOn_ = nullptr;
    onAQuestion_ = false;
    Label1->SetCaption(kStages[number - 1]);
    if (Log != nullptr)
        Log->WriteStage(kStages[number - 1]);
}

void TfrmRemTsal::EndStage() {
    if (stageRunning_ && Log != nullptr)
        Log->WriteStageTime(StageName(), ::GetTickCount64() - stageStart_);
    stageRunning_ = false;
}

// The run stops at its next entry, never inside a step: a hive loaded for a profile is unloaded, and a
// deletion that started ends.
void TfrmRemTsal::StopAtDeadline() {
    if (!Deadline.Passed())
        return;
    EndStage();
    throw TDeadlinePassed();
}

void TfrmRemTsal::Waited(const char* wait, bool onAQuestion) {
    if (Deadline.Passed() && waitedOn_ == nullptr) {
        waitedOn_ = wait;
        onAQuestion_ = onAQuestion;
    }
}

std::string TfrmRemTsal::StageName() const {
    if (stage_ == 0)
        return kBeforeTheFirstStage;
    char number[16];
    ::wsprintfA(number, "stage %d (", stage_);
    return number + std::string(kStages[stage_ - 1]) + ")";
}

void TfrmRemTsal::WriteProfile(const u_Define::TUserProfile& profile) {
    if (Log != nullptr)
        Log->WriteProfile(profile.Name.empty() ? kThisUser : profile.Name,
                          platform::KoreanShownFromWide(profile.DesktopFolder),
                          platform::KoreanShownFromWide(profile.ProgramsFolder));
}

void TfrmRemTsal::RunRemoval(const u_Define::TProfileOwner& owner) {
    ShowEnd(RunRemoval(std::vector<u_Define::TUserProfile>{u_Define::ProfileOf(owner)}));
}

// Seven stages in a fixed order; none depends on what the one before achieved. Then every trace is
// looked for again, and that look, not the stages, decides the end. An error that leaves a stage ends
// the run: the status line keeps that stage's text and the error box shows the error.
u_Define::TTraceOutcomes TfrmRemTsal::RunRemoval(const std::vector<u_Define::TUserProfile>& profiles) {
    using namespace u_Define;
    const std::vector<std::string> programFiles = ProgramFilesFolders();
    EndProduct(programFiles);

    Stage(2);
    for (const TUserProfile& profile : profiles)
        RemoveUserPlaces(profile);

    const TTraceOutcomes unseen = RemoveMachineTraces(programFiles);

    Stage(7);
    for (const TUserProfile& profile : profiles)
        RemovePublisherTrust(profile.RegistryRoot);

    StopAtDeadline();
    EndStage();
    TTraceOutcomes outcomes = CheckRemoval(profiles);
    Append(outcomes, unseen);
    return outcomes;
}

// The same seven stages for every person's profile, one profile at a time, so that no more than one
// hive of ours is loaded at any moment: stage 2 opens each profile (loading its hive when its user is
// logged off), deletes its places and closes it again; stage 7 opens it once more, removes its trust
// and looks at what remains of that profile while its hive is still loaded, then closes it. A profile
// that cannot be opened, or whose hive stays loaded, remains with why, and is not opened again. A
// value that is not text stops only its own user's trust removal. The machine's part of the look
// comes last, once.
u_Define::TTraceOutcomes TfrmRemTsal::RunRemoval(const u_Define::TAllUserProfiles& all) {
    using namespace u_Define;
    TTraceOutcomes outcomes = all.NotReached();
    const std::vector<std::string> programFiles = ProgramFilesFolders();
    EndProduct(programFiles);

    Stage(2);
    std::vector<const TProfileEntry*> reached;
    for (const TProfileEntry& entry : all.Entries()) {
        StopAtDeadline();
        const bool taken = WithProfile(all, entry, outcomes, [&](const TOpenedProfile& opened) {
            WriteProfile(opened.Profile());
            RemoveUserPlaces(opened.Profile());
        });
        if (taken)
            reached.push_back(&entry);
    }

    Append(outcomes, RemoveMachineTraces(programFiles));

    Stage(7);
    for (const TProfileEntry* entry : reached) {
        StopAtDeadline();
        WithProfile(all, *entry, outcomes, [&](const TOpenedProfile& opened) {
            if (const std::optional<TTraceOutcome> stopped = RemoveProfilePublisherTrust(opened.Profile()))
                outcomes.push_back(*stopped);
            if (!Deadline.Passed())
                LookAtProfile(opened, outcomes);
        });
    }

    StopAtDeadline();
    EndStage();
    Append(outcomes, CheckMachine());
    return outcomes;
}

// The look alone, as a removal under /ALLUSERS ends with it: each person's profile opened in turn
// (its hive loaded and unloaded again when its user is logged off), then the machine's part.
u_Define::TTraceOutcomes TfrmRemTsal::LookAtEveryProfile(const u_Define::TAllUserProfiles& all) {
    using namespace u_Define;
    TTraceOutcomes outcomes = all.NotReached();
    for (const TProfileEntry& entry : all.Entries()) {
        WithProfile(all, entry, outcomes, [&](const TOpenedProfile& opened) {
            WriteProfile(opened.Profile());
            LookAtProfile(opened, outcomes);
        });
    }
    Append(outcomes, CheckMachine());
    return outcomes;
}

// What remains of one profile, looked at while its hive is loaded.
void TfrmRemTsal::LookAtProfile(const u_Define::TOpenedProfile& opened, u_Define::TTraceOutcomes& outcomes) {
    Append(outcomes, u_Define::CheckProfile(opened.Profile()));
    Append(outcomes, opened.FoldersNotLookedAt());
}

// Stage 1. Ended first, so that its files can be deleted in stage 3. On 64-bit Windows the product
// may lie in either Program Files folder, whichever the installer was given.
void TfrmRemTsal::EndProduct(const std::vector<std::string>& programFiles) {
    Stage(1);
    u_Define::TerminateProcessesByPath(u_Define::ProductPrograms(programFiles), platform::ProcessImage(), Deadline);
    Waited(kWaitAfterEnding);
}

// Stage 2 for one profile. The user's own places: nothing there is queued for the restart, where the
// user could swap a path for a link first. The deletions run as the user where their token can be
// had; without it, only what lies inside the profile folder is reached, by handle from there. Acting
// as the user that fails closes the door: that user's places are left as they are, and the look names
// them. A folder that does not resolve leaves its step out: the names joined to "" would be taken in
// the current folder, which may belong to anybody.
void TfrmRemTsal::RemoveUserPlaces(const u_Define::TUserProfile& profile) {
    using namespace u_Define;
    const std::string shortcut = std::string(product::kName) + product::kShortcutExtension;
    const platform::ImpersonationScope asTheUser(profile.Token);
    if (profile.Token != nullptr && !asTheUser.Active())
        return;
    TPlace place;
    if (ProfilePlace(profile, profile.DesktopFolder, shortcut, place) == TPlaceReach::Reached)
        EraseFileOrQueue(place, TLeftovers::Stay);
    if (ProfilePlace(profile, profile.ProgramsFolder, product::kName, place) == TPlaceReach::Reached)
        RemoveFolderTree(place, TLeftovers::Stay);
}

// Stages 3 to 6: what the product left of the machine's own. Returns what remains that the look cannot
// see: a control whose unregistration did not finish.
u_Define::TTraceOutcomes TfrmRemTsal::RemoveMachineTraces(const std::vector<std::string>& programFiles) {
    using namespace u_Define;
    Stage(3);
    for (const std::string& folder : programFiles) {
        StopAtDeadline();
        RemoveFolderTree(PlaceIn(folder, product::kInstallFolder), TLeftovers::QueueForRestart);
    }

    // The browsers may hold the control: they are asked to close before it is unregistered.
    Stage(4);
    if (CloseBrowserWindows(Deadline))
        Waited(kWaitAfterWindows);
    else
        Waited(kWaitOnAQuestion, true);

    Stage(5);
    RemoveRegistryEntries();

    Stage(6);
    const TControlRemoval control = RemoveActiveXControl(UNREGISTRATION_LIMIT_MS, Deadline);
    if (Log != nullptr && control.Unregistration)
        Log->WriteUnregistration(*control.Unregistration);
    const bool unregistrationCut =
        control.Unregistration && (control.Unregistration->End == platform::ProgramEnd::Stopped ||
                                   control.Unregistration->End == platform::ProgramEnd::LeftRunning);
    Waited(unregistrationCut ? kWaitUnregistration : kWaitAfterUnregistration);
    return control.Remains;
}

// Where everything is gone the end is the plain success text; otherwise it says what is left to do.
void TfrmRemTsal::ShowEnd(const u_Define::TTraceOutcomes& outcomes) {
    switch (u_Define::RemovalEnd(outcomes)) {
    case u_Define::TRemovalEnd::Complete:
        Label1->SetFontColor(classlib::clBlue);
        Label1->SetCaption(kStatusDone);
        break;
    case u_Define::TRemovalEnd::CompleteAtRestart:
        Label1->SetFontColor(classlib::clBlue);
        Label1->SetCaption(kStatusDoneAtRestart);
        break;
    case u_Define::TRemovalEnd::Incomplete:
        Label1->SetFontColor(classlib::clRed);
        Label1->SetCaption(kStatusIncomplete);
        Application.ShowMessageBox(RemainsMessage(outcomes), kRemainsCaption, kRemainsFlags);
        break;
    }
}

// In the report a trace still queued for the next start of Windows is on the computer too.
void TfrmRemTsal::ShowReport(const u_Define::TTraceOutcomes& outcomes) {
    const std::string present =
        TraceList(outcomes, [](u_Define::TTraceState state) { return state != u_Define::TTraceState::Gone; });
    Application.ShowMessageBox(present.empty() ? std::string(kReportNothing) : kReportHeading + present,
                               kRemainsCaption, kReportFlags);
}

void TfrmRemTsal::WMRestoreInstance(classlib::TMessage&) {
    Application.Restore();
}
