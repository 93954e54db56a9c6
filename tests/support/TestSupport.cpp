#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace fixture {

namespace {

std::string ParentOf(const std::string& path) {
    const auto slash = path.find_last_of('\\', path.size() >= 2 ? path.size() - 2 : 0);
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

platform::RegistryKey OpenKey(HKEY root, const std::string& key, REGSAM access = KEY_READ) {
    platform::RegistryKey handle;
    ::RegOpenKeyExA(root, key.c_str(), 0, access, handle.put());
    return handle;
}

platform::RegistryKey CreateKey(HKEY root, const std::string& key) {
    platform::RegistryKey handle;
    const LONG rc = ::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, handle.put(), nullptr);
    EXPECT_EQ(rc, ERROR_SUCCESS) << "cannot create key " << key;
    return handle;
}

// Beyond MAX_PATH only the wide \\?\ form can create a folder.
bool CreateFolder(const std::string& folder) {
    if (folder.size() < MAX_PATH - 12)
        return ::CreateDirectoryA(folder.c_str(), nullptr) != FALSE;
    return ::CreateDirectoryW((L"\\\\?\\" + Widen(folder)).c_str(), nullptr) != FALSE;
}

// Programs a test started inherit its output; while one runs, the harness waits for the output to
// end and the test's own report is lost.
void EndChildProcesses() {
    const platform::SnapshotHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (bool found = snapshot && ::Process32First(snapshot.get(), &entry); found;
         found = ::Process32Next(snapshot.get(), &entry)) {
        if (entry.th32ParentProcessID != ::GetCurrentProcessId())
            continue;
        const platform::ProcessHandle child(::OpenProcess(PROCESS_TERMINATE, FALSE, entry.th32ProcessID));
        if (child)
            ::TerminateProcess(child.get(), 1);
    }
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

DWORD Attributes(const std::string& path) { return ::GetFileAttributesA(path.c_str()); }

bool Exists(const std::string& path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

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

platform::FileHandle HoldOpen(const std::string& path) {
    platform::FileHandle file(
        ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(file) << "cannot open " << path;
    return file;
}

std::string ProgramFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder = path;
    return folder.substr(0, folder.find_last_of('\\') + 1);
}

std::string BuiltProgram(const std::string& exeName) { return ProgramFolder() + exeName; }

bool ChildProcess::Running() const { return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT; }

bool ChildProcess::WaitForExit(std::chrono::milliseconds timeout) const {
    return process_ && ::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

DWORD ChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_)
        ::GetExitCodeProcess(process_.get(), &code);
    return code;
}

bool ChildProcess::WaitUntilIdle(std::chrono::milliseconds timeout) const {
    return process_ && ::WaitForInputIdle(process_.get(), static_cast<DWORD>(timeout.count())) == 0;
}

void ChildProcess::Terminate() {
    if (Running()) {
        ::TerminateProcess(process_.get(), 1);
        WaitForExit(5s);
    }
}

ChildProcess Start(const std::string& exe, const std::string& args) {
    std::string commandLine = "\"" + exe + "\"";
    if (!args.empty())
        commandLine += " " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        ADD_FAILURE() << "cannot start " << exe << " error " << ::GetLastError();
        return {};
    }
    platform::ThreadHandle thread(info.hThread);
    return ChildProcess(platform::ProcessHandle(info.hProcess), info.dwProcessId);
}

ChildProcess StartProductCopy(const std::string& path) {
    if (!Exists(path)) // a running copy cannot be overwritten
        CopyFileTo(BuiltProgram("product_standin.exe"), path);
    ChildProcess child = Start(path);
    EXPECT_TRUE(child.WaitUntilIdle()) << path << " did not start up";
    return child;
}

ChildProcess StartWindowHost(const std::string& record, const std::vector<std::string>& windows) {
    std::string args = "\"" + record + "\"";
    for (const auto& window : windows)
        args += " \"" + window + "\"";
    ChildProcess host = Start(BuiltProgram("window_host.exe"), args);
    for (const auto& window : windows) {
        const auto classEnd = window.find('/');
        const std::string className = window.substr(0, classEnd);
        const std::string name = window.substr(classEnd + 1, window.find('/', classEnd + 1) - classEnd - 1);
        EXPECT_TRUE(WaitUntil([&] { return ::FindWindowA(className.c_str(), name.c_str()) != nullptr; }))
            << "window host did not make " << window;
    }
    return host;
}

std::vector<std::string> RecordedCloses(const std::string& record) {
    std::vector<std::string> names;
    const std::string text = ReadText(record);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        names.push_back(text.substr(start, end - start));
    return names;
}

void FinishWithin(std::chrono::milliseconds limit, const std::function<void()>& work) {
    const platform::EventHandle finished(::CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(finished);
    const HANDLE done = finished.get();
    std::thread([&work, done] {
        work();
        ::SetEvent(done);
    }).detach();
    if (::WaitForSingleObject(done, static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "still running after " << limit.count() << " ms: ending the test program";
        std::fflush(stdout);
        EndChildProcesses();
        ::TerminateProcess(::GetCurrentProcess(), 1);
    }
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const void* data,
              DWORD size) {
    auto handle = CreateKey(root, key);
    ASSERT_EQ(::RegSetValueExA(handle.get(), name.c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS)
        << "cannot set " << key << "\\" << name;
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text, DWORD type) {
    SetValue(root, key, name, type, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

void SetDword(HKEY root, const std::string& key, const std::string& name, DWORD value) {
    SetValue(root, key, name, REG_DWORD, &value, sizeof value);
}

void MakeKey(HKEY root, const std::string& key) { CreateKey(root, key); }

bool KeyExists(HKEY root, const std::string& key) { return static_cast<bool>(OpenKey(root, key)); }

bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
    auto handle = OpenKey(root, key);
    return handle && ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteKeyTree(HKEY root, const std::string& key) {
    for (const auto& sub : SubkeyNames(root, key))
        DeleteKeyTree(root, key + "\\" + sub);
    ::RegDeleteKeyA(root, key.c_str());
}

std::vector<std::string> ValueNames(HKEY root, const std::string& key) {
    std::vector<std::string> names;
    auto handle = OpenKey(root, key);
    if (!handle)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[16384];
        DWORD length = sizeof name;
        if (::RegEnumValueA(handle.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

std::vector<std::string> SubkeyNames(HKEY root, const std::string& key) {
    std::vector<std::string> names;
    auto handle = OpenKey(root, key);
    if (!handle)
        return names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        if (::RegEnumKeyExA(handle.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name, length);
    }
    return names;
}

void DenyFullAccess(HKEY root, const std::string& key) {
    platform::RegistryKey handle = OpenKey(root, key, WRITE_DAC);
    ASSERT_TRUE(handle) << "cannot open " << key << " to change its access";

    BYTE everyone[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof everyone;
    ASSERT_TRUE(::CreateWellKnownSid(WinWorldSid, nullptr, everyone, &sidSize));
    // The deny entry comes first: the system stops at the first entry that refuses a right.
    std::vector<BYTE> acl(sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) + sidSize));
    auto* list = reinterpret_cast<ACL*>(acl.data());
    ASSERT_TRUE(::InitializeAcl(list, static_cast<DWORD>(acl.size()), ACL_REVISION));
    ASSERT_TRUE(::AddAccessDeniedAce(list, ACL_REVISION, KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE, everyone));
    ASSERT_TRUE(::AddAccessAllowedAce(list, ACL_REVISION, KEY_READ, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, list, FALSE));
    ASSERT_EQ(::RegSetKeySecurity(handle.get(), DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS) << key;

    platform::RegistryKey probe;
    ASSERT_EQ(::RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, probe.put()), ERROR_ACCESS_DENIED)
        << key << " still opens with full access";
    ASSERT_TRUE(OpenKey(root, key)) << key << " no longer opens for reading";
}

} // namespace fixture
