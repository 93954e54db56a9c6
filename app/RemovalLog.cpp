#include "app/RemovalLog.h"

#include "platform/Accounts.h"
#include "platform/AdministratorsOnly.h"
#include "platform/BindByName.h"
#include "platform/FileWalk.h"
#include "platform/KoreanText.h"
#include "platform/PathCompare.h"

#include <vector>

namespace app {

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// wsprintfA keeps the number formatting out of the C++ library, which the shipped file cannot afford.
std::string Number(DWORD value) {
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
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &size))
        return "?";
    return platform::Utf8FromWide(name);
}

std::string AccountName() {
    const platform::TokenHandle token = platform::OpenOwnToken();
    platform::Sid sid = token ? platform::TokenUserSid(token.get()) : platform::Sid();
    if (sid.empty())
        return "?";
    const std::string sidText = platform::SidText(sid);
    DWORD nameSize = 0, domainSize = 0;
    SID_NAME_USE use;
    ::LookupAccountSidW(nullptr, sid.data(), nullptr, &nameSize, nullptr, &domainSize, &use);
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

// What the log is opened with: to write it, to read its owner and its attributes, and to delete it
// again when it was made through a link.
constexpr DWORD kLogAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE;

platform::FileHandle OpenWithoutFollowing(const std::wstring& path, bool& made, DWORD& error) {
    // Written only by us while the run lasts; administrators may read it as it grows.
    platform::AdministratorsOnly security(FILE_ALL_ACCESS, true);
    platform::FileHandle file(::CreateFileW(path.c_str(), kLogAccess, FILE_SHARE_READ, security.Attributes(),
                                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    if (!file && ::GetLastError() == ERROR_INVALID_OWNER) {
        // A share whose server does not take the Administrators group as an owner from this account:
        // the file gets the server's choice of owner, and still only SYSTEM and Administrators in.
        platform::AdministratorsOnly withoutOwner(FILE_ALL_ACCESS, false);
        file.reset(::CreateFileW(path.c_str(), kLogAccess, FILE_SHARE_READ, withoutOwner.Attributes(), OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    error = ::GetLastError();
    made = file && error != ERROR_ALREADY_EXISTS;
    if (file)
        error = 0;
    return file;
}

// Kernel32 of Windows Vista on: bound by name, like every function the program needs from there.
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

template <typename Function>
Function FromKernel(const char* name) {
    Function function = nullptr;
    platform::BindByName(::GetModuleHandleW(L"kernel32.dll"), name, function);
    return function;
}

// The path the system reaches the open file by, every link on the way resolved, in the form the
// caller gave ("C:\..." or "\\server\share\..."); "" when it cannot be had.
std::wstring FinalPath(HANDLE file) {
    static const FinalPathFunction finalPath = FromKernel<FinalPathFunction>("GetFinalPathNameByHandleW");
    if (finalPath == nullptr)
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = finalPath(file, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            if (path.rfind(LR"(\\?\UNC\)", 0) == 0)
                return L"\\" + path.substr(7);
            if (path.rfind(LR"(\\?\)", 0) == 0)
                return path.substr(4);
            return path;
        }
        path.assign(length, L'\0');
    }
    return {};
}

// The path as given, made whole (GetFullPathNameW) and in long names (GetLongPathNameW), as the
// system gives it back; "" when it cannot be had.
std::wstring FullLongPath(const std::wstring& path) {
    const std::wstring full = platform::FullPath(path);
    if (full.empty())
        return {};
    const DWORD longSize = ::GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longSize == 0)
        return {};
    std::wstring longPath(longSize, L'\0');
    const DWORD longLength = ::GetLongPathNameW(full.c_str(), longPath.data(), longSize);
    if (longLength == 0 || longLength >= longSize)
        return {};
    longPath.resize(longLength);
    return longPath;
}

bool HasTrustedOwner(HANDLE file) {
    DWORD size = 0;
    ::GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, nullptr, 0, &size);
    if (size == 0)
        return false;
    std::vector<BYTE> descriptor(size);
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetKernelObjectSecurity(file, OWNER_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
        !::GetSecurityDescriptorOwner(descriptor.data(), &owner, &defaulted))
        return false;
    const platform::TokenHandle token = platform::OpenOwnToken();
    platform::Sid self = token ? platform::TokenUserSid(token.get()) : platform::Sid();
    return IsTrustedLogOwner(owner, self.empty() ? nullptr : self.data());
}

// 0 when the open file may be the log at path; otherwise why not.
DWORD WhyRefused(HANDLE file, const std::wstring& path, bool made) {
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file, &info))
        return ::GetLastError();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return ERROR_CANT_RESOLVE_FILENAME;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ERROR_DIRECTORY;
    if (info.nNumberOfLinks > 1)
        return ERROR_TOO_MANY_LINKS;
    if (!made && !HasTrustedOwner(file))
        return ERROR_INVALID_OWNER;
    // A link to a folder on the way, or a file link the open could not help following (Wine follows
    // every link): the system's own path for the file tells.
    const std::wstring finalPath = FinalPath(file);
    if (finalPath.empty() || !platform::SamePath(finalPath, FullLongPath(path)))
        return ERROR_CANT_RESOLVE_FILENAME;
    return 0;
}

void DeleteByHandle(HANDLE file) {
    static const SetInformationFunction setInformation =
        FromKernel<SetInformationFunction>("SetFileInformationByHandle");
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    if (setInformation != nullptr)
        setInformation(file, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

bool TRemovalLog::Create(const std::wstring& path, DWORD* error) {
    bool made = false;
    DWORD why = 0;
    platform::FileHandle file = OpenWithoutFollowing(path, made, why);
    if (file) {
        why = WhyRefused(file.get(), path, made);
        // What a file with that name holds is not ours to change: the refused file stays as it was.
        // One we made (through a link on the way) goes again, by its handle, where it was made.
        if (why != 0 && made)
            DeleteByHandle(file.get());
    }
    DWORD written = 0;
    if (why == 0 &&
        (::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
         !::SetEndOfFile(file.get()) || !::WriteFile(file.get(), kByteOrderMark, 3, &written, nullptr) || written != 3))
        why = ::GetLastError();
    if (why != 0) {
        if (error != nullptr)
            *error = why;
        return false;
    }
    file_ = std::move(file);
    return true;
}

void TRemovalLog::WriteUtf8Line(const std::string& utf8) {
    if (!file_)
        return;
    const std::string line = Clock() + "  " + OneLine(utf8) + "\r\n";
    DWORD written = 0;
    ::WriteFile(file_.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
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

void TRemovalLog::WriteNote(const std::string& text) {
    WriteUtf8Line(platform::Utf8FromKorean(text));
}

void TRemovalLog::WriteStage(const std::string& statusText) {
    WriteUtf8Line("stage: " + platform::Utf8FromKorean(statusText));
}

// " (error N; reason)": what the look knows of a trace that is there, the reason where it has one.
std::string ErrorAndReason(const u_Define::TTraceOutcome& outcome) {
    return " (error " + Number(outcome.Error) +
           (outcome.Reason.empty() ? "" : "; " + platform::Utf8FromKorean(outcome.Reason)) + ")";
}

void TRemovalLog::WriteOutcome(const u_Define::TTraceOutcome& outcome) {
    std::string state;
    switch (outcome.State) {
    case u_Define::TTraceState::Gone:
        state = "gone";
        break;
    case u_Define::TTraceState::QueuedForRestart:
        state = "queued for deletion at restart";
        break;
    case u_Define::TTraceState::Remains:
        state = "remains" + ErrorAndReason(outcome);
        break;
    }
    WriteUtf8Line(state + ": " + platform::Utf8FromKorean(outcome.Trace));
}

void TRemovalLog::WriteFinding(const u_Define::TTraceOutcome& outcome) {
    std::string state;
    switch (outcome.State) {
    case u_Define::TTraceState::Gone:
        state = "absent";
        break;
    case u_Define::TTraceState::QueuedForRestart:
        state = "present, queued for deletion at restart";
        break;
    case u_Define::TTraceState::Remains:
        // With what the look knows of it: a place it could not read may hold the trace, so it counts.
        state = "present" + (outcome.Error == 0 && outcome.Reason.empty() ? "" : ErrorAndReason(outcome));
        break;
    }
    WriteUtf8Line(state + ": " + platform::Utf8FromKorean(outcome.Trace));
}

void TRemovalLog::WriteUnregistration(const platform::ProgramRun& run) {
    std::string how;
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

std::string OneLine(const std::string& utf8) {
    static const char hex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0;
        const auto third = i + 2 < utf8.size() ? static_cast<unsigned char>(utf8[i + 2]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            line += '<';
            line += hex[byte >> 4];
            line += hex[byte & 0xF];
            line += '>';
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) { // U+0080 to U+009F, NEL among them
            line += "<U+00";
            line += hex[next >> 4];
            line += hex[next & 0xF];
            line += '>';
            i += 1;
        } else if (byte == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) { // U+2028, U+2029
            line += third == 0xA8 ? "<U+2028>" : "<U+2029>";
            i += 2;
        } else {
            line += static_cast<char>(byte);
        }
    }
    return line;
}

bool IsTrustedLogOwner(PSID owner, PSID self) {
    if (owner == nullptr || !::IsValidSid(owner))
        return false;
    return ::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
           (self != nullptr && ::IsValidSid(self) && ::EqualSid(owner, self));
}

std::string ProgramVersion(HMODULE module) {
    const HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(VS_VERSION_INFO), MAKEINTRESOURCEA(16));
    const HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const auto* data = static_cast<const BYTE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (data == nullptr)
        return {};
    // The fixed part follows the block's header and key at the next 32-bit boundary: found by its
    // signature, which spares the version library (and its DLL) for one number.
    const DWORD size = ::SizeofResource(module, found);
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
