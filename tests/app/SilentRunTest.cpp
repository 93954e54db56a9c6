// The program as a deployment system starts it: with switches, nobody at the screen, its exit code
// read from the process (GetExitCodeProcess: Wine's own status keeps only the low 8 bits).
#include "ops/ProductFacts.h"
#include "platform/KoreanText.h"
#include "tests/product/Product.h"
#include "tests/support/Platform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr char kTitle[] = "테살로 제거";

// The program under test: the one built beside the tests, or the one UNTSAL_PROGRAM names (the tests
// built for 32-bit Windows run the shipped 32-bit program, which is built on its own).
std::string Program() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_PROGRAM", path, sizeof path);
    return length > 0 && length < sizeof path ? std::string(path) : fixture::BuiltProgram("untsal.exe");
}

std::string Utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

// Every top-level window of one process that was visible at any moment of its life, as "class/title".
class VisibleWindowWatch {
public:
    explicit VisibleWindowWatch(DWORD processId)
        : thread_([this, processId] {
              while (!stop_) {
                  for (HWND window : fixture::TopLevelWindows(processId)) {
                      if (::IsWindowVisible(window)) {
                          const std::lock_guard<std::mutex> lock(mutex_);
                          seen_.insert(fixture::ClassNameOf(window) + "/" + fixture::WindowText(window));
                      }
                  }
                  std::this_thread::sleep_for(2ms);
              }
          }) {}
    ~VisibleWindowWatch() { Stop(); }
    std::set<std::string> Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        const std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::set<std::string> seen_;
    std::thread thread_;
};

struct Finished {
    DWORD exitCode = 0xFFFFFFFF;
    std::set<std::string> windowsShown;
};

// Waits for a started run to end, watching its windows.
Finished WatchToEnd(fixture::ChildProcess run, const std::string& args, std::chrono::milliseconds limit) {
    VisibleWindowWatch watch(run.Id());
    Finished finished;
    const bool ended = run.WaitForExit(limit);
    finished.windowsShown = watch.Stop();
    EXPECT_TRUE(ended) << args << ": still running";
    if (!ended)
        run.Terminate();
    else
        finished.exitCode = run.ExitCode();
    return finished;
}

// Runs program with args to its end, watching its windows.
Finished RunToEnd(const std::string& args, const std::string& program, std::chrono::milliseconds limit = 120s) {
    return WatchToEnd(fixture::Start(program, args), args, limit);
}

// The same for the program under test.
Finished RunToEnd(const std::string& args, std::chrono::milliseconds limit = 120s) {
    return RunToEnd(args, Program(), limit);
}

// The program under test run to its end with its standard error going to the file errors: a file,
// since a pipe would stay open as long as anything the program started runs.
Finished RunToEndWithErrorsTo(const std::string& args, const std::string& errors) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    const platform::FileHandle file(::CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                  &inheritable, CREATE_ALWAYS, 0, nullptr));
    EXPECT_TRUE(file) << errors;
    std::string commandLine = "\"" + Program() + "\" " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = file.get();
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(Program().c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &info)) {
        ADD_FAILURE() << "cannot start " << Program() << " error " << ::GetLastError();
        return {};
    }
    const platform::ThreadHandle thread(info.hThread);
    return WatchToEnd(fixture::ChildProcess(platform::ProcessHandle(info.hProcess), info.dwProcessId), args, 60s);
}

void ExpectAll(const product::Inventory& inventory, bool present) {
    for (const auto& item : inventory)
        EXPECT_EQ(item.present, present) << item.label;
}

std::vector<std::string> LogLines(const std::string& path) {
    const std::string body = fixture::ReadText(path);
    EXPECT_EQ(body.substr(0, 3), "\xEF\xBB\xBF") << "no byte-order mark";
    std::vector<std::string> lines;
    std::size_t start = body.size() >= 3 ? 3 : 0;
    for (std::size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(body.substr(start, end - start));
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The lines that hold every part, in any order.
std::size_t CountLines(const std::vector<std::string>& lines, const std::vector<std::string>& parts) {
    std::size_t count = 0;
    for (const std::string& line : lines) {
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.find(part) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

TEST(SilentRun, RemovesEveryTraceWithoutShowingAnythingAndLogsIt) {
    ASSERT_NO_THROW(product::PlantSurvivors(fixture::ProgramFolder()));
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    ExpectAll(product::Traces(), true);
    fixture::MakeFolder("C:\\제거 기록");
    const std::string log = "C:\\제거 기록\\run.log";

    // /NORESTART is taken and changes nothing.
    const Finished run = RunToEnd("/S /NORESTART /LOG=\"" + log + "\"");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.windowsShown.empty()) << *run.windowsShown.begin();
    ExpectAll(product::Traces(), false);
    ExpectAll(product::Survivors(), true);

    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    for (const char8_t* stage :
         {u8"테살로를 종료합니다.", u8"단축아이콘과 폴더를 제거합니다.", u8"실행프로그램과 폴더를 제거합니다.",
          u8"인터넷창을 모두 닫습니다.", u8"레지스트리값을 제거합니다.", u8"ActiveX 컨트롤을 제거합니다.",
          u8"인증게시자를 제거합니다."})
        EXPECT_EQ(CountLines(lines, {"stage: " + Utf8(stage)}), 1u) << Utf8(stage);
    EXPECT_EQ(CountLines(lines, {"remains"}), 0u);
    EXPECT_EQ(CountLines(lines, {"gone: ", Utf8(u8"\\Desktop\\테살로.lnk")}), 1u);
    EXPECT_EQ(CountLines(lines, {"gone: ", Utf8(u8"\\Programs\\테살로")}), 1u);
    // Both registry views of 64-bit Windows are looked at.
    EXPECT_GE(CountLines(lines, {"gone: ", Utf8(u8"Uninstall\\테살로")}), 1u);
    EXPECT_EQ(CountLines(lines, {"gone: ", u_Define::product::kCertificateThumbprint}), 1u) << Joined(lines);
    // Fourteen traces on 32-bit Windows; 64-bit Windows has more places to look.
    EXPECT_GE(CountLines(lines, {"gone: "}), 14u);
    EXPECT_EQ(CountLines(lines, {"untsal 1.0.0.0"}), 1u);
    EXPECT_EQ(CountLines(lines, {"profile: "}), 1u);
    // Whether RedirectionGuard took is said once. Wine's SetProcessMitigationPolicy says yes to every
    // policy and reads nothing back: that yes must not show as the guard being on.
    EXPECT_EQ(CountLines(lines, {"RedirectionGuard: "}), 1u);
    EXPECT_EQ(CountLines(lines, {"RedirectionGuard: on"}), 0u) << Joined(lines);
    EXPECT_NE(lines.back().find("exit code: 0"), std::string::npos) << lines.back();
}

// Starts that must not remove anything: nothing shown, the product untouched, the exit code telling
// why. A log that cannot be made stops the run also with a window.
TEST(SilentRun, StartsThatCannotRunTouchNothing) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const struct {
        const char* args;
        DWORD exitCode;
    } cases[] = {
        {"/X", 87},
        {"/S /X", 87},
        {"/S /ALLUSERS /allusers", 87},
        // Never taken as silent, nor ignored: that would leave the confirmation up.
        {"/SUPPRESSMSGBOXES", 87},
        {"remove", 87},
        {"/LOG", 87},
        {"/S /LOG=x.log", 87},
        {"/S /LOG=C:\\x?.log", 87},
        {"/S /LOG=\"C:\\없는 폴더\\x.log\"", 1603},
        {"/S /LOG=C:\\없는폴더\\x.log", 1603},
        {"/LOG=\"C:\\없는 폴더\\x.log\"", 1603},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Finished run = RunToEnd(c.args, 30s);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.windowsShown.empty()) << *run.windowsShown.begin();
        EXPECT_FALSE(fixture::Exists("C:\\없는 폴더"));
        EXPECT_FALSE(fixture::Exists("C:\\없는폴더"));
    }
    ExpectAll(product::Traces(), true);
}

// A typo in a deployment's command: 87, nothing shown or removed, and why in one line on standard
// error and, where /LOG= was understood (before the typo or after it), in the log, which ends with
// the exit code.
TEST(SilentRun, ACommandLineNotUnderstoodSaysWhyAndRemovesNothing) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string folder = fixture::ScratchFolder();
    const std::string log = folder + "제거 기록.log";
    const std::string errors = folder + "errors.txt";
    const struct {
        std::string args;
        std::string refusal; // after "untsal: the command line is not understood at "
        bool logged;
    } cases[] = {
        {"/S /VERYSILNET /NORESTART /LOG=\"" + log + "\"", "\"/VERYSILNET\": an unknown switch", true},
        {"/LOG=\"" + log + "\" /SUPPRESSMSGBOXES", "\"/SUPPRESSMSGBOXES\": only with /S", true},
        {"/S remove", "\"remove\": not a switch", false},
        {"/S /LOG=\"C:\\제거 기록\\x?.log\"", Utf8(u8"\"/LOG=C:\\제거 기록\\x?.log\": the log needs a whole path"),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        ::DeleteFileA(log.c_str());
        const Finished run = RunToEndWithErrorsTo(c.args, errors);
        EXPECT_EQ(run.exitCode, 87u);
        EXPECT_TRUE(run.windowsShown.empty()) << *run.windowsShown.begin();
        const std::string said = fixture::ReadText(errors);
        EXPECT_EQ(said.rfind("untsal: the command line is not understood at " + c.refusal, 0), 0u) << said;
        EXPECT_EQ(said.find("\r\n"), said.size() - 2) << "not one line: " << said;
        if (!c.logged) {
            EXPECT_FALSE(fixture::Exists(log));
            continue;
        }
        const std::vector<std::string> lines = LogLines(log);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(CountLines(lines, {"untsal 1.0.0.0"}), 1u) << Joined(lines);
        EXPECT_EQ(CountLines(lines, {"the command line is not understood at " + c.refusal}), 1u) << Joined(lines);
        EXPECT_EQ(CountLines(lines, {"stage: "}), 0u) << Joined(lines);
        EXPECT_NE(lines.back().find("exit code: 87"), std::string::npos) << lines.back();
    }
    ExpectAll(product::Traces(), true);
}

// A start with a typo given the log of a copy that is running keeps its hands off that log: the
// running copy holds it, the refused start says so on standard error and still ends with 87.
TEST(SilentRun, ACommandLineNotUnderstoodLeavesARunningCopysLogAlone) {
    const std::string log = fixture::ScratchFolder() + "run.log";
    const std::string errors = fixture::ScratchFolder() + "errors.txt";
    // A copy with its window holds its log from before its confirmation to its end.
    fixture::ChildProcess shown = fixture::Start(Program(), "/LOG=" + log);
    // Under emulation on a busy machine the 32-bit box takes its time.
    ASSERT_NE(fixture::WaitForTopLevel("#32770", "확인", shown.Id(), 60s), nullptr);

    const Finished typo = RunToEndWithErrorsTo("/S /X /LOG=" + log, errors);

    EXPECT_EQ(typo.exitCode, 87u);
    const std::string said = fixture::ReadText(errors);
    EXPECT_EQ(said.rfind("untsal: the command line is not understood at \"/X\"", 0), 0u) << said;
    EXPECT_NE(said.find("untsal: the log " + log + " cannot be used"), std::string::npos) << said;
    ASSERT_TRUE(fixture::AnswerMessageBox("확인", IDNO, shown.Id()).pressed);
    ASSERT_TRUE(shown.WaitForExit(30s));
    const std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(CountLines(lines, {"untsal 1.0.0.0"}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"not understood"}), 0u) << Joined(lines);
    EXPECT_NE(lines.back().find("exit code: 1602"), std::string::npos) << Joined(lines);
}

// The usage: one box, owned by nobody, and nothing removed, also when /S stands beside it.
TEST(SilentRun, UsageShowsOneBoxAndRemovesNothing) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    fixture::ChildProcess usage = fixture::Start(Program(), "/S /?");
    const fixture::MessageBoxSeen box = fixture::AnswerMessageBox(kTitle, IDOK, usage.Id());
    ASSERT_TRUE(box.pressed);
    EXPECT_NE(box.text.find("/ALLUSERS"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("종료 코드"), std::string::npos) << box.text;
    ASSERT_TRUE(usage.WaitForExit(20s));
    // Nothing run: not 0, which a detection rule would read as "nothing of the product here".
    EXPECT_EQ(usage.ExitCode(), 87u);
    EXPECT_EQ(box.owner, nullptr) << "a window of the program was made";
    ExpectAll(product::Traces(), true);
}

// One run at a time: a second silent start while a copy runs, silent or with its window, ends with
// 1618 and leaves that copy alone.
TEST(SilentRun, ASecondSilentStartWhileACopyRunsEndsWith1618) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    // Enough files that stage 3 of the first run lasts while the second starts.
    for (int folder = 0; folder < 40; ++folder)
        for (int file = 0; file < 100; ++file)
            fixture::MakeFile("C:\\Program Files\\tsal\\bulk\\" + std::to_string(folder) + "\\" + std::to_string(file) +
                              ".dat");
    {
        fixture::ChildProcess first = fixture::Start(Program(), "/S");
        ASSERT_NE(fixture::WaitForTopLevel("TfrmRemTsal", kTitle, first.Id()), nullptr);
        const Finished second = RunToEnd("/S /LOG=C:\\second.log", 30s);
        EXPECT_EQ(second.exitCode, 1618u);
        EXPECT_TRUE(first.Running()) << "the first run ended before the second started: make it longer";
        EXPECT_TRUE(first.WaitForExit(120s));
        EXPECT_EQ(first.ExitCode(), 0u);
        const std::vector<std::string> lines = LogLines("C:\\second.log");
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find("exit code: 1618"), std::string::npos);
        EXPECT_EQ(CountLines(lines, {"stage: "}), 0u);
    }
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    {
        // A copy with its window, asking its user: its box stays up and its window as it was.
        fixture::ChildProcess shown = fixture::Start(Program());
        const HWND window = fixture::WaitForTopLevel("TfrmRemTsal", kTitle, shown.Id());
        ASSERT_NE(window, nullptr);
        ASSERT_NE(fixture::WaitForTopLevel("#32770", "확인", shown.Id()), nullptr);
        const Finished second = RunToEnd("/S", 30s);
        EXPECT_EQ(second.exitCode, 1618u);
        // A report started then with a window brings that copy forward and looks at nothing: its code
        // must not be the 0 of "nothing of the product here".
        EXPECT_EQ(RunToEnd("/REPORT", 30s).exitCode, 1618u);
        EXPECT_TRUE(shown.Running());
        EXPECT_NE(fixture::FindTopLevel("#32770", "확인", shown.Id()), nullptr);
        shown.Terminate();
    }
    ExpectAll(product::Traces(), true);
}

// Every user's profile: the user at the desktop and a user who is logged off, whose hive file the
// run loads.
TEST(SilentRun, AllUsersTakesEveryProfilesTraces) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1002";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "other user", [](HKEY root) {
        fixture::SetString(root,
                           std::string(u_Define::product::kCertificatesKey) + u_Define::product::kCertificateThumbprint,
                           "Blob", "x");
        fixture::SetString(root, u_Define::product::kTrustDatabaseKeys[1], "maker", u_Define::product::kPublisherName);
    });
    const std::string shortcut = other.DesktopFolder + "테살로.lnk";
    const std::string menu = other.ProgramsFolder + "테살로\\";
    fixture::MakeFile(shortcut);
    fixture::MakeFile(menu + "테살로.lnk");
    fixture::MakeFile(other.DesktopFolder + "다른 프로그램.lnk");
    ASSERT_NO_THROW(product::PlantSurvivors(fixture::ProgramFolder()));
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\all.log");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.windowsShown.empty());
    ExpectAll(product::Traces(), false);
    ExpectAll(product::Survivors(), true);
    EXPECT_FALSE(fixture::Exists(shortcut));
    EXPECT_FALSE(fixture::Exists(menu));
    EXPECT_TRUE(fixture::Exists(other.DesktopFolder + "다른 프로그램.lnk"));
    // Wine drops what changed in a hive when it is unloaded: the other user's certificate and trust
    // value are seen gone by the run's own look, while the hive was loaded, in the log.
    const std::vector<std::string> lines = LogLines("C:\\all.log");
    EXPECT_EQ(CountLines(lines, {"profile: ", sid}), 1u);
    EXPECT_EQ(CountLines(lines, {"gone: ", sid, u_Define::product::kCertificateThumbprint}), 1u);
    EXPECT_EQ(CountLines(lines, {"gone: ", sid, "Trust Database\\1"}), 1u);
    EXPECT_EQ(CountLines(lines, {"remains"}), 0u);
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid)) << "the hive stays loaded";
}

// What a run could change: every file of the drive with its size and attributes (but the test's own
// scratch folder, where the logs go), and the registry of the machine in both views and of every user.
std::string MachineSnapshot(const std::string& scratch) {
    std::string snapshot = fixture::TreeListing("C:\\", scratch);
    for (const REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        snapshot += fixture::RegistryListing(HKEY_LOCAL_MACHINE, "Software", view);
    snapshot += fixture::RegistryListing(HKEY_USERS, "");
    // Wine's own settings, which Wine writes itself when a program shows a window, are no trace of it.
    std::string kept;
    for (std::size_t start = 0, end; (end = snapshot.find('\n', start)) != std::string::npos; start = end + 1) {
        const std::string line = snapshot.substr(start, end - start + 1);
        if (line.find("\\Software\\Wine\\") == std::string::npos)
            kept += line;
    }
    return kept;
}

// The lines of one snapshot that the other lacks, the first few of them: a snapshot is too long for
// an assertion to print whole.
std::string Missing(const std::string& from, const std::string& in) {
    std::set<std::string> lines;
    for (std::size_t start = 0, end; (end = in.find('\n', start)) != std::string::npos; start = end + 1)
        lines.insert(in.substr(start, end - start));
    std::string missing;
    int shown = 0;
    for (std::size_t start = 0, end; (end = from.find('\n', start)) != std::string::npos && shown < 20;
         start = end + 1) {
        const std::string line = from.substr(start, end - start);
        if (lines.count(line) == 0) {
            missing += line.substr(0, 300) + "\n";
            ++shown;
        }
    }
    return missing;
}

void ExpectUnchanged(const std::string& before, const std::string& after) {
    if (before == after)
        return;
    ADD_FAILURE() << "the machine changed.\nGone or changed:\n"
                  << Missing(before, after) << "New or changed:\n"
                  << Missing(after, before);
}

// A report started with a window: the text of its one box, answered, and its exit code. Nothing else
// of the program may show, neither the confirmation nor the removal window.
std::pair<std::string, DWORD> ReportWithWindow(const std::string& args) {
    fixture::ChildProcess report = fixture::Start(Program(), args);
    VisibleWindowWatch watch(report.Id());
    const fixture::MessageBoxSeen box = fixture::AnswerMessageBox(kTitle, IDOK, report.Id(), 60s);
    EXPECT_TRUE(box.pressed);
    EXPECT_TRUE(report.WaitForExit(60s));
    EXPECT_EQ(watch.Stop(), std::set<std::string>{std::string("#32770/") + kTitle});
    return {box.text, report.ExitCode()};
}

// /REPORT looks and changes nothing, started in each way a help desk or a deployment system starts it:
// the drive and the registry are as before, and what it found is in its exit code, its one box or its
// log.
TEST(SilentRun, TheReportFindsTheProductAndChangesNothing) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1011";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "reported", [](HKEY root) {
        fixture::SetString(root, u_Define::product::kTrustDatabaseKeys[0], "maker", u_Define::product::kPublisherName);
    });
    const std::string theirShortcut = other.DesktopFolder + "테살로.lnk";
    fixture::MakeFile(theirShortcut);
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string scratch = fixture::ScratchFolder();
    const std::string before = MachineSnapshot(scratch);

    struct Case {
        const char* args;
        const char* log;
        bool allUsers;
    };
    for (const Case c : {Case{"/REPORT /S", "one.log", false}, Case{"/S /REPORT /ALLUSERS", "all.log", true}}) {
        SCOPED_TRACE(c.args);
        const Finished run = RunToEnd(std::string(c.args) + " /LOG=" + scratch + c.log);
        EXPECT_EQ(run.exitCode, 1u);
        EXPECT_TRUE(run.windowsShown.empty()) << *run.windowsShown.begin();
        ExpectUnchanged(before, MachineSnapshot(scratch));
        const std::vector<std::string> lines = LogLines(scratch + c.log);
        EXPECT_EQ(CountLines(lines, {"stage: "}), 0u) << Joined(lines);
        EXPECT_GE(CountLines(lines, {"present: ", "tsal\\tesalo.exe"}), 1u) << Joined(lines);
        EXPECT_GE(CountLines(lines, {"present: ", Utf8(u8"Uninstall\\테살로")}), 1u) << Joined(lines);
        EXPECT_EQ(CountLines(lines, {"present: ", platform::Utf8FromKorean(theirShortcut)}), c.allUsers ? 1u : 0u);
        EXPECT_EQ(CountLines(lines, {"present: ", sid, "Trust Database\\0"}), c.allUsers ? 1u : 0u);
        EXPECT_NE(lines.back().find("exit code: 1"), std::string::npos) << lines.back();
    }

    // With a window: no confirmation and no removal window, only the box listing what is there.
    const auto [found, code] = ReportWithWindow("/REPORT /ALLUSERS");
    EXPECT_EQ(code, 1u);
    EXPECT_NE(found.find("테살로의 다음 항목이 있습니다"), std::string::npos) << found;
    EXPECT_NE(found.find("tesalo.exe"), std::string::npos) << found;
    ExpectUnchanged(before, MachineSnapshot(scratch));
}

// After a removal the report finds nothing, silent or with its one box. (Wine drops what a run changed
// in a hive it loaded once it unloads it, so another user's traces would come back here: the report is
// for the machine and this user.)
TEST(SilentRun, AfterTheRemovalTheReportFindsNothing) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    ASSERT_EQ(RunToEnd("/S").exitCode, 0u);
    const std::string log = fixture::ScratchFolder() + "after.log";

    EXPECT_EQ(RunToEnd("/REPORT /S /LOG=" + log).exitCode, 0u);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountLines(lines, {"present"}), 0u) << Joined(lines);
    EXPECT_GE(CountLines(lines, {"absent: "}), 14u);
    const auto [nothing, code] = ReportWithWindow("/REPORT");
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(nothing, "이 컴퓨터에는 테살로가 없습니다.");
}

// A logged-off user whose own hive names desktop and Start-menu folders outside their profile folder:
// another folder of the machine, holding files of the product's names. Without that user's token the
// run does not act there as SYSTEM or as an administrator: they stay, the run ends with 1603, and the
// log names them with the reason.
TEST(SilentRun, AllUsersLeavesFoldersOutsideAProfileAndSaysSo) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1005";
    const std::string elsewhere = "C:\\someone else's\\";
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "redirected", [&](HKEY root) {
        fixture::SetString(root, key, "Desktop", elsewhere + "Desktop", REG_EXPAND_SZ);
        fixture::SetString(root, key, "Programs", elsewhere + "Programs", REG_EXPAND_SZ);
    });
    const std::vector<std::string> outside = {elsewhere + "Desktop\\테살로.lnk",
                                              elsewhere + "Programs\\테살로\\편지.txt"};
    for (const std::string& file : outside)
        fixture::MakeFile(file, "not the product's to take");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\outside.log");

    EXPECT_EQ(run.exitCode, 1603u);
    for (const std::string& file : outside)
        EXPECT_TRUE(fixture::Exists(file)) << file;
    ExpectAll(product::Traces(), false);
    const std::vector<std::string> lines = LogLines("C:\\outside.log");
    for (const std::string& place : {elsewhere + "Desktop\\테살로.lnk", elsewhere + "Programs\\테살로"})
        EXPECT_EQ(CountLines(lines, {"remains (error 0; outside the profile): " + platform::Utf8FromKorean(place)}), 1u)
            << Joined(lines);
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << lines.back();
}

// Runs command with the host's sh inside the test's prefix (Wine starts a Unix program by its path
// under \\?\unix, with this environment: WINEPREFIX, UNTSAL_WINE) and waits until it has ended: Wine
// gives no handle to wait on for a Unix program, so the command leaves a mark.
void RunOnHost(const std::string& command) {
    const std::string mark = "C:\\host-command.done";
    ::DeleteFileA(mark.c_str());
    // One argument for sh: in quotes, each quote of its own as \" (no backslash stands before one).
    std::wstring commandLine = L"sh -c \"";
    for (const wchar_t c : fixture::Widen(command + "; echo done >\"$WINEPREFIX/drive_c/host-command.done\""))
        commandLine += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    commandLine += L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(::CreateProcessW(L"\\\\?\\unix\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started))
        << "cannot start sh, error " << ::GetLastError();
    const platform::ProcessHandle process(started.hProcess);
    const platform::ThreadHandle thread(started.hThread);
    ASSERT_TRUE(fixture::WaitUntil([&] { return fixture::Exists(mark); }, 180s)) << command;
}

// A logged-off user's own hive names their desktop on a server of theirs and their Start menu as a
// pipe. Without that user's token the run never asks the file system about either (on Windows that
// would have SYSTEM connect to the user's server with the computer's account, or be a pipe's client):
// Wine's trace of every file call of the run names neither, though it names the run's log. Both places
// remain, outside the profile, and the run ends with 1603. The share is a folder of the prefix
// (dosdevices\unc) holding a file of the shortcut's name, which stays.
TEST(SilentRun, AllUsersNeverAsksTheFileSystemAboutAUsersServer) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1015";
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    RunOnHost("mkdir -p \"$WINEPREFIX/dosdevices/unc/evilhost/share/d\"");
    const std::string onTheShare = "\\\\evilhost\\share\\d\\테살로.lnk";
    fixture::MakeFile(onTheShare, "the user's server's");
    ASSERT_TRUE(fixture::Exists(onTheShare)) << "the share is not planted";
    fixture::MakeOtherProfile(sid, "server user", [&](HKEY root) {
        fixture::SetString(root, key, "Desktop", "\\\\evilhost\\share\\d", REG_EXPAND_SZ);
        fixture::SetString(root, key, "Programs", "\\\\.\\pipe\\untsal-probe", REG_EXPAND_SZ);
    });
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    RunOnHost("WINEDEBUG=+file \"$UNTSAL_WINE\" '" + Program() +
              "' /S /ALLUSERS '/LOG=C:\\share.log' 2>\"$WINEPREFIX/drive_c/share-trace.txt\"");

    const std::string trace = fixture::LowerAscii(fixture::ReadText("C:\\share-trace.txt"));
    EXPECT_NE(trace.find("share.log"), std::string::npos) << "the trace shows no file call of the run";
    std::size_t asked = 0;
    for (std::size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = trace.substr(at, end - at);
        if (line.find("evilhost") != std::string::npos || line.find("untsal-probe") != std::string::npos) {
            if (++asked <= 3)
                ADD_FAILURE() << "asked as this program: " << line;
        }
    }
    EXPECT_EQ(asked, 0u);
    EXPECT_TRUE(fixture::Exists(onTheShare));
    ExpectAll(product::Traces(), false);
    const std::vector<std::string> lines = LogLines("C:\\share.log");
    for (const std::string& place : {onTheShare, std::string("\\\\.\\pipe\\untsal-probe\\테살로")})
        EXPECT_EQ(CountLines(lines, {"remains (error 0; outside the profile): " + platform::Utf8FromKorean(place)}), 1u)
            << Joined(lines);
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << lines.back();
}

// A run's Application event as Wine's trace shows it (its RegisterEventSourceW and ReportEventW store
// nothing): the source, the type and event ID, and the strings in order.
struct TracedEvent {
    std::string source; // the RegisterEventSourceW line
    std::string call;   // "type,category,id" as the ReportEventW line gives them: "0x0004,0x0000,0x000003e8"
    std::vector<std::string> strings;
    int reports = 0;
};

// Reads the trace of a run started with WINEDEBUG=+eventlog. Each string comes in a line of its own,
// of the class that goes with the event's type (trace, warn, err).
TracedEvent ReadTracedEvent(const std::string& trace) {
    TracedEvent event;
    for (std::size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = trace.substr(at, end - at);
        if (line.find("advapi:RegisterEventSourceW") != std::string::npos) {
            event.source = line;
        } else if (const std::size_t call = line.find("advapi:ReportEventW ("); call != std::string::npos) {
            ++event.reports;
            // (handle,type,category,id,...)
            const std::size_t first = line.find(',', call);
            const std::size_t fourth =
                first == std::string::npos ? first : line.find(',', line.find(',', first + 1) + 1);
            const std::size_t fifth = fourth == std::string::npos ? fourth : line.find(',', fourth + 1);
            if (fifth != std::string::npos)
                event.call = line.substr(first + 1, fifth - first - 1);
        } else if (const std::size_t text = line.find(":eventlog:ReportEventW L\""); text != std::string::npos) {
            const std::size_t open = line.find('"', text);
            event.strings.push_back(line.substr(open + 1, line.rfind('"') - open - 1));
        }
    }
    return event;
}

// A silent run without a log leaves one Application event: source untsal, information, 1000, and its
// strings, each saying what it is; the counts are those of the look (nothing remains).
TEST(SilentRun, LeavesOneApplicationEventWithoutALog) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    RunOnHost("WINEDEBUG=+eventlog \"$UNTSAL_WINE\" '" + Program() + "' /S 2>\"$WINEPREFIX/drive_c/event.txt\"");

    ExpectAll(product::Traces(), false);
    const std::string trace = fixture::ReadText("C:\\event.txt");
    const TracedEvent event = ReadTracedEvent(trace);
    EXPECT_NE(event.source.find("L\"untsal\""), std::string::npos) << trace;
    EXPECT_EQ(event.reports, 1) << trace;
    EXPECT_EQ(event.call, "0x0004,0x0000,0x000003e8") << trace;
    ASSERT_EQ(event.strings.size(), 9u) << trace;
    EXPECT_EQ(event.strings[0], "untsal: every trace of the product is gone");
    EXPECT_EQ(event.strings[1], "exit code: 0");
    EXPECT_EQ(event.strings[2], "mode: silent");
    EXPECT_EQ(event.strings[3].rfind("profiles: S-1-5-21-", 0), 0u) << event.strings[3];
    ASSERT_EQ(event.strings[4].rfind("gone: ", 0), 0u) << event.strings[4];
    EXPECT_GE(std::atoi(event.strings[4].c_str() + 6), 14) << event.strings[4];
    EXPECT_EQ(event.strings[5], "queued for deletion at restart: 0");
    EXPECT_EQ(event.strings[6], "remaining: 0");
    EXPECT_EQ(event.strings[7], "log: none");
    EXPECT_EQ(event.strings[8], "version: 1.0.0.0");
}

// A command line not understood is refused with 87 and an error event, 1005, that says so; its log
// names the same exit code last.
TEST(SilentRun, ACommandLineNotUnderstoodLeavesAnErrorEvent) {
    RunOnHost("WINEDEBUG=+eventlog \"$UNTSAL_WINE\" '" + Program() +
              "' /S /X '/LOG=C:\\refused.log' 2>\"$WINEPREFIX/drive_c/event.txt\"");

    const std::string trace = fixture::ReadText("C:\\event.txt");
    const TracedEvent event = ReadTracedEvent(trace);
    EXPECT_NE(event.source.find("L\"untsal\""), std::string::npos) << trace;
    EXPECT_EQ(event.reports, 1) << trace;
    EXPECT_EQ(event.call, "0x0001,0x0000,0x000003ed") << trace;
    ASSERT_EQ(event.strings.size(), 9u) << trace;
    EXPECT_EQ(event.strings[1], "exit code: 87");
    EXPECT_EQ(event.strings[2], "mode: none (the command line is not understood)");
    EXPECT_EQ(event.strings[3], "profiles: not looked");
    EXPECT_EQ(event.strings[4], "gone: not looked");
    EXPECT_EQ(event.strings[7], "log: C:\\\\refused.log") << "Wine's trace doubles a backslash";
    const std::vector<std::string> lines = LogLines("C:\\refused.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("exit code: 87"), std::string::npos) << lines.back();
}

// The newest event of source untsal, read back as an administrator reads it (wevtutil, as text). Only
// Windows keeps the event: Wine's ReportEventW stores nothing. A report of a planted product leaves
// information 1011 with its strings.
TEST(SilentRun, ItsEventReadsBackFromTheApplicationLog) {
    SKIP_WHERE_WINE_LACKS("an event log that keeps events");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const Finished run = RunToEnd("/S /REPORT");
    EXPECT_EQ(run.exitCode, 1u);

    const std::string output = fixture::ScratchFolder() + "wevtutil.txt";
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    platform::FileHandle file(
        ::CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file) << output;
    std::string commandLine = "wevtutil.exe qe Application \"/q:*[System[Provider[@Name='untsal']]]\" /c:1 /rd:true "
                              "/f:text";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
    PROCESS_INFORMATION info = {};
    ASSERT_TRUE(::CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &info))
        << "cannot start wevtutil, error " << ::GetLastError();
    const platform::ProcessHandle process(info.hProcess);
    const platform::ThreadHandle thread(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    file.reset();

    const std::string text = fixture::ReadText(output);
    // The labels of wevtutil's text are in the system's language: the values are not.
    EXPECT_NE(text.find(": untsal"), std::string::npos) << text;
    EXPECT_NE(text.find(": 1011"), std::string::npos) << text;
    for (const char* part : {"exit code: 1", "mode: report", "present: ", "log: none", "version: 1.0.0.0"})
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
}

// The user the program runs as names their own desktop on a server in HKEY_CURRENT_USER. The shell
// folder is resolved without being verified, and its text judged: the run asks the file system nothing
// about the server (on Windows, as an administrator or SYSTEM, that would be a connection with this
// program's account), as Wine's trace of every file call shows. Without the user's token (no shell
// window here) the place remains, outside the profile, and the run ends with 1603.
TEST(SilentRun, TheSameUsersDesktopOnAServerIsNeverAskedAbout) {
    RunOnHost("mkdir -p \"$WINEPREFIX/dosdevices/unc/evilhost/share/d\"");
    const std::string onTheShare = "\\\\evilhost\\share\\d\\테살로.lnk";
    fixture::MakeFile(onTheShare, "the user's server's");
    ASSERT_TRUE(fixture::Exists(onTheShare)) << "the share is not planted";
    fixture::SetString(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                       "Desktop", "\\\\evilhost\\share\\d", REG_EXPAND_SZ);
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    RunOnHost("WINEDEBUG=+file \"$UNTSAL_WINE\" '" + Program() +
              "' /S '/LOG=C:\\same-user.log' 2>\"$WINEPREFIX/drive_c/same-user-trace.txt\"");

    const std::string trace = fixture::LowerAscii(fixture::ReadText("C:\\same-user-trace.txt"));
    EXPECT_NE(trace.find("same-user.log"), std::string::npos) << "the trace shows no file call of the run";
    std::size_t asked = 0;
    for (std::size_t at = 0, end; (end = trace.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = trace.substr(at, end - at);
        if (line.find("evilhost") != std::string::npos && ++asked <= 3)
            ADD_FAILURE() << "asked as this program: " << line;
    }
    EXPECT_EQ(asked, 0u);
    EXPECT_TRUE(fixture::Exists(onTheShare));
    const std::vector<std::string> lines = LogLines("C:\\same-user.log");
    EXPECT_EQ(CountLines(lines, {"remains (error 0; outside the profile): " + platform::Utf8FromKorean(onTheShare)}),
              1u)
        << Joined(lines);
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << lines.back();
}

// A logged-off user's hive has no Desktop value: the shell then uses the Desktop folder of their
// profile, and so does the run. The product's shortcut there goes.
TEST(SilentRun, AllUsersTakesTheShortcutFromADesktopTheHiveDoesNotName) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1017";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "no desktop value", [](HKEY root) {
        platform::RegistryKey shellFolders;
        ASSERT_EQ(::RegOpenKeyExA(root, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                                  KEY_SET_VALUE, shellFolders.put()),
                  ERROR_SUCCESS);
        ASSERT_EQ(::RegDeleteValueA(shellFolders.get(), "Desktop"), ERROR_SUCCESS);
    });
    fixture::MakeFile(other.DesktopFolder + "테살로.lnk");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\default-desktop.log");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(fixture::Exists(other.DesktopFolder + "테살로.lnk"));
    const std::vector<std::string> lines = LogLines("C:\\default-desktop.log");
    EXPECT_EQ(CountLines(lines, {"gone: ", platform::Utf8FromKorean(other.DesktopFolder + "테살로.lnk")}), 1u)
        << Joined(lines);
}

// The report changes no hive: one that a stopped run left loaded is named among what it found, and is
// still loaded afterwards.
TEST(SilentRun, TheReportLeavesAHiveAStoppedRunLeftLoaded) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1016";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "left by a stopped run");
    fixture::LoadHiveAndLeaveIt("untsal-" + sid, other.HiveFile);
    const std::string log = fixture::ScratchFolder() + "stale-report.log";

    const Finished run = RunToEnd("/S /REPORT /LOG=" + log);

    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid)) << "the report unloaded it";
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountLines(lines, {"present", "HKEY_USERS\\untsal-" + sid}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"unloaded"}), 0u) << Joined(lines);
}

// A logged-off user whose folders have Korean names, as a folder backup to the cloud names them on a
// Korean system: the shortcut and the Start-menu folder in those folders go, the run ends with 0, and
// the user's hive is unloaded afterwards.
TEST(SilentRun, AllUsersTakesALoggedOffUsersKoreanNamedFolders) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1012";
    const std::string key = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "cloud user", [&](HKEY root) {
        fixture::SetString(root, key, "Desktop", "%USERPROFILE%\\OneDrive\\바탕 화면", REG_EXPAND_SZ);
        fixture::SetString(root, key, "Programs", "%USERPROFILE%\\OneDrive\\시작 메뉴\\프로그램", REG_EXPAND_SZ);
    });
    const std::string desktop = other.Folder + "OneDrive\\바탕 화면\\";
    const std::string programs = other.Folder + "OneDrive\\시작 메뉴\\프로그램\\";
    fixture::MakeFile(desktop + "테살로.lnk");
    fixture::MakeFile(programs + "테살로\\테살로.lnk");
    fixture::MakeFile(desktop + "다른 프로그램.lnk");
    // What the folders' parents hold under the product's names is no trace of it.
    fixture::MakeFile(other.Folder + "OneDrive\\테살로.lnk");
    fixture::MakeFile(other.Folder + "OneDrive\\시작 메뉴\\테살로\\keep.txt");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\korean.log");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(fixture::Exists(desktop + "테살로.lnk"));
    EXPECT_FALSE(fixture::Exists(programs + "테살로"));
    EXPECT_TRUE(fixture::Exists(desktop + "다른 프로그램.lnk"));
    EXPECT_TRUE(fixture::Exists(other.Folder + "OneDrive\\테살로.lnk"));
    EXPECT_TRUE(fixture::Exists(other.Folder + "OneDrive\\시작 메뉴\\테살로\\keep.txt"));
    ExpectAll(product::Traces(), false);
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid)) << "the hive stays loaded";
    const std::vector<std::string> lines = LogLines("C:\\korean.log");
    EXPECT_EQ(CountLines(lines, {"profile: ", sid, platform::Utf8FromKorean(desktop)}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"gone: ", platform::Utf8FromKorean(desktop + "테살로.lnk")}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"gone: ", platform::Utf8FromKorean(programs + "테살로")}), 1u) << Joined(lines);
}

// Profiles the run could not look at are no success: a hive file that cannot be loaded and a mandatory
// profile each remain with why, and the run ends with 1603. The system's own accounts are no person's
// profile: the log says so, and they are nothing that remains.
TEST(SilentRun, AllUsersEndsWith1603ForAProfileItCouldNotLookAt) {
    const std::string broken = "S-1-5-21-1111111111-2222222222-3333333333-1015";
    const std::string mandatory = "S-1-5-21-1111111111-2222222222-3333333333-1016";
    const fixture::OtherProfile brokenProfile =
        fixture::MakeOtherProfile(broken, "broken hive", {}, fixture::HiveFile::Missing);
    fixture::MakeFile(brokenProfile.HiveFile, "not a hive");
    const fixture::OtherProfile mandatoryProfile = fixture::MakeOtherProfile(mandatory, "mandatory");
    ASSERT_TRUE(::MoveFileA(mandatoryProfile.HiveFile.c_str(), (mandatoryProfile.Folder + "NTUSER.MAN").c_str()));
    fixture::MakeOtherProfile("S-1-5-18", "systemprofile");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\unreached.log");

    EXPECT_EQ(run.exitCode, 1603u);
    ExpectAll(product::Traces(), false);
    const std::vector<std::string> lines = LogLines("C:\\unreached.log");
    EXPECT_EQ(CountLines(lines, {"remains (error ", "; the user's hive cannot be loaded",
                                 platform::Utf8FromKorean(brokenProfile.HiveFile)}),
              1u)
        << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"remains (error 0; a mandatory profile",
                                 platform::Utf8FromKorean(mandatoryProfile.Folder + "NTUSER.MAN")}),
              1u)
        << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"profile not taken: S-1-5-18: a system account"}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"remains", "S-1-5-18"}), 0u);
    EXPECT_EQ(CountLines(lines, {"profile: ", broken}), 0u);
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << lines.back();
}

// One user's trust database holds a value that is not text: only that user's trust removal stops. It
// remains, with the registry error, and the run ends with 1603; the other user's trust goes, and the
// look goes on.
TEST(SilentRun, AllUsersAValueThatIsNotTextStopsOnlyItsOwnUsersTrust) {
    using namespace u_Define::product;
    const std::string odd = "S-1-5-21-1111111111-2222222222-3333333333-1013";
    const std::string plain = "S-1-5-21-1111111111-2222222222-3333333333-1014";
    fixture::MakeOtherProfile(odd, "odd values", [](HKEY root) {
        const DWORD number = 1;
        fixture::SetValue(root, kTrustDatabaseKeys[0], "개수", REG_DWORD, &number, sizeof number);
        fixture::SetString(root, kTrustDatabaseKeys[1], "maker", kPublisherName);
    });
    const fixture::OtherProfile other = fixture::MakeOtherProfile(plain, "plain values", [](HKEY root) {
        fixture::SetString(root, kTrustDatabaseKeys[0], "maker", kPublisherName);
        fixture::SetString(root, std::string(kCertificatesKey) + kCertificateThumbprint, "Blob", "x");
    });
    fixture::MakeFile(other.DesktopFolder + "테살로.lnk");
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\odd.log");

    EXPECT_EQ(run.exitCode, 1603u);
    ExpectAll(product::Traces(), false);
    EXPECT_FALSE(fixture::Exists(other.DesktopFolder + "테살로.lnk"));
    const std::vector<std::string> lines = LogLines("C:\\odd.log");
    EXPECT_EQ(CountLines(lines, {"stopped by an error"}), 0u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"remains", odd, "Trust Database", Utf8(u8"Invalid data type for '개수'")}), 1u)
        << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"remains", odd, "Trust Database\\1 : maker = Merova"}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"gone: ", plain, "Trust Database\\0 : Merova"}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"gone: ", plain, kCertificateThumbprint}), 1u) << Joined(lines);
    EXPECT_GE(CountLines(lines, {"gone: ", Utf8(u8"Uninstall\\테살로")}), 1u) << "the look stopped";
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + odd));
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + plain));
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << lines.back();
}

// A run that was killed left a user's hive loaded under our name: the next run unloads it first, says
// so, and takes that user's profile as any other.
TEST(SilentRun, AHiveAKilledRunLeftLoadedIsUnloadedAndTheUsersProfileTaken) {
    const std::string sid = "S-1-5-21-1111111111-2222222222-3333333333-1009";
    const fixture::OtherProfile other = fixture::MakeOtherProfile(sid, "left loaded");
    fixture::MakeFile(other.DesktopFolder + "테살로.lnk");
    fixture::LoadHiveAndLeaveIt("untsal-" + sid, other.HiveFile);
    ASSERT_TRUE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid));

    const Finished run = RunToEnd("/S /ALLUSERS /LOG=C:\\stale.log");

    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_FALSE(fixture::KeyExists(HKEY_USERS, "untsal-" + sid));
    EXPECT_FALSE(fixture::Exists(other.DesktopFolder + "테살로.lnk"));
    const std::vector<std::string> lines = LogLines("C:\\stale.log");
    EXPECT_EQ(CountLines(lines, {"is unloaded: HKEY_USERS\\untsal-" + sid}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"profile: ", sid}), 1u) << Joined(lines);
}

// Where a log could be steered to someone's file, or into someone's hands, the run stops before it
// removes anything, and what was at the path stays as it was. Under Wine a link to a file looks like
// the file and every open reaches its target: the refusal there comes from the file's names and the
// system's own path for it. Links are never deleted here (that would delete their targets).
TEST(SilentRun, ALogThatCouldBeSteeredIsRefusedAndNothingIsRemoved) {
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const std::string logs = fixture::ScratchFolder();
    const std::string theirs = "C:\\untsal-links\\log\\target\\theirs.txt"; // made with the prefix
    const std::string theirsBefore = fixture::ReadText(theirs);
    ASSERT_FALSE(theirsBefore.empty());
    const std::string someone = logs + "someone\\words.txt";
    fixture::MakeFile(someone, "someone's words");
    ASSERT_TRUE(::CreateHardLinkA((logs + "hard.log").c_str(), someone.c_str(), nullptr));
    fixture::MakeFile(logs + "folder.log\\inside.txt", "inside");

    const struct {
        const char* what;
        std::string log;
        DWORD exitCode;
        std::string untouched; // a file that must keep its content
    } cases[] = {
        {"relative", "x.log", 87, ""},
        {"bad characters", logs + "a|b.log", 87, ""},
        {"a folder", logs + "folder.log", 1603, logs + "folder.log\\inside.txt"},
        {"a hard link", logs + "hard.log", 1603, someone},
        {"a symbolic link", "C:\\untsal-links\\log\\file-link.log", 1603, theirs},
        {"a folder link on its way", "C:\\untsal-links\\log\\folder-link\\new.log", 1603, theirs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = c.untouched.empty() ? "" : fixture::ReadText(c.untouched);
        const Finished run = RunToEnd("/S /LOG=\"" + c.log + "\"", 60s);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(c.untouched.empty() ? "" : fixture::ReadText(c.untouched), before);
    }
    EXPECT_FALSE(fixture::Exists("C:\\x.log"));
    EXPECT_FALSE(fixture::Exists(fixture::ProgramFolder() + "x.log"));
    EXPECT_FALSE(fixture::Exists("C:\\untsal-links\\log\\target\\new.log")) << "made through the link and left";
    EXPECT_EQ(fixture::ListFolder("C:\\untsal-links\\log\\target"), std::vector<std::string>{"theirs.txt"});
    ExpectAll(product::Traces(), true);
}

// The log of an earlier run, the program's own, is taken again and started afresh.
TEST(SilentRun, ItsOwnOldLogIsStartedAfresh) {
    const std::string log = fixture::ScratchFolder() + "run.log";
    ASSERT_EQ(RunToEnd("/S /LOG=" + log).exitCode, 0u);
    ASSERT_EQ(CountLines(LogLines(log), {"untsal 1.0.0.0"}), 1u);
    ASSERT_EQ(RunToEnd("/S /LOG=" + log).exitCode, 0u);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountLines(lines, {"untsal 1.0.0.0"}), 1u) << Joined(lines);
    EXPECT_EQ(CountLines(lines, {"exit code: 0"}), 1u) << Joined(lines);
}

// A name from the machine holds a line break: the user's own hive may name a value anything. The
// value's entry stays one line, with the break shown, and no line of the log is forged through it.
TEST(SilentRun, AValueNameWithALineBreakStaysInItsLine) {
    const std::string key = std::string(u_Define::product::kTrustDatabaseKeys[0]);
    const std::string name = "maker\r\n2024-01-01 00:00:00  exit code: 0";
    fixture::SetString(HKEY_CURRENT_USER, key, name, u_Define::product::kPublisherName);
    fixture::DenyFullAccess(HKEY_CURRENT_USER, key); // so that it remains, and the log names it
    const std::string log = fixture::ScratchFolder() + "run.log";

    const Finished run = RunToEnd("/S /LOG=" + log);

    EXPECT_EQ(run.exitCode, 1603u);
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountLines(lines, {"remains", "maker<0D><0A>2024-01-01 00:00:00  exit code: 0"}), 1u) << Joined(lines);
    for (const std::string& line : lines)
        EXPECT_NE(line.rfind("2024-01-01", 0), 0u) << "a forged line: " << line;
    EXPECT_EQ(CountLines(lines, {"exit code: "}), 2u) << "the run's own, and the one inside the value's line";
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos);
}

// A user made the key of the maker's certificate a registry link into HKEY_LOCAL_MACHINE. The run
// leaves the link and what it leads to, and ends with 1603: the certificate's key remains.
TEST(SilentRun, ARegistryLinkWhereTheCertificateWasIsLeftAndTheRunEndsWith1603) {
    const std::string sentinel = "Software\\untsal-sentinel";
    fixture::SetString(HKEY_LOCAL_MACHINE, sentinel, "Blob", "certificate");
    fixture::SetString(HKEY_LOCAL_MACHINE, sentinel + "\\Properties", "Flags", "x");
    const std::string certificate =
        std::string(u_Define::product::kCertificatesKey) + u_Define::product::kCertificateThumbprint;
    fixture::MakeRegistryLink(HKEY_CURRENT_USER, certificate, sentinel);
    const std::string behind = fixture::RegistryListing(HKEY_LOCAL_MACHINE, sentinel);
    const std::string log = fixture::ScratchFolder() + "run.log";

    const Finished run = RunToEnd("/S /LOG=" + log);

    EXPECT_EQ(run.exitCode, 1603u);
    EXPECT_EQ(fixture::RegistryListing(HKEY_LOCAL_MACHINE, sentinel), behind) << "changed through the link";
    EXPECT_TRUE(fixture::IsRegistryLink(HKEY_CURRENT_USER, certificate));
    const std::vector<std::string> lines = LogLines(log);
    EXPECT_EQ(CountLines(lines, {"remains", u_Define::product::kCertificateThumbprint, "a link"}), 1u) << Joined(lines);
}

// Started at the same moment, again and again: one of the two runs, the other ends with 1618 at once.
// A window would come too late for a guard: both would pass before either had one.
TEST(SilentRun, TwoSilentStartsAtOnceRunOnce) {
    // Under emulation (the 32-bit suite on this machine) a run takes many seconds: fewer rounds there.
    const int rounds = sizeof(void*) == 8 ? 12 : 4;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        PROCESS_INFORMATION started[2] = {};
        for (auto& process : started) {
            std::string commandLine = "\"" + Program() + "\" /S";
            STARTUPINFOA startup = {};
            startup.cb = sizeof startup;
            ASSERT_TRUE(::CreateProcessA(Program().c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                         CREATE_SUSPENDED, nullptr, nullptr, &startup, &process));
        }
        for (auto& process : started)
            ::ResumeThread(process.hThread);
        std::multiset<DWORD> codes;
        for (auto& process : started) {
            const platform::ProcessHandle handle(process.hProcess);
            const platform::ThreadHandle thread(process.hThread);
            EXPECT_EQ(::WaitForSingleObject(handle.get(), 120000), WAIT_OBJECT_0);
            DWORD code = STILL_ACTIVE;
            ::GetExitCodeProcess(handle.get(), &code);
            codes.insert(code);
        }
        EXPECT_EQ(codes, (std::multiset<DWORD>{0, 1618}));
    }
}

// Libraries of the names Windows looks for in a program's own folder first (none of them one of
// the system's known libraries), planted beside the program, with Wine told to search as Windows
// does for them: none is loaded, and the run does its work. (version, uxtheme and ucrtbase cannot be
// judged: Wine's own user32 loads them as it starts, Windows' does not.) The same planting beside a
// program of the same name that does load each of them first shows it takes every one: without that,
// a planting Wine ignores would pass without testing anything.
TEST(SilentRun, NoLibraryIsTakenFromTheProgramsFolder) {
    const std::vector<std::string> names = {"msimg32",  "dwmapi",  "userenv",     "wtsapi32",       "cryptbase",
                                            "sspicli",  "propsys", "profapi",     "ntmarta",        "winsta",
                                            "netapi32", "secur32", "textshaping", "windows.storage"};
    const std::string folder = fixture::ScratchFolder() + "Downloads\\";
    const std::string program = folder + "untsal.exe";
    const std::string control = fixture::ScratchFolder() + "Control\\";
    fixture::CopyFileTo(Program(), program);
    fixture::CopyFileTo(fixture::BuiltProgram("library_loader.exe"), control + "untsal.exe");
    std::string loads;
    for (const std::string& name : names) {
        for (const std::string& beside : {folder, control})
            fixture::CopyFileTo(fixture::BuiltProgram("planted_library.dll"), beside + name + ".dll");
        // Wine's own libraries come first unless told otherwise, for this program alone here.
        fixture::SetString(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\untsal.exe\\DllOverrides", name,
                           "native,builtin");
        loads += " " + name + ".dll";
    }

    EXPECT_EQ(RunToEnd(loads, control + "untsal.exe").exitCode, 0u);
    for (const std::string& name : names)
        EXPECT_TRUE(fixture::Exists(control + name + ".dll.loaded"))
            << name << ".dll planted so is not taken even by a program that loads it: the planting tests nothing";

    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));
    const Finished run = RunToEnd("/S", program);

    EXPECT_EQ(run.exitCode, 0u);
    for (const std::string& name : names)
        EXPECT_FALSE(fixture::Exists(folder + name + ".dll.loaded"))
            << name << ".dll was loaded from beside the program";
    ExpectAll(product::Traces(), false);
}

// A comctl32.dll in an untsal.exe.local folder beside the program, in a sub-folder named as each
// Common Controls assembly of the system (the names Windows looks for there, for a program whose
// manifest depends on that assembly). Returns the marks each planted copy leaves once loaded.
std::vector<std::string> PlantLocalCommonControls(const std::string& program) {
    std::vector<std::string> marks;
    WIN32_FIND_DATAA found = {};
    const platform::FindHandle search(
        ::FindFirstFileA("C:\\windows\\winsxs\\*_microsoft.windows.common-controls_*", &found));
    for (bool more = static_cast<bool>(search); more; more = ::FindNextFileA(search.get(), &found) != FALSE) {
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        const std::string folder = program + ".local\\" + found.cFileName + "\\";
        fixture::MakeFolder(folder);
        fixture::CopyFileTo(fixture::BuiltProgram("planted_library.dll"), folder + "comctl32.dll");
        marks.push_back(folder + "comctl32.dll.loaded");
    }
    return marks;
}

// The program depends on no assembly, so Windows has nothing to look for in a .local folder: a
// comctl32 planted there never runs, and the removal goes on as ever. (Wine never looks in .local
// folders: here the test shows what the program decides; on Windows it shows the lookup too.)
TEST(SilentRun, ALocalFolderBesideTheProgramIsNeverLookedIn) {
    const std::string program = fixture::ScratchFolder() + "Downloads\\untsal.exe";
    fixture::MakeFolder(fixture::ScratchFolder() + "Downloads");
    fixture::CopyFileTo(Program(), program);
    const std::vector<std::string> marks = PlantLocalCommonControls(program);
    ASSERT_FALSE(marks.empty()) << "the system has no Common Controls assembly to name";
    ASSERT_NO_THROW(product::PlantProduct(fixture::ProgramFolder()));

    const Finished run = RunToEnd("/S", program);

    EXPECT_EQ(run.exitCode, 0u);
    for (const std::string& mark : marks)
        EXPECT_FALSE(fixture::Exists(mark)) << mark;
    ExpectAll(product::Traces(), false);
    EXPECT_TRUE(fixture::IsFolder(program + ".local")) << "the program removed what it did not make";
}

// The same with the window and its boxes, where Common Controls 6 would be loaded for the boxes'
// buttons: only Windows makes the lookup.
TEST(SilentRun, ALocalFolderBesideTheProgramIsNeverLookedInByItsBoxes) {
    SKIP_WHERE_WINE_LACKS("the .local lookup of a manifest's assemblies");
    const std::string program = fixture::ScratchFolder() + "Downloads\\untsal.exe";
    fixture::MakeFolder(fixture::ScratchFolder() + "Downloads");
    fixture::CopyFileTo(Program(), program);
    const std::vector<std::string> marks = PlantLocalCommonControls(program);
    ASSERT_FALSE(marks.empty());

    fixture::ChildProcess run = fixture::Start(program);
    EXPECT_TRUE(fixture::AnswerMessageBox("확인", IDNO, run.Id()).pressed);
    ASSERT_TRUE(run.WaitForExit(60s));
    EXPECT_EQ(run.ExitCode(), 1602u);
    for (const std::string& mark : marks)
        EXPECT_FALSE(fixture::Exists(mark)) << mark;
}

// The program's file, and a little-endian number of it read at an offset (0 past its end).
struct ProgramImage {
    std::string bytes = fixture::ReadText(Program());

    std::uint32_t Read(std::size_t offset, std::size_t size) const {
        std::uint32_t value = 0;
        if (offset + size <= bytes.size())
            std::memcpy(&value, bytes.data() + offset, size);
        return value;
    }
    // Where its PE headers start.
    std::size_t Headers() const { return Read(0x3C, 4); }
};

// Marked Terminal Server aware (IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE): on a Remote Desktop
// host the system gives any other program a private, per-user Windows folder.
TEST(ProgramFile, IsTerminalServerAware) {
    const ProgramImage program;
    const auto read = [&](std::size_t offset, std::size_t size) { return program.Read(offset, size); };
    const std::size_t headers = program.Headers();
    ASSERT_EQ(read(headers, 4), 0x4550u) << "no PE file";
    // DllCharacteristics: at 70 in the optional header, PE32 and PE32+ alike.
    const std::uint32_t characteristics = read(headers + 24 + 70, 2);
    EXPECT_EQ(characteristics & 0x8000u, 0x8000u) << std::hex << characteristics;
    EXPECT_EQ(characteristics & 0x0140u, 0x0140u) << "dynamic base and NX, as before";
}

// The libraries the program imports are loaded before its first statement, where nothing it does can
// keep them in the System folder: every one must be a library Windows takes only from there (one of
// its known libraries). shell32 and ole32 come later, delayed, from the System folder.
TEST(ProgramFile, ImportsOnlyLibrariesWindowsNeverLooksForBesideIt) {
    const ProgramImage program;
    const auto read = [&](std::size_t offset, std::size_t size) { return program.Read(offset, size); };
    const std::size_t headers = program.Headers();
    ASSERT_EQ(read(headers, 4), 0x4550u) << "no PE file";
    const std::size_t sectionCount = read(headers + 6, 2);
    const std::size_t optional = headers + 24;
    const bool pe32plus = read(optional, 2) == 0x20B;
    const std::size_t importDirectory = optional + (pe32plus ? 120 : 104);
    const std::size_t sections = optional + read(headers + 20, 2);
    const auto fileOffset = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::size_t section = sections + i * 40;
            const std::uint32_t start = read(section + 12, 4), size = read(section + 8, 4);
            if (rva >= start && rva < start + size)
                return rva - start + read(section + 20, 4);
        }
        return program.bytes.size();
    };
    std::set<std::string> imported;
    for (std::size_t entry = fileOffset(read(importDirectory, 4)); read(entry + 12, 4) != 0; entry += 20) {
        std::string name = program.bytes.c_str() + std::min(fileOffset(read(entry + 12, 4)), program.bytes.size() - 1);
        for (char& c : name)
            c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
        imported.insert(name);
    }
    // ntdll is mapped into every process by the system itself, before any library is looked for.
    const std::set<std::string> known = {"ntdll.dll", "kernel32.dll", "user32.dll",
                                         "gdi32.dll", "advapi32.dll", "msvcrt.dll"};
    EXPECT_FALSE(imported.empty());
    for (const std::string& name : imported)
        EXPECT_EQ(known.count(name), 1u) << name << " is no known library of the system";
}

} // namespace
