#include "ops/u_Define.h"

#include "platform/FileSystem.h"
#include "platform/ItemIdList.h"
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

// The shell's own text of a shell folder, UTF-16. Without a token the process user's folder, which
// the shell finds only where it exists; with one, the token's user's as the shell keeps it in that
// user's hive, unverified, and L"" when it cannot be looked up: never the process user's folder in its
// place.
std::wstring ShellFolderText(std::uint32_t csidl, HANDLE token) {
    if (token != nullptr)
        return platform::UserShellFolder(static_cast<int>(csidl), token);
    platform::ItemIdList items;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, static_cast<int>(csidl), items.put())) || !items)
        return {};
    wchar_t buffer[MAX_PATH + 1] = {};
    if (!::SHGetPathFromIDListW(items.get(), buffer))
        return {};
    return buffer;
}

// Read through the wide functions: the ANSI ones put '?' or a look-alike ("A" for "À") in place of a
// character that code page 949 lacks, and a look-alike path may name somebody else's folder. Such a
// folder does not resolve.
std::string ShellFolder(std::uint32_t csidl) {
    return platform::KoreanFromWide(ShellFolderText(csidl, nullptr));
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

// Another user's folder is only named here: asked of the file system as this program (an administrator,
// SYSTEM for the user at the console), a share there would be reached with this program's account.
// The process's own user's folder is looked at as that user, who named it.
std::wstring GetShellFolderPath(std::uint32_t csidl, HANDLE token) {
    std::wstring text = ShellFolderText(csidl, token);
    if (text.empty())
        return {};
    if (token == nullptr) {
        const DWORD attributes = ::GetFileAttributesW(text.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            return {};
    }
    if (text.back() != L'\\')
        text += L'\\';
    return text;
}

} // namespace u_Define
