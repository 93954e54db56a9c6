// The run's one Application event as a monitoring rule reads it: each end of a run with its type, its
// event ID and its strings, every string saying what it is.
#include "app/EventRecord.h"

#include <gtest/gtest.h>

namespace {

using app::TEventMode;
using app::TRunFacts;
using app::TTraceCounts;

// WORD matches the table's type column. Success and both plain report results are information,
// even a report that found the product and ended with 1; a needed restart and a declined
// confirmation are warnings, and the other rows are errors.
constexpr WORD kInformation = EVENTLOG_INFORMATION_TYPE;
constexpr WORD kWarning = EVENTLOG_WARNING_TYPE;
constexpr WORD kError = EVENTLOG_ERROR_TYPE;

// Facts spells the same SID as a narrow string, while the expected strings are built from this
// wide one; the two must be changed together or the rows that name a single profile fail.
const std::wstring kSid = L"S-1-5-21-1111111111-2222222222-3333333333-1001";
// The Korean name is there so that the path has to come through into the "log: " string with its
// characters intact.
const std::wstring kLog = L"C:\\Windows\\Logs\\제거.log";

// Builds the facts of one run from the few things that differ between ends. The defaults describe
// a run that was not refused, looked at one profile and has an open log, so a row spells out only
// its departures from that.
TRunFacts Facts(TEventMode mode, std::optional<TTraceCounts> counts, bool refused = false, bool allUsers = false,
                bool withLog = true, bool logOpen = true) {
    TRunFacts facts;
    facts.Mode = mode;
    // The flag separates ends that share an exit code: with 1603 and no counts, false is expected
    // to give ID 1002 and true 1005. With 1618 it changes nothing, and the ID stays 1003.
    facts.Refused = refused;
    facts.Counts = counts;
    // No counts means that no look took place, so the profiles stay empty and allUsers has no
    // effect; those rows expect "profiles: not looked".
    facts.Profiles = counts ? (allUsers ? "all users" : "S-1-5-21-1111111111-2222222222-3333333333-1001") : "";
    // An empty path stands for a run without a log and is expected as "log: none".
    facts.LogPath = withLog ? kLog : L"";
    // Open needs a path as well, so withLog = false gives a closed log even though logOpen
    // defaults to true. A path with a closed log is the case whose string ends in "(not written:
    // it could not be used)".
    facts.LogOpen = withLog && logOpen;
    facts.Version = "1.0.0.0";
    return facts;
}

TEST(EventRecord, EachEndHasItsTypeItsIdAndStringsThatReadOnTheirOwn) {
    const std::wstring notLooked = L"profiles: not looked";
    // The exit code stands beside the facts because RunEvent takes it as a separate argument, and
    // neither settles the event alone: 0 is expected as ID 1000 for a silent removal but as 1010
    // for a report.
    const struct {
        // Used only in the failure messages, to tell which row broke.
        const char* end;
        TRunFacts facts;
        DWORD exitCode;
        WORD type;
        WORD id;
        // Nine strings in a fixed order: sentence, exit code, mode, profiles, three counts, log,
        // version. Report rows word the first and third count as "absent" and "present" where
        // removal rows have "gone" and "remaining".
        std::vector<std::wstring> strings;
    } cases[] = {
        {"removed, silent",
         Facts(TEventMode::Silent, TTraceCounts{14, 0, 0}),
         0,
         kInformation,
         1000,
         {L"untsal: every trace of the product is gone", L"exit code: 0", L"mode: silent", L"profiles: " + kSid,
          L"gone: 14", L"queued for deletion at restart: 0", L"remaining: 0", L"log: " + kLog, L"version: 1.0.0.0"}},
        {"restart, window, every user",
         Facts(TEventMode::Window, TTraceCounts{12, 2, 0}, false, true, false),
         3010,
         kWarning,
         1001,
         {L"untsal: the removal is complete at the next start of Windows", L"exit code: 3010", L"mode: window",
          L"profiles: all users", L"gone: 12", L"queued for deletion at restart: 2", L"remaining: 0", L"log: none",
          L"version: 1.0.0.0"}},
        {"something remains",
         Facts(TEventMode::Silent, TTraceCounts{13, 1, 1}),
         1603,
         kError,
         1002,
         {L"untsal: the removal is not done: something remains, or the run stopped", L"exit code: 1603",
          L"mode: silent", L"profiles: " + kSid, L"gone: 13", L"queued for deletion at restart: 1", L"remaining: 1",
          L"log: " + kLog, L"version: 1.0.0.0"}},
        {"a stage stopped",
         Facts(TEventMode::Window, std::nullopt),
         1603,
         kError,
         1002,
         {L"untsal: the removal is not done: something remains, or the run stopped", L"exit code: 1603",
          L"mode: window", notLooked, L"gone: not looked", L"queued for deletion at restart: not looked",
          L"remaining: not looked", L"log: " + kLog, L"version: 1.0.0.0"}},
        {"another run",
         Facts(TEventMode::Silent, std::nullopt),
         1618,
         kError,
         1003,
         {L"untsal: another run is going on on this computer; nothing was done", L"exit code: 1618", L"mode: silent",
          notLooked, L"gone: not looked", L"queued for deletion at restart: not looked", L"remaining: not looked",
          L"log: " + kLog, L"version: 1.0.0.0"}},
        {"a log refused while another run holds the computer",
         Facts(TEventMode::Silent, std::nullopt, true, false, true, false),
         1618,
         kError,
         1003,
         {L"untsal: another run is going on on this computer; nothing was done", L"exit code: 1618", L"mode: silent",
          notLooked, L"gone: not looked", L"queued for deletion at restart: not looked", L"remaining: not looked",
          L"log: " + kLog + L" (not written: it could not be used)", L"version: 1.0.0.0"}},
        {"declined",
         Facts(TEventMode::Window, std::nullopt, false, false, false),
         1602,
         kWarning,
         1004,
         {L"untsal: the user answered No to the confirmation; nothing was removed", L"exit code: 1602", L"mode: window",
          notLooked, L"gone: not looked", L"queued for deletion at restart: not looked", L"remaining: not looked",
          L"log: none", L"version: 1.0.0.0"}},
        {"refused: no code page 949",
         Facts(TEventMode::Silent, std::nullopt, true),
         1603,
         kError,
         1005,
         {L"untsal: refused to start; nothing was looked at or removed", L"exit code: 1603", L"mode: silent", notLooked,
          L"gone: not looked", L"queued for deletion at restart: not looked", L"remaining: not looked", L"log: " + kLog,
          L"version: 1.0.0.0"}},
        {"refused: its log",
         Facts(TEventMode::Window, std::nullopt, true, false, true, false),
         1603,
         kError,
         1005,
         {L"untsal: refused to start; nothing was looked at or removed", L"exit code: 1603", L"mode: window", notLooked,
          L"gone: not looked", L"queued for deletion at restart: not looked", L"remaining: not looked",
          L"log: " + kLog + L" (not written: it could not be used)", L"version: 1.0.0.0"}},
        {"a command line not understood",
         Facts(TEventMode::NotUnderstood, std::nullopt, true, false, false),
         87,
         kError,
         1005,
         {L"untsal: refused to start; nothing was looked at or removed", L"exit code: 87",
          L"mode: none (the command line is not understood)", notLooked, L"gone: not looked",
          L"queued for deletion at restart: not looked", L"remaining: not looked", L"log: none", L"version: 1.0.0.0"}},
        {"report: nothing",
         Facts(TEventMode::Report, TTraceCounts{14, 0, 0}),
         0,
         kInformation,
         1010,
         {L"untsal: report: nothing of the product is on this computer", L"exit code: 0", L"mode: report",
          L"profiles: " + kSid, L"absent: 14", L"queued for deletion at restart: 0", L"present: 0", L"log: " + kLog,
          L"version: 1.0.0.0"}},
        {"report: found",
         Facts(TEventMode::Report, TTraceCounts{10, 1, 3}, false, true),
         1,
         kInformation,
         1011,
         {L"untsal: report: the product is on this computer", L"exit code: 1", L"mode: report", L"profiles: all users",
          L"absent: 10", L"queued for deletion at restart: 1", L"present: 3", L"log: " + kLog, L"version: 1.0.0.0"}},
        {"report: stopped",
         Facts(TEventMode::Report, std::nullopt),
         1603,
         kError,
         1002,
         {L"untsal: the removal is not done: something remains, or the run stopped", L"exit code: 1603",
          L"mode: report", notLooked, L"absent: not looked", L"queued for deletion at restart: not looked",
          L"present: not looked", L"log: " + kLog, L"version: 1.0.0.0"}},
        {"report: refused",
         Facts(TEventMode::Report, std::nullopt, true),
         1603,
         kError,
         1005,
         {L"untsal: refused to start; nothing was looked at or removed", L"exit code: 1603", L"mode: report", notLooked,
          L"absent: not looked", L"queued for deletion at restart: not looked", L"present: not looked", L"log: " + kLog,
          L"version: 1.0.0.0"}},
    };
    // The checks are EXPECT, not ASSERT, so one wrong row does not hide the results of the rows
    // after it.
    for (const auto& c : cases) {
        const app::TEventRecord record = app::RunEvent(c.facts, c.exitCode);
        EXPECT_EQ(record.Type, c.type) << c.end;
        EXPECT_EQ(record.Id, c.id) << c.end;
        // Compares the whole vector, so a missing, extra or moved string fails as surely as a
        // changed word.
        EXPECT_EQ(record.Strings, c.strings) << c.end;
    }
}

// A program without a version resource says so rather than leaving the string empty.
TEST(EventRecord, AnUnknownVersionIsSaidSo) {
    // Same facts as the table's first row, so the version is the only difference.
    TRunFacts facts = Facts(TEventMode::Silent, TTraceCounts{14, 0, 0});
    facts.Version.clear();
    // The version is the last string of an event, which is why back() reaches it.
    EXPECT_EQ(app::RunEvent(facts, 0).Strings.back(), L"version: unknown");
}

TEST(EventRecord, OutcomesAreCountedByWhatBecameOfThem) {
    using u_Define::TTraceState;
    // The states are mixed rather than grouped. "c" carries an error code and "e" a reason with
    // error 0, yet both must count as remaining: the state alone decides.
    const u_Define::TTraceOutcomes outcomes = {
        {"a", TTraceState::Gone},
        {"b", TTraceState::QueuedForRestart},
        {"c", TTraceState::Remains, 5},
        {"d", TTraceState::Gone},
        {"e", TTraceState::Remains, 0, "outside the profile"},
        {"f", TTraceState::Gone},
    };
    const TTraceCounts counts = app::CountOutcomes(outcomes);
    // a, d and f are gone, b is queued, c and e remain: 3 + 1 + 2 accounts for all six outcomes,
    // so none is dropped or counted twice.
    EXPECT_EQ(counts.Gone, 3u);
    EXPECT_EQ(counts.Queued, 1u);
    EXPECT_EQ(counts.Remaining, 2u);
}

} // namespace
