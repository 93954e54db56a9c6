// The log read back as a deployment system's administrator reads it: a UTF-8 file with its byte-order
// mark, Korean readable, every part in it.
#include "app/RemovalLog.h"

#include "platform/Token.h"
#include "platform/Handles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>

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

// The security of the program's own log on Windows: Administrators own it, only SYSTEM and
// Administrators are let in. Wine keeps none (every file reads back as its user's, with everyone let
// in to read, and would be refused): an older log the test planted is given this one.
platform::FileSecurity OwnLogSecurity(HANDLE) {
    PSECURITY_DESCRIPTOR made = nullptr;
    ULONG size = 0;
    platform::FileSecurity security{true, {}};
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1,
                                                               &made, &size))
        security.descriptor.assign(static_cast<BYTE*>(made), static_cast<BYTE*>(made) + size);
    ::LocalFree(made);
    return security;
}

TEST(RemovalLog, HoldsEveryPartInUtf8WithKoreanReadable) {
    const std::string path = fixture::ScratchFolder() + "제거 기록.log";
    fixture::MakeFile(path, "an older log, longer than the new one will be at its start................");
    const platform::ModuleHandle program(
        ::LoadLibraryExA(fixture::BuiltProgram("untsal.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(program);
    {
        const platform::SecurityReaderScope asOnWindows(OwnLogSecurity);
        app::TRemovalLog log;
        ASSERT_TRUE(log.Create(fixture::Widen(path)));
        EXPECT_TRUE(log.IsOpen());
        log.WriteHeader(program.get());
        log.WriteProfile("S-1-5-21-1-2-3-1001", "C:\\users\\홍길동\\Desktop\\", "");
        log.WriteStage("단축아이콘과 폴더를 제거합니다.");
        log.WriteStageTime("stage 2 (단축아이콘과 폴더를 제거합니다.)", 410);
        log.WriteStageTime("stage 3 (x)", 7);
        log.WriteStageTime("stage 6 (x)", 30005);
        log.WriteDeadlinePassed("stage 4 (인터넷창을 모두 닫습니다.)", "a window");
        log.WriteOutcome({"C:\\users\\홍길동\\Desktop\\테살로.lnk", u_Define::TTraceState::Gone, 0});
        log.WriteOutcome({"C:\\Program Files\\tsal\\tesalo.exe", u_Define::TTraceState::QueuedForRestart, 0});
        log.WriteOutcome({"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run [테살로]",
                          u_Define::TTraceState::Remains, ERROR_ACCESS_DENIED});
        log.WriteOutcome({"D:\\바탕 화면\\테살로.lnk", u_Define::TTraceState::Remains, 0,
                          u_Define::ReasonText(u_Define::TReason::OutsideProfile)});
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
    EXPECT_TRUE(HasLine(lines, Utf8(u8"stage 2 (단축아이콘과 폴더를 제거합니다.): 0.41 s")));
    EXPECT_TRUE(HasLine(lines, "stage 3 (x): 0.00 s"));
    EXPECT_TRUE(HasLine(lines, "stage 6 (x): 30.00 s"));
    EXPECT_TRUE(HasLine(lines, Utf8(u8"the run's time limit (/TIMEOUT) passed: stage 4 (인터넷창을 모두 닫습니다.), "
                                    u8"waiting for a window; every later stage and the look at what remains are "
                                    u8"skipped")));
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

// Without a log the reason goes to standard error: one line naming the path and why, in the
// refusal's own words or the system's.
TEST(RemovalLog, ARefusalNamesThePathAndItsReason) {
    const struct {
        DWORD error;
        const char* says;
    } cases[] = {
        {platform::FILE_REFUSED_NO_PERMISSIONS, "the volume keeps no permissions (FAT, exFAT)"},
        {platform::FILE_REFUSED_LINK, "a DFS namespace"},
        {platform::FILE_REFUSED_OTHERS_MAY_CHANGE,
         "someone other than SYSTEM, Administrators, TrustedInstaller and the account this program runs as"},
        {ERROR_PATH_NOT_FOUND, "cannot be used: error 3: "},
    };
    for (const auto& c : cases) {
        const std::string line = app::LogRefusal(L"D:\\기록\\x.log", c.error);
        EXPECT_EQ(line.rfind(Utf8(u8"the log D:\\기록\\x.log cannot be used: "), 0), 0u) << line;
        EXPECT_NE(line.find(c.says), std::string::npos) << line;
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        EXPECT_EQ(line.find(": ;"), std::string::npos) << "a reason without words: " << line;
        EXPECT_NE(line.find("; nothing was removed"), std::string::npos) << line;
    }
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

// Who holds a file in use, as the Restart Manager answered, in the outcome's and the finding's line: one
// holder, several, a service, a name the code page cannot hold, none named, and not asked.
TEST(RemovalLog, AFileInUseNamesItsHolders) {
    using u_Define::TTraceState;
    using Holders = std::vector<platform::FileHolder>;
    const std::string trace = "C:\\Program Files\\tsal\\tesalo.exe";
    const struct {
        TTraceState state;
        DWORD error;
        std::optional<Holders> holders;
        const char8_t* outcome;
        const char8_t* finding;
    } cases[] = {
        {TTraceState::QueuedForRestart, 0, std::nullopt, u8"queued for deletion at restart: ",
         u8"present, queued for deletion at restart: "},
        {TTraceState::QueuedForRestart, 0, Holders{{L"tesalo.exe", 4411, 2, L""}},
         u8"queued for deletion at restart (in use by tesalo.exe (PID 4411, session 2)): ",
         u8"present, queued for deletion at restart (in use by tesalo.exe (PID 4411, session 2)): "},
        {TTraceState::Remains, ERROR_SHARING_VIOLATION, Holders{{L"a.exe", 1, 1, L""}, {L"b.exe", 2, 3, L""}},
         u8"remains (error 32; in use by a.exe (PID 1, session 1), b.exe (PID 2, session 3)): ",
         u8"present (error 32; in use by a.exe (PID 1, session 1), b.exe (PID 2, session 3)): "},
        {TTraceState::Remains, ERROR_LOCK_VIOLATION, Holders{{L"svchost.exe", 900, 0, L"Spooler"}},
         u8"remains (error 33; in use by service Spooler (PID 900, session 0)): ",
         u8"present (error 33; in use by service Spooler (PID 900, session 0)): "},
        {TTraceState::Remains, ERROR_SHARING_VIOLATION, Holders{{L"\u0e01\ud14c\uc0b4\ub85c.exe", 7, 1, L""}},
         u8"remains (error 32; in use by \u0e01테살로.exe (PID 7, session 1)): ",
         u8"present (error 32; in use by \u0e01테살로.exe (PID 7, session 1)): "},
        {TTraceState::Remains, ERROR_SHARING_VIOLATION, Holders{}, u8"remains (error 32; holder unknown): ",
         u8"present (error 32; holder unknown): "},
    };
    for (const auto& c : cases) {
        u_Define::TTraceOutcome outcome{trace, c.state, c.error};
        outcome.InUse = fixture::Widen(trace);
        outcome.Holders = c.holders;
        const std::string path = fixture::ScratchFolder() + "held.log";
        {
            app::TRemovalLog log;
            ASSERT_TRUE(log.Create(fixture::Widen(path)));
            log.WriteOutcome(outcome);
            log.WriteFinding(outcome);
        }
        const std::vector<std::string> lines = Lines(fixture::ReadText(path).substr(3));
        EXPECT_TRUE(HasLine(lines, Utf8(c.outcome) + trace)) << Utf8(c.outcome);
        EXPECT_TRUE(HasLine(lines, Utf8(c.finding) + trace)) << Utf8(c.finding);
    }
}

// What a test on Windows plants under %TEMP%, and removes again.
class TempFolder {
public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::wstring(temp) + L"untsal-log-" + std::to_wstring(::GetCurrentProcessId()) + L"\\";
        EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr)) << "error " << ::GetLastError();
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        for (const std::wstring& name : planted_)
            ::DeleteFileW((path_ + name).c_str());
        ::RemoveDirectoryW(path_.c_str());
    }
    std::wstring Plant(const std::wstring& name) {
        planted_.push_back(name);
        return path_ + name;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> planted_;
};

// Gives the file these permissions (SDDL), in place of what it inherited; with an owner in it, that
// owner too, which only an elevated process may give away.
bool SetSecurity(const std::wstring& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    ::GetSecurityDescriptorOwner(descriptor, &owner, &defaulted);
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION |
                                      (owner != nullptr ? OWNER_SECURITY_INFORMATION : 0);
    const DWORD error = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, what, owner,
                                                nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return error == ERROR_SUCCESS;
}

// The file made anew, or emptied, with text in it (as a user who may write it can).
bool Rewrite(const std::wstring& path, const std::string& text) {
    const platform::FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file && ::SetEndOfFile(file.get()) &&
           ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string Contents(const std::wstring& path) {
    const platform::FileHandle file(
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[256] = {};
    DWORD read = 0;
    ::ReadFile(file.get(), buffer, sizeof buffer - 1, &read, nullptr);
    return std::string(buffer, read);
}

// A log that users may write (here inherited from a folder like C:\Temp) would let them rewrite it
// after the run: it is refused and stays as it was, while the same file with only the system's
// accounts let in is taken.
TEST(RemovalLog, AnOldLogThatUsersMayWriteIsRefused) {
    SKIP_WHERE_WINE_LACKS("permissions on files (it stores none)");
    TempFolder temp;
    const std::wstring path = temp.Plant(L"old.log");
    ASSERT_TRUE(Rewrite(path, "someone's lines"));

    // Owned by the account of the test (or by Administrators, elevated), and only the system's accounts
    // and that account let in, the account a run of the program would have: taken.
    const platform::TokenHandle token = platform::OpenOwnToken();
    ASSERT_TRUE(token);
    const std::wstring self = fixture::Widen(platform::SidText(platform::TokenUserSid(token.get())));
    const std::wstring ownersOnly = L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FA;;;" + self + L")";
    ASSERT_TRUE(SetSecurity(path, ownersOnly.c_str()));
    {
        app::TRemovalLog log;
        EXPECT_TRUE(log.Create(path));
    }
    ASSERT_TRUE(SetSecurity(path, (ownersOnly + L"(A;;0x1301bf;;;BU)").c_str()));
    ASSERT_TRUE(Rewrite(path, "someone's lines"));
    app::TRemovalLog log;
    DWORD error = 0;
    EXPECT_FALSE(log.Create(path, &error));
    EXPECT_EQ(error, platform::FILE_REFUSED_OTHERS_MAY_CHANGE);
    EXPECT_FALSE(log.IsOpen());
    EXPECT_EQ(Contents(path), "someone's lines");
}

// A new log lets in SYSTEM and Administrators and nobody else, whatever the folder would pass on.
TEST(RemovalLog, ANewLogLetsInOnlySystemAndAdministrators) {
    SKIP_WHERE_WINE_LACKS("permissions on files (it stores none)");
    TempFolder temp;
    const std::wstring path = temp.Plant(L"new.log");
    {
        app::TRemovalLog log;
        ASSERT_TRUE(log.Create(path));
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                                      nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "entries of the folder above were let in";
    ASSERT_NE(dacl, nullptr);
    std::vector<std::string> trustees;
    for (DWORD index = 0; index < dacl->AceCount; ++index) {
        void* entry = nullptr;
        ASSERT_TRUE(::GetAce(dacl, index, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        LPSTR text = nullptr;
        ASSERT_TRUE(::ConvertSidToStringSidA(const_cast<DWORD*>(&ace->SidStart), &text));
        trustees.push_back(text);
        ::LocalFree(text);
    }
    EXPECT_EQ(trustees, (std::vector<std::string>{"S-1-5-18", "S-1-5-32-544"}));
    // Elevated, the program gives the file to Administrators; a test run without elevation keeps it.
    LPSTR ownerText = nullptr;
    ASSERT_TRUE(::ConvertSidToStringSidA(owner, &ownerText));
    std::printf("the new log's owner: %s\n", ownerText);
    ::LocalFree(ownerText);
    ::LocalFree(descriptor);
}

} // namespace
