#include "app/EventRecord.h"

#include "app/ExitCodes.h"
#include "platform/Handles.h"

namespace app {

namespace {

struct TEnd {
    WORD Type;
    WORD Id;
    const wchar_t* What;
};

// 1602 is a warning, not an error: the user's No is no fault of the program or the machine, yet the
// product is still there, which information would hide among the removals. 1618 is an error as
// Windows Installer's own is: nothing was done on this run.
constexpr TEnd kRemoved = {EVENTLOG_INFORMATION_TYPE, EVENT_REMOVED, L"untsal: every trace of the product is gone"};
constexpr TEnd kRestart = {EVENTLOG_WARNING_TYPE, EVENT_RESTART_REQUIRED,
                           L"untsal: the removal is complete at the next start of Windows"};
constexpr TEnd kNotDone = {EVENTLOG_ERROR_TYPE, EVENT_NOT_DONE,
                           L"untsal: the removal is not done: something remains, or the run stopped"};
constexpr TEnd kAnother = {EVENTLOG_ERROR_TYPE, EVENT_ANOTHER_RUN,
                           L"untsal: another run is going on on this computer; nothing was done"};
constexpr TEnd kDeclined = {EVENTLOG_WARNING_TYPE, EVENT_DECLINED,
                            L"untsal: the user answered No to the confirmation; nothing was removed"};
constexpr TEnd kRefused = {EVENTLOG_ERROR_TYPE, EVENT_REFUSED,
                           L"untsal: refused to start; nothing was looked at or removed"};
constexpr TEnd kNothingFound = {EVENTLOG_INFORMATION_TYPE, EVENT_REPORT_NOTHING,
                                L"untsal: report: nothing of the product is on this computer"};
constexpr TEnd kFound = {EVENTLOG_INFORMATION_TYPE, EVENT_REPORT_FOUND,
                         L"untsal: report: the product is on this computer"};

const TEnd& EndOf(const TRunFacts& facts, DWORD exitCode) {
    // Another run's code comes first, a refused log's too: it names what to do, try again later.
    if (exitCode == EXIT_ANOTHER_RUNNING)
        return kAnother;
    if (exitCode == EXIT_INVALID_ARGUMENTS || facts.Refused)
        return kRefused;
    if (exitCode == EXIT_DECLINED)
        return kDeclined;
    if (facts.Mode == TEventMode::Report && facts.Counts) {
        if (exitCode == EXIT_REPORT_NOTHING_FOUND)
            return kNothingFound;
        if (exitCode == EXIT_REPORT_FOUND)
            return kFound;
    }
    if (exitCode == EXIT_REMOVED)
        return kRemoved;
    if (exitCode == EXIT_RESTART_REQUIRED)
        return kRestart;
    return kNotDone;
}

const wchar_t* ModeText(TEventMode mode) {
    switch (mode) {
    case TEventMode::Window:
        return L"window";
    case TEventMode::Silent:
        return L"silent";
    case TEventMode::Report:
        return L"report";
    case TEventMode::NotUnderstood:
        break;
    }
    return L"none (the command line is not understood)";
}

// wsprintfW keeps the number formatting out of the C++ library, which the shipped file cannot afford.
std::wstring Number(DWORD value) {
    wchar_t text[16];
    ::wsprintfW(text, L"%lu", static_cast<unsigned long>(value));
    return text;
}

// A SID and a version number are ASCII.
std::wstring Widened(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

std::wstring Count(const wchar_t* label, const std::optional<std::size_t>& count) {
    return std::wstring(label) + L": " + (count ? Number(static_cast<DWORD>(*count)) : std::wstring(L"not looked"));
}

std::wstring LogText(const TRunFacts& facts) {
    if (facts.LogPath.empty())
        return L"none";
    return facts.LogPath + (facts.LogOpen ? L"" : L" (not written: it could not be used)");
}

} // namespace

TTraceCounts CountOutcomes(const u_Define::TTraceOutcomes& outcomes) {
    TTraceCounts counts;
    for (const u_Define::TTraceOutcome& outcome : outcomes) {
        switch (outcome.State) {
        case u_Define::TTraceState::Gone:
            ++counts.Gone;
            break;
        case u_Define::TTraceState::QueuedForRestart:
            ++counts.Queued;
            break;
        case u_Define::TTraceState::Remains:
            ++counts.Remaining;
            break;
        }
    }
    return counts;
}

// Always the same strings in the same order, so that a rule may take them by position as well as by
// their words.
TEventRecord RunEvent(const TRunFacts& facts, DWORD exitCode) {
    const TEnd& end = EndOf(facts, exitCode);
    const bool report = facts.Mode == TEventMode::Report;
    std::optional<std::size_t> gone, queued, remaining;
    if (facts.Counts) {
        gone = facts.Counts->Gone;
        queued = facts.Counts->Queued;
        remaining = facts.Counts->Remaining;
    }
    TEventRecord record;
    record.Type = end.Type;
    record.Id = end.Id;
    record.Strings = {
        end.What,
        L"exit code: " + Number(exitCode),
        std::wstring(L"mode: ") + ModeText(facts.Mode),
        L"profiles: " + (facts.Profiles.empty() ? std::wstring(L"not looked") : Widened(facts.Profiles)),
        Count(report ? L"absent" : L"gone", gone),
        Count(L"queued for deletion at restart", queued),
        Count(report ? L"present" : L"remaining", remaining),
        L"log: " + LogText(facts),
        L"version: " + (facts.Version.empty() ? std::wstring(L"unknown") : Widened(facts.Version)),
    };
    return record;
}

// Through the wide functions: the log's path may hold any character.
DWORD WriteEvent(const TEventRecord& record) {
    const platform::EventSourceHandle source(::RegisterEventSourceW(nullptr, EVENT_SOURCE));
    if (!source)
        return ::GetLastError();
    std::vector<LPCWSTR> strings;
    for (const std::wstring& text : record.Strings)
        strings.push_back(text.c_str());
    if (!::ReportEventW(source.get(), record.Type, 0, record.Id, nullptr, static_cast<WORD>(strings.size()), 0,
                        strings.data(), nullptr))
        return ::GetLastError();
    return 0;
}

} // namespace app
