#include "tests/support/Files.h"

#include "platform/KoreanText.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fixture {

namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('\\', path.size() >= 2 ? path.size() - 2 : 0);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Beyond MAX_PATH only the wide \\?\ form can create a folder.
bool CreateFolder(const std::string& folder) {
    if (folder.size() < MAX_PATH - 12)
        return ::CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    return ::CreateDirectoryW((L"\\\\?\\" + Widen(folder)).c_str(), nullptr) != FALSE;
}

} // namespace

std::wstring Widen(const std::string& text) {
    std::wstring wide(text.size(), L'\0');
    const int length = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                             static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    return wide;
}

bool IsFolderW(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesW((L"\\\\?\\" + Widen(path)).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ScratchFolder() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string folder = "C:\\untsal-test\\";
    if (info != nullptr)
        folder += std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : folder)
        if (c == '/')
            c = '_';
    folder += '\\';
    MakeFolder(folder);
    return folder;
}

void MakeFolder(const std::string& path) {
    std::string folder = path;
    while (!folder.empty() && folder.back() == '\\')
        folder.pop_back();
    if (folder.empty() || IsFolder(folder))
        return;
    const std::string parent = ParentOf(folder);
    if (!parent.empty() && parent.back() != ':')
        MakeFolder(parent);
    ASSERT_TRUE(CreateFolder(folder) || IsFolder(folder))
        << "cannot create folder " << folder << " error " << ::GetLastError();
}

void MakeFile(const std::string& path, const std::string& content, DWORD attributes) {
    MakeFolder(ParentOf(path));
    platform::FileHandle file(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file) << "cannot create file " << path << " error " << ::GetLastError();
    DWORD written = 0;
    ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    file.reset();
    if (attributes != 0)
        SetAttributes(path, attributes);
}

void SetAttributes(const std::string& path, DWORD attributes) {
    ASSERT_TRUE(::SetFileAttributesA(path.c_str(), attributes)) << "cannot set attributes of " << path;
}

DWORD Attributes(const std::string& path) {
    return ::GetFileAttributesA(path.c_str());
}

bool Exists(const std::string& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::string> ListFolder(const std::string& folder) {
    std::string pattern = folder;
    if (pattern.empty() || pattern.back() != '\\')
        pattern += '\\';
    pattern += '*';
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    platform::FindHandle search(::FindFirstFileA(pattern.c_str(), &data));
    if (!search)
        return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.push_back(name);
    } while (::FindNextFileA(search.get(), &data));
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadText(const std::string& path) {
    platform::FileHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return {};
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0)
        text.append(buffer, read);
    return text;
}

void CopyFileTo(const std::string& source, const std::string& target) {
    MakeFolder(ParentOf(target));
    ASSERT_TRUE(::CopyFileA(source.c_str(), target.c_str(), FALSE))
        << "cannot copy " << source << " to " << target << " error " << ::GetLastError();
}

void MakeLink(const std::string& link, const std::string& target) {
    const std::string folder = ParentOf(link);
    const std::string name = link.substr(folder.size() + 1);
    MakeFolder(folder);
    std::wstring commandLine = L"ln -s \"" + Widen(target) + L"\" \"" + Widen(name) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    ASSERT_TRUE(::CreateProcessW(L"\\\\?\\unix\\bin\\ln", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 Widen(folder).c_str(), &startup, &started))
        << "cannot start ln, error " << ::GetLastError();
    // Wine gives no handle to wait on for a Unix program: the link is waited for instead.
    const platform::ProcessHandle process(started.hProcess);
    const platform::ThreadHandle thread(started.hThread);
    for (int tries = 0; tries < 200 && Attributes(link) == INVALID_FILE_ATTRIBUTES; ++tries)
        ::Sleep(50);
    ASSERT_NE(Attributes(link), INVALID_FILE_ATTRIBUTES) << "ln made no link " << link << " to " << target;
}

platform::FileHandle HoldOpen(const std::string& path) {
    platform::FileHandle file(
        ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << "cannot open " << path;
    return file;
}

namespace {

void ListTree(const std::wstring& folder, const std::wstring& skip, std::vector<std::string>& lines) {
    WIN32_FIND_DATAW found = {};
    const HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + name;
        const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (isFolder && !skip.empty() && ::lstrcmpiW((path + L"\\").c_str(), skip.c_str()) == 0)
            continue;
        char facts[64];
        ::wsprintfA(facts, " | %08lx | %lu:%lu", static_cast<unsigned long>(found.dwFileAttributes),
                    static_cast<unsigned long>(found.nFileSizeHigh), static_cast<unsigned long>(found.nFileSizeLow));
        lines.push_back(platform::Utf8FromWide(path) + facts);
        if (isFolder && (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
            ListTree(path + L"\\", skip, lines);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

} // namespace

std::string TreeListing(const std::string& folder, const std::string& skip) {
    std::vector<std::string> lines;
    ListTree(Widen(folder), Widen(skip), lines);
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace fixture
