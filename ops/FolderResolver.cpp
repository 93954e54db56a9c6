#include "ops/Places.h"

#include "ops/Profiles.h"
#include "platform/Token.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/KoreanText.h"
#include "platform/UserShellFolder.h"

#include <shlobj.h>

namespace u_Define {

namespace {

constexpr const char* kDownloadedProgramsSuffix = "\\Downloaded Program Files";
constexpr const char* kQuickLaunchSuffix = "\\Microsoft\\Internet Explorer\\Quick Launch";
constexpr const char* kProgramFilesSuffix = "\\Program Files";

// Fills a string from a "copy into buffer, or tell the size needed" Windows query. A failed call
// gives "". The text can be longer than MAX_PATH, and the suffixes below are appended to a string
// that grows, so no length of a folder can overflow anything.
template <typename Query>
std::string QueryText(Query query) {
    std::string text(MAX_PATH + 1, '\0');
    UINT length = query(text.data(), static_cast<UINT>(text.size()));
    if (length >= text.size()) {
        text.assign(length + 1, '\0');
        length = query(text.data(), static_cast<UINT>(text.size()));
        if (length >= text.size())
            length = 0;
    }
    text.resize(length);
    return text;
}

// The system's own Windows folder, never the per-user one a Remote Desktop host may give a program in
// GetWindowsDirectory's answer; "" when it cannot be had or has no place in code page 949.
std::string WindowsDirectory() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::string() : platform::KoreanFromWide(std::wstring(folder, length));
}

std::string SystemDirectory() {
    return QueryText([](char* buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); });
}

std::string TempDirectory() {
    return QueryText([](char* buffer, UINT size) { return static_cast<UINT>(::GetTempPathA(size, buffer)); });
}

// The shell's own text of one of the process user's shell folders, UTF-16: SHGetFolderPathW, never an
// item list. SHGetSpecialFolderLocation and SHGetPathFromIDList go through the shell's desktop folder,
// which looks at the user's desktop folder, wherever HKEY_CURRENT_USER names it (measured under Wine:
// a share named there was asked for its attributes while Program Files (x86) was resolved).
std::wstring ShellFolderText(std::uint32_t csidl) {
    return platform::UserShellFolder(static_cast<int>(csidl), nullptr);
}

// Read through the wide functions: the ANSI ones put '?' or a look-alike ("A" for "À") in place of a
// character that code page 949 lacks, and a look-alike path may name somebody else's folder. Such a
// folder does not resolve.
std::string ShellFolder(std::uint32_t csidl) {
    return platform::KoreanFromWide(ShellFolderText(csidl));
}

// The cut and the suffixes apply only to a text of more than two bytes, such as more than "C:".
void CutToDrive(std::string& text) {
    if (text.size() > 2)
        text.resize(2);
}

void AppendSuffix(std::string& text, const char* suffix) {
    if (text.size() > 2)
        text += suffix;
}

} // namespace

std::string GetFolderPath(std::uint32_t code) {
    std::string text;
    switch (code) {
    case FOLDER_WINDOWS:
        text = WindowsDirectory();
        break;
    case FOLDER_WINDOWSDRIVE:
        text = WindowsDirectory();
        CutToDrive(text);
        break;
    case FOLDER_SYSTEM:
        text = SystemDirectory();
        break;
    case FOLDER_TEMP:
        text = TempDirectory();
        break;
    case FOLDER_DOWNLOADEDPROGRAMS:
        text = WindowsDirectory();
        AppendSuffix(text, kDownloadedProgramsSuffix);
        break;
    case FOLDER_QUICKLAUNCH:
        text = ShellFolder(CSIDL_APPDATA);
        AppendSuffix(text, kQuickLaunchSuffix);
        break;
    case FOLDER_PROGRAMFILES:
        // Always "\Program Files" on the Windows drive; the system is not asked where its own lies.
        text = WindowsDirectory();
        CutToDrive(text);
        text += kProgramFilesSuffix;
        break;
    default: // 244 to 252 and everything outside 240..255
        text = ShellFolder(code);
        break;
    }
    if (!platform::FolderExists(text))
        return {};
    return platform::AddTrailingBackslash(text);
}

// A user's folder is only named here, whoever's it is: asked of the file system as this program (an
// administrator, SYSTEM for the user at the console), a share there would be reached with this
// program's account. Another user's is the shell's answer for their token (platform::UserShellFolder,
// CSIDL_FLAG_DONT_VERIFY); the process user's own desktop and Start-menu folders are read from
// HKEY_CURRENT_USER as the run over every profile reads a hive, since the shell may look at the folder
// all the same (Wine's does, with CSIDL_FLAG_DONT_VERIFY too).
std::wstring GetShellFolderPath(std::uint32_t csidl, HANDLE token) {
    if (token == nullptr && (csidl == CSIDL_DESKTOPDIRECTORY || csidl == CSIDL_PROGRAMS)) {
        const platform::TokenHandle own = platform::OpenOwnToken();
        return own ? ShellFolderInHive(HKEY_CURRENT_USER, csidl,
                                       ProfileFolderOf(platform::SidText(platform::TokenUserSid(own.get()))))
                   : std::wstring();
    }
    std::wstring text = platform::UserShellFolder(static_cast<int>(csidl), token);
    if (text.empty())
        return {};
    if (text.back() != L'\\')
        text += L'\\';
    return text;
}

} // namespace u_Define
