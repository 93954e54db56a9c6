#include "platform/UserPath.h"

#include "platform/PathText.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace platform {

namespace {

constexpr wchar_t kUserProfileVariable[] = L"%USERPROFILE%";
constexpr std::size_t kUserProfileVariableLength = std::size(kUserProfileVariable) - 1;

wchar_t UpperAscii(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool IsAsciiLetter(wchar_t c) {
    return UpperAscii(c) >= L'A' && UpperAscii(c) <= L'Z';
}

// The names Win32 takes for a device in any folder, also with an extension or spaces after them
// ("NUL.txt", "COM1 "): a path through one reaches the device, not a file.
bool IsDeviceName(const std::wstring& name) {
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = UpperAscii(c);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (base == device)
            return true;
    // COM0 to COM9 and LPT0 to LPT9, and with the superscript digits 1 to 3, which Windows takes too.
    return base.size() == 4 && (base.rfind(L"COM", 0) == 0 || base.rfind(L"LPT", 0) == 0) &&
           ((base[3] >= L'0' && base[3] <= L'9') || base[3] == L'\x00B9' || base[3] == L'\x00B2' ||
            base[3] == L'\x00B3');
}

// What Win32 reads in a path besides names and backslashes: a variable, the other separator, a
// pattern, a quote, a control character.
bool HasForeignCharacter(const std::wstring& path) {
    for (const wchar_t c : path)
        if (c < 0x20 || c == L'%' || c == L'/' || c == L'*' || c == L'?' || c == L'"' || c == L'<' || c == L'>' ||
            c == L'|')
            return true;
    return false;
}

// The path of a local drive or of a share made whole, or false when it is neither. Win32 would trim a
// name's trailing dots and spaces, or read a device in a name: such a path is none of the two.
bool MakeWhole(const std::wstring& path, std::wstring& whole, std::wstring& root, bool& local) {
    if (HasForeignCharacter(path))
        return false;
    std::size_t at = 0;
    if (path.size() >= 3 && IsAsciiLetter(path[0]) && path[1] == L':' && path[2] == L'\\') {
        root = path.substr(0, 3);
        at = 3;
        local = true;
    } else if (path.rfind(L"\\\\", 0) == 0) {
        // \\host\share: "\\?\" and "\\.\" name no host, they bypass or reach the system's own names.
        const std::size_t hostEnd = path.find(L'\\', 2);
        if (hostEnd == std::wstring::npos)
            return false;
        const std::wstring host = path.substr(2, hostEnd - 2);
        std::size_t shareEnd = path.find(L'\\', hostEnd + 1);
        if (shareEnd == std::wstring::npos)
            shareEnd = path.size();
        const std::wstring share = path.substr(hostEnd + 1, shareEnd - hostEnd - 1);
        for (const std::wstring& name : {host, share})
            if (name.empty() || name == L"." || name == L".." || name == L"?")
                return false;
        root = path.substr(0, shareEnd) + L'\\';
        at = shareEnd;
        local = false;
    } else {
        return false; // relative, drive-relative ("C:folder"), or rooted on no drive ("\folder")
    }
    // A colon anywhere else names a stream, or a drive where none can be.
    if (path.find(L':', local ? 2 : 0) != std::wstring::npos)
        return false;
    std::vector<std::wstring> names;
    while (at < path.size()) {
        const std::size_t end = std::min(path.find(L'\\', at), path.size());
        const std::wstring name = path.substr(at, end - at);
        at = end + 1;
        if (name.empty() || name == L".")
            continue;
        if (name == L"..") {
            if (names.empty())
                return false; // above its root
            names.pop_back();
            continue;
        }
        if (name.back() == L'.' || name.back() == L' ' || IsDeviceName(name))
            return false;
        names.push_back(name);
    }
    whole = root;
    for (std::size_t i = 0; i < names.size(); ++i)
        whole += (i == 0 ? L"" : L"\\") + names[i];
    whole = WithoutTrailingBackslashes(whole);
    return true;
}

} // namespace

std::wstring WithProfileFolder(const std::wstring& text, const std::wstring& profileFolder) {
    std::wstring replaced;
    for (std::size_t i = 0; i < text.size();) {
        bool variable = text.size() - i >= kUserProfileVariableLength;
        for (std::size_t k = 0; variable && k < kUserProfileVariableLength; ++k)
            variable = UpperAscii(text[i + k]) == kUserProfileVariable[k];
        if (variable) {
            replaced += profileFolder;
            i += kUserProfileVariableLength;
        } else {
            replaced += text[i++];
        }
    }
    return replaced;
}

UserPath JudgeUserPath(const std::wstring& text, const std::wstring& profileFolder) {
    UserPath judged;
    std::wstring whole, root;
    bool local = false;
    if (!MakeWhole(WithProfileFolder(text, profileFolder), whole, root, local))
        return judged;
    judged.whole = whole;
    std::wstring profile, profileRoot;
    bool profileLocal = false;
    if (local && MakeWhole(profileFolder, profile, profileRoot, profileLocal) && profileLocal &&
        PathIsIn(whole, profile)) {
        judged.place = UserPathPlace::Inside;
        return judged;
    }
    judged.place = UserPathPlace::Outside;
    judged.root = root;
    return judged;
}

} // namespace platform
