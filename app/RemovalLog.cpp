/*
 * Writes a removal's log as UTF-8 text, one line with local date and time for each thing the run
 * reports. Create has to succeed first, because WriteUtf8Line drops its text while the file is not
 * open. The Write methods build a line, turn Korean code page text into UTF-8 and UTF-16 names
 * likewise, and end in WriteUtf8Line, which flattens the text through OneLine. The free functions
 * at the end word holders and refusals, put text on standard error where there is no log to carry
 * it, and read the program's version.
 */
#include "app/RemovalLog.h"

#include "platform/Token.h"
#include "platform/KoreanText.h"

#include <vector>

namespace app {

namespace {

// UTF-8's mark, so that an editor does not take the log for a code page. The array also holds a
// terminating zero, which is why Create writes 3 bytes and not its sizeof.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// wsprintfA keeps the number formatting out of the C++ library, which the shipped file cannot afford.
std::string Number(DWORD value) {
    // The largest DWORD, 4294967295, takes ten characters and the terminator.
    char text[16];
    ::wsprintfA(text, "%lu", static_cast<unsigned long>(value));
    return text;
}

std::string Clock() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[32];
    ::wsprintfA(text, "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute,
                now.wSecond);
    return text;
}

// Names of the machine and the account through the wide functions: they are the system's, not the
// program's, and must read right also when the process did not get code page 949.
std::string ComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Counted in characters with room for the terminator, which MAX_COMPUTERNAME_LENGTH leaves
    // out.
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return "?";
    return platform::Utf8FromWide(name);
}

// Gives "domain\name (SID)", the SID alone when the system has no name for it, and "?" when the
// SID itself cannot be had.
std::string AccountName() {
    const platform::TokenHandle token = platform::OpenOwnToken();
    platform::Sid sid = token ? platform::TokenUserSid(token.get()) : platform::Sid();
    if (sid.empty())
        return "?";
    const std::string sidText = platform::SidText(sid);
    // The first lookup, without buffers, is expected to fail and only fills in the sizes needed. A
    // SID that cannot be resolved leaves them at 0, and the second lookup is then skipped.
    DWORD nameSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, sid.data(), nullptr, &nameSize, nullptr, &domainSize, &use);
    // One element more than asked keeps both buffers non-empty and zero-terminated even for a size
    // of 0.
    std::vector<wchar_t> name(nameSize + 1), domain(domainSize + 1);
    if (nameSize == 0 ||
        !::LookupAccountSidW(nullptr, sid.data(), name.data(), &nameSize, domain.data(), &domainSize, &use))
        return sidText;
    std::wstring account = domain.data();
    if (!account.empty())
        account += L'\\';
    account += name.data();
    return platform::Utf8FromWide(account) + " (" + sidText + ")";
}

std::string FolderOrNone(const std::string& folder) {
    return folder.empty() ? "(none)" : platform::Utf8FromKorean(folder);
}

} // namespace

// On success the file is open and holds the mark alone; on failure it is closed, so later Write
// calls do nothing. error may be null and is set only on failure.
bool TRemovalLog::Create(const std::wstring& path, DWORD* error) {
    DWORD why = file_.Open(path);
    DWORD written = 0;
    // The order matters: SetEndOfFile cuts at the current position, so the pointer goes to the
    // start first, and the mark is written into the emptied file. The chain stops at the first
    // step that fails.
    if (why == 0 && (::SetFilePointer(file_.Get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
                     !::SetEndOfFile(file_.Get()) || !::WriteFile(file_.Get(), kByteOrderMark, 3, &written, nullptr) ||
                     written != 3)) {
        // Read before Close, whose own system calls could replace the last error.
        why = ::GetLastError();
        file_.Close();
    }
    if (why != 0 && error != nullptr)
        *error = why;
    return why == 0;
}

void TRemovalLog::WriteUtf8Line(const std::string& utf8) {
    if (!file_.IsOpen())
        return;
    // OneLine runs on the text before the line end is added, so the only CR LF is the one that
    // ends the entry: a message "a\r\nb" stays one entry, "a<0D><0A>b".
    const std::string line = Clock() + "  " + OneLine(utf8) + "\r\n";
    DWORD written = 0;
    ::WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void TRemovalLog::WriteHeader(HMODULE program) {
    const std::string version = ProgramVersion(program);
    WriteUtf8Line("untsal " + (version.empty() ? std::string("(version unknown)") : version));
    WriteUtf8Line("computer: " + ComputerName());
    WriteUtf8Line("account: " + AccountName());
}

void TRemovalLog::WriteProfile(const std::string& who, const std::string& desktopFolder,
                               const std::string& programsFolder) {
    WriteUtf8Line("profile: " + platform::Utf8FromKorean(who) + "; desktop " + FolderOrNone(desktopFolder) +
                  "; Start menu " + FolderOrNone(programsFolder));
}

// Takes text in the Korean code page. Text that is already UTF-8 must go to WriteRefusal or
// WriteUtf8Line instead, since converting it again would garble everything but ASCII.
void TRemovalLog::WriteNote(const std::string& text) {
    WriteUtf8Line(platform::Utf8FromKorean(text));
}

void TRemovalLog::WriteRefusal(const std::string& utf8) {
    WriteUtf8Line(utf8);
}

void TRemovalLog::WriteStage(const std::string& statusText) {
    WriteUtf8Line("stage: " + platform::Utf8FromKorean(statusText));
}

// wsprintfA has no floating-point format, so seconds and hundredths are separate integers, cut and
// not rounded: 12345 ms gives 12 and 345 / 10 = 34, "12.34 s".
void TRemovalLog::WriteStageTime(const std::string& stage, ULONGLONG milliseconds) {
    char line[256];
    ::wsprintfA(line, "%s: %lu.%02lu s", stage.c_str(), static_cast<unsigned long>(milliseconds / 1000),
                static_cast<unsigned long>(milliseconds % 1000 / 10));
    WriteNote(line);
}

void TRemovalLog::WriteDeadlinePassed(const std::string& stage, const char* wait) {
    char line[512];
    ::wsprintfA(line,
                "the run's time limit (/TIMEOUT) passed: %s, waiting for %s; every later stage and the look at "
                "what remains are skipped",
                stage.c_str(), wait);
    WriteNote(line);
}

// " (error N; reason; holders)": what the look knows of a trace that is there, the reason and who holds
// it where it has them.
std::string ErrorAndReason(const u_Define::TTraceOutcome& outcome) {
    // Error is written even when 0, while an empty reason or holder text drops out with its
    // semicolon: error 32 with holders but no reason gives " (error 32; in use by ...)".
    const std::wstring holders = HoldersText(outcome);
    return " (error " + Number(outcome.Error) +
           (outcome.Reason.empty() ? "" : "; " + platform::Utf8FromKorean(outcome.Reason)) +
           (holders.empty() ? "" : "; " + platform::Utf8FromWide(holders)) + ")";
}

// " (holders)" for a trace queued for the next start that a process holds open; "" when not asked.
std::string Holders(const u_Define::TTraceOutcome& outcome) {
    const std::wstring holders = HoldersText(outcome);
    return holders.empty() ? "" : " (" + platform::Utf8FromWide(holders) + ")";
}

void TRemovalLog::WriteOutcome(const u_Define::TTraceOutcome& outcome) {
    std::string state;
    switch (outcome.State) {
    case u_Define::TTraceState::Gone:
        state = "gone";
        break;
    case u_Define::TTraceState::QueuedForRestart:
        state = "queued for deletion at restart" + Holders(outcome);
        break;
    case u_Define::TTraceState::Remains:
        state = "remains" + ErrorAndReason(outcome);
        break;
    }
    WriteUtf8Line(state + ": " + platform::Utf8FromKorean(outcome.Trace));
}

// The same three states as WriteOutcome, worded for a report, where no stage ran: Gone means the
// trace was not found, not that this run removed it.
void TRemovalLog::WriteFinding(const u_Define::TTraceOutcome& outcome) {
    std::string state;
    switch (outcome.State) {
    case u_Define::TTraceState::Gone:
        state = "absent";
        break;
    case u_Define::TTraceState::QueuedForRestart:
        state = "present, queued for deletion at restart" + Holders(outcome);
        break;
    // Error 0 without a reason is a trace plainly there, written as a bare "present"; its holders
    // are then left out too, as ErrorAndReason is what adds them.
    case u_Define::TTraceState::Remains:
        // With what the look knows of it: a place it could not read may hold the trace, so it counts.
        state = "present" + (outcome.Error == 0 && outcome.Reason.empty() ? "" : ErrorAndReason(outcome));
        break;
    }
    WriteUtf8Line(state + ": " + platform::Utf8FromKorean(outcome.Trace));
}

void TRemovalLog::WriteUnregistration(const platform::ProgramRun& run) {
    std::string how;
    // Error goes with the two ends where a system call failed, ExitCode only with a program that
    // ended by itself.
    switch (run.End) {
    case platform::ProgramEnd::NotStarted:
        how = "could not be started (error " + Number(run.Error) + ")";
        break;
    case platform::ProgramEnd::Ended:
        how = "ended with exit code " + Number(run.ExitCode);
        break;
    case platform::ProgramEnd::Stopped:
        how = "still running at its time limit: ended";
        break;
    case platform::ProgramEnd::LeftRunning:
        how = "still running at its time limit, and could not be ended (error " + Number(run.Error) + ")";
        break;
    }
    WriteUtf8Line("regsvr32 /u: " + how);
}

void TRemovalLog::WriteStopped(const std::string& message) {
    WriteUtf8Line("stopped by an error: " + platform::Utf8FromKorean(message));
}

void TRemovalLog::WriteExitCode(DWORD code) {
    WriteUtf8Line("exit code: " + Number(code));
}

// Escapes whatever could break or disguise a line and copies all other bytes. The output holds
// none of the escaped characters, so a second pass, as LogRefusal's text gets in
// ShowOnStandardError, changes nothing.
std::string OneLine(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative, pass the < 0x20 test and
        // index hex outside its table.
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // Past the end the following bytes read as 0, which matches no sequence below, so a
        // cut-off character is copied as it stands.
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        const auto third = i + 2 < utf8.size() ? static_cast<unsigned char>(utf8[i + 2]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            line += '<';
            line += hex[byte >> 4];
            line += hex[byte & 0xF];
            line += '>';
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080 to U+009F, NEL among them
            // For these characters the second byte equals the code point's low byte: C2 85 becomes
            // "<U+0085>".
            line += "<U+00";
            line += hex[next >> 4];
            line += hex[next & 0xF];
            line += '>';
            i += 1;
        } else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) { // U+2028, U+2029
            line += third == 0xA8 ? "<U+2028>" : "<U+2029>";
            // Skips the two continuation bytes; the loop's own step passes the first.
            i += 2;
        } else {
            line += static_cast<char>(byte);
        }
    }
    return line;
}

// Tells three cases apart: no Holders value means nobody asked and gives "", an empty list means
// the question found no one, and otherwise each holder is named.
std::wstring HoldersText(const u_Define::TTraceOutcome& outcome) {
    if (!outcome.Holders)
        return {};
    if (outcome.Holders->empty())
        return L"holder unknown";
    std::wstring text = L"in use by ";
    for (const platform::FileHolder& holder : *outcome.Holders) {
        wchar_t numbers[64];
        ::wsprintfW(numbers, L" (PID %lu, session %lu)", static_cast<unsigned long>(holder.processId),
                    static_cast<unsigned long>(holder.session));
        // Compares addresses, not contents, so two equal holders still get their comma.
        if (&holder != &outcome.Holders->front())
            text += L", ";
        // A service goes by its own name, as its executable may host several.
        text += (holder.service.empty() ? holder.executable : L"service " + holder.service) + numbers;
    }
    return text;
}

std::string LogRefusal(const std::wstring& path, DWORD error) {
    std::string why;
    if (const char* refusal = platform::FileRefusalText(error)) {
        why = refusal;
    } else {
        // FormatMessageW allocates the buffer and stores its address here, hence the cast. It
        // stays null when the system has no text for the error, which leaves the number alone, and
        // LocalFree accepts null.
        wchar_t* text = nullptr;
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        why = text != nullptr ? platform::Utf8FromWide(text) : std::string();
        ::LocalFree(text);
        // System messages end in a full stop and a line break. Without them "Access is
        // denied.\r\n" reads "error 5: Access is denied" and the sentence can go on.
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' ' || why.back() == '.'))
            why.pop_back();
        why = "error " + Number(error) + (why.empty() ? "" : ": " + why);
    }
    return OneLine("the log " + platform::Utf8FromWide(path) + " cannot be used: " + why + "; nothing was removed");
}

void ShowLogRefusal(const std::wstring& path, DWORD error) {
    ShowOnStandardError(LogRefusal(path, error));
}

void ShowOnStandardError(const std::string& utf8) {
    const std::string text = "untsal: " + OneLine(utf8) + "\r\n";
    const HANDLE errors = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    // A windowed program started without redirection may have no standard error; the text is then
    // dropped.
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE)
        ::WriteFile(errors, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string ProgramVersion(HMODULE module) {
    // A step that fails leaves data null and gives "", which WriteHeader shows as "(version
    // unknown)". The resource's memory belongs to the module, so nothing is freed.
    const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    const HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const auto* data = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (data == nullptr)
        return {};
    // The fixed part follows the block's header and key at the next 32-bit boundary: found by its
    // signature, which spares the version library (and its DLL) for one number.
    const DWORD size = ::SizeofResource(module, found);
    // The bound keeps the whole structure inside the resource: with its 52 bytes and a size of 60,
    // offsets 0, 4 and 8 are tried.
    for (DWORD offset = 0; offset + sizeof(VS_FIXEDFILEINFO) <= size; offset += 4) {
        VS_FIXEDFILEINFO info;
        ::CopyMemory(&info, data + offset, sizeof info);
        if (info.dwSignature != 0xFEEF04BD)
            continue;
        return Number(HIWORD(info.dwFileVersionMS)) + "." + Number(LOWORD(info.dwFileVersionMS)) + "." +
               Number(HIWORD(info.dwFileVersionLS)) + "." + Number(LOWORD(info.dwFileVersionLS));
    }
    return {};
}

} // namespace app
