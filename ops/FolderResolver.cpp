#include "ops/u_Define.h"

#include "platform/FileSystem.h"
#include "platform/Handles.h"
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

std::string WindowsDirectory() {
    return QueryText([](char* buffer, UINT size) { return ::GetWindowsDirectoryA(buffer, size); });
}

std::string SystemDirectory() {
    return QueryText([](char* buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); });
}

std::string TempDirectory() {
    return QueryText([](char* buffer, UINT size) { return static_cast<UINT>(::GetTempPathA(size, buffer)); });
}

// Without a token exactly as ever. With one, the folder is looked up for the token's user, as the
// shell keeps it in that user's hive; when it cannot be, the result is "" and not the process user's
// folder.
std::string ShellFolder(std::uint32_t csidl, HANDLE token) {
    if (token != nullptr)
        return platform::UserShellFolder(static_cast<int>(csidl), token);
    platform::ItemIdList items;
    if (FAILED(::SHGetSpecialFolderLocation(nullptr, static_cast<int>(csidl), items.put())) || !items)
        return {};
    char buffer[MAX_PATH + 1] = {};
    if (!::SHGetPathFromIDListA(items.get(), buffer))
        return {};
    return buffer;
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

std::string GetFolderPath(std::uint32_t code, HANDLE token) {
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
        text = ShellFolder(CSIDL_APPDATA, token);
        AppendSuffix(text, kQuickLaunchSuffix);
        break;
    case FOLDER_PROGRAMFILES:
        // Always "\Program Files" on the Windows drive; the system is not asked where its own lies.
        text = WindowsDirectory();
        CutToDrive(text);
        text += kProgramFilesSuffix;
        break;
    default: // 244 to 252 and everything outside 240..255
        text = ShellFolder(code, token);
        break;
    }
    if (!platform::FolderExists(text))
        return {};
    return platform::AddTrailingBackslash(text);
}

} // namespace u_Define
