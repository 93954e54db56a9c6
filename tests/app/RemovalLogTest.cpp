// The log read back as a deployment system's administrator reads it: a UTF-8 file with its byte-order
// mark, Korean readable, every part in it.
#include "app/RemovalLog.h"

#include "platform/AdministratorsOnly.h"
#include "platform/Handles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sddl.h>

namespace {

// The test's literals are compiled to code page 949, as the program's are; what the file must hold is
// written as UTF-8 literals.
std::string Utf8(const char8_t* text) {
    return reinterpret_cast<const char*>(text);
}

std::string Utf8FromWide(const wchar_t* text) {
    char buffer[512] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
    return buffer;
}

std::vector<std::string> Lines(const std::string& body) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = body.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(body.substr(start, end - start));
    EXPECT_EQ(start, body.size()) << "the last line has no CRLF";
    return lines;
}

bool HasLine(const std::vector<std::string>& lines, const std::string& ending) {
    for (const std::string& line : lines) {
        if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

TEST(RemovalLog, HoldsEveryPartInUtf8WithKoreanReadable) {
    const std::string path = fixture::ScratchFolder() + "제거 기록.log";
    fixture::MakeFile(path, "an older log, longer than the new one will be at its start................");
    const platform::ModuleHandle program(
        ::LoadLibraryExA(fixture::BuiltProgram("untsal.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program);
    {
        app::TRemovalLog log;
        ASSERT_TRUE(log.Create(fixture::Widen(path)));
        EXPECT_TRUE(log.IsOpen());
        log.WriteHeader(program.get());
        log.WriteProfile("S-1-5-21-1-2-3-1001", "C:\\users\\홍길동\\Desktop\\", "");
        log.WriteStage("단축아이콘과 폴더를 제거합니다.");
        log.WriteOutcome({"C:\\users\\홍길동\\Desktop\\테살로.lnk", u_Define::TTraceState::Gone, 0});
        log.WriteOutcome({"C:\\Program Files\\tsal\\tesalo.exe", u_Define::TTraceState::QueuedForRestart, 0});
        log.WriteOutcome({"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run [테살로]",
                          u_Define::TTraceState::Remains, ERROR_ACCESS_DENIED});
        log.WriteOutcome(
            {"D:\\바탕 화면\\테살로.lnk", u_Define::TTraceState::Remains, 0, u_Define::REASON_OUTSIDE_PROFILE});
        log.WriteUnregistration({platform::ProgramEnd::Ended, 3, 0});
        log.WriteUnregistration({platform::ProgramEnd::Stopped, 0, 0});
        log.WriteStopped("Invalid data type for '값'");
        log.WriteExitCode(1603);
    }
    const std::string body = fixture::ReadText(path);
    ASSERT_EQ(body.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(body.find("older log"), std::string::npos) << "the file was not made anew";
    const std::vector<std::string> lines = Lines(body.substr(3));
    ASSERT_FALSE(lines.empty());

    // Every line starts with the local date and time of its writing.
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char today[16];
    ::wsprintfA(today, "%04u-%02u-%02u ", now.wYear, now.wMonth, now.wDay);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.rfind(today, 0), 0u) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(::GetComputerNameW(computer, &size));
    wchar_t user[256] = {};
    size = 256;
    ASSERT_TRUE(::GetUserNameW(user, &size));

    EXPECT_TRUE(HasLine(lines, "untsal 1.0.0.0"));
    EXPECT_TRUE(HasLine(lines, "computer: " + Utf8FromWide(computer)));
    EXPECT_NE(body.find("\\" + Utf8FromWide(user) + " (S-1-5-"), std::string::npos) << "account as domain\\name";
    EXPECT_TRUE(HasLine(lines, Utf8(u8"profile: S-1-5-21-1-2-3-1001; desktop C:\\users\\홍길동\\Desktop\\; Start "
                                    u8"menu (none)")));
    EXPECT_TRUE(HasLine(lines, Utf8(u8"stage: 단축아이콘과 폴더를 제거합니다.")));
    EXPECT_TRUE(HasLine(lines, Utf8(u8"gone: C:\\users\\홍길동\\Desktop\\테살로.lnk")));
    EXPECT_TRUE(HasLine(lines, "queued for deletion at restart: C:\\Program Files\\tsal\\tesalo.exe"));
    EXPECT_TRUE(
        HasLine(lines, Utf8(u8"remains (error 5): HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run [테살로]")));
    EXPECT_TRUE(HasLine(lines, Utf8(u8"remains (error 0; outside the profile): D:\\바탕 화면\\테살로.lnk")));
    EXPECT_TRUE(HasLine(lines, "regsvr32 /u: ended with exit code 3"));
    EXPECT_TRUE(HasLine(lines, "regsvr32 /u: still running at its time limit: ended"));
    EXPECT_TRUE(HasLine(lines, Utf8(u8"stopped by an error: Invalid data type for '값'")));
    EXPECT_NE(lines.back().find("exit code: 1603"), std::string::npos) << "the exit code comes last";
}

// A log that cannot be made stops the run before anything is removed: the caller must learn it.
TEST(RemovalLog, AFolderThatDoesNotExistLeavesTheLogClosed) {
    const std::string folder = fixture::ScratchFolder() + "없는 폴더\\";
    app::TRemovalLog log;
    DWORD error = 0;
    EXPECT_FALSE(log.Create(fixture::Widen(folder + "x.log"), &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(log.IsOpen());
    log.WriteStage("테살로를 종료합니다.");
    log.WriteExitCode(0);
    EXPECT_FALSE(fixture::Exists(folder));
}

TEST(RemovalLog, VersionComesFromTheVersionResource) {
    const platform::ModuleHandle program(
        ::LoadLibraryExA(fixture::BuiltProgram("untsal.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program);
    EXPECT_EQ(app::ProgramVersion(program.get()), "1.0.0.0");
    // The test program carries none.
    EXPECT_EQ(app::ProgramVersion(nullptr), "");
}

// Names and values come from the machine: a line break or another control character in one stays in
// its line, shown by its code, and no line of the log can be written through it.
TEST(RemovalLog, EveryEntryStaysOneLineWhateverItsNameHolds) {
    const struct {
        const char8_t* text;
        const char8_t* written;
    } cases[] = {
        {u8"값\r\n12:00:00  gone: 가짜", u8"값<0D><0A>12:00:00  gone: 가짜"},
        {u8"a\tb\x1b[2Jc\x7f", u8"a<09>b<1B>[2Jc<7F>"},
        {u8"next\u0085line", u8"next<U+0085>line"},
        {u8"a\u2028b\u2029c", u8"a<U+2028>b<U+2029>c"},
        {u8"C:\\테살로\\x \u2027 \u00a0 ok", u8"C:\\테살로\\x \u2027 \u00a0 ok"}, // neighbours of those, untouched
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::OneLine(Utf8(c.text)), Utf8(c.written)) << Utf8(c.text);

    // Through the log itself, from a registry value's name as the look afterwards reports it.
    const std::string path = fixture::ScratchFolder() + "x.log";
    {
        app::TRemovalLog log;
        ASSERT_TRUE(log.Create(fixture::Widen(path)));
        log.WriteOutcome({"HKEY_USERS\\S-1-5-21-1\\Software : 가\r\n2024-01-01 00:00:00  exit code: 0",
                          u_Define::TTraceState::Remains, 0});
        log.WriteExitCode(1603);
    }
    const std::vector<std::string> lines = Lines(fixture::ReadText(path).substr(3));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(HasLine(lines, Utf8(u8"remains (error 0): HKEY_USERS\\S-1-5-21-1\\Software : 가<0D><0A>2024-01-01 "
                                    u8"00:00:00  exit code: 0")));
}

// A log found there already is written only when its owner is the system, the administrators or the
// account of this run; anyone else would keep reading and changing it. (Wine keeps no owners on
// files: the rule is tried on the owners themselves.)
TEST(RemovalLog, AnOldLogIsTakenOnlyFromTrustedOwners) {
    const std::vector<BYTE> system = platform::WellKnownSid(WinLocalSystemSid);
    const std::vector<BYTE> administrators = platform::WellKnownSid(WinBuiltinAdministratorsSid);
    const std::vector<BYTE> users = platform::WellKnownSid(WinBuiltinUsersSid);
    const std::vector<BYTE> everyone = platform::WellKnownSid(WinWorldSid);
    std::vector<BYTE> self(SECURITY_MAX_SID_SIZE), other(SECURITY_MAX_SID_SIZE);
    PSID parsed = nullptr;
    ASSERT_TRUE(::ConvertStringSidToSidA("S-1-5-21-1111111111-2222222222-3333333333-1001", &parsed));
    self.assign(static_cast<BYTE*>(parsed), static_cast<BYTE*>(parsed) + ::GetLengthSid(parsed));
    ::LocalFree(parsed);
    ASSERT_TRUE(::ConvertStringSidToSidA("S-1-5-21-1111111111-2222222222-3333333333-1002", &parsed));
    other.assign(static_cast<BYTE*>(parsed), static_cast<BYTE*>(parsed) + ::GetLengthSid(parsed));
    ::LocalFree(parsed);

    auto sid = [](const std::vector<BYTE>& bytes) { return const_cast<BYTE*>(bytes.data()); };
    EXPECT_TRUE(app::IsTrustedLogOwner(sid(system), sid(self)));
    EXPECT_TRUE(app::IsTrustedLogOwner(sid(administrators), sid(self)));
    EXPECT_TRUE(app::IsTrustedLogOwner(sid(self), sid(self)));
    EXPECT_FALSE(app::IsTrustedLogOwner(sid(other), sid(self)));
    EXPECT_FALSE(app::IsTrustedLogOwner(sid(users), sid(self)));
    EXPECT_FALSE(app::IsTrustedLogOwner(sid(everyone), sid(self)));
    EXPECT_FALSE(app::IsTrustedLogOwner(nullptr, sid(self)));
    EXPECT_FALSE(app::IsTrustedLogOwner(sid(other), nullptr));
}

} // namespace
