#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>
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
    const LONG rc = ::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                      handle.put(), nullptr);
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

std::string BuiltProgram(const std::string& exeName) {
    return ProgramFolder() + exeName;
}

bool ChildProcess::Running() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT;
}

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

ChildProcess Start(const std::string& exe, const std::string& args, const std::string& folder) {
    std::string commandLine = "\"" + exe + "\"";
    if (!args.empty())
        commandLine += " " + args;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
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

void SetValue(HKEY root, const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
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

void MakeKey(HKEY root, const std::string& key) {
    CreateKey(root, key);
}

bool KeyExists(HKEY root, const std::string& key) {
    return static_cast<bool>(OpenKey(root, key));
}

bool ValueExists(HKEY root, const std::string& key, const std::string& name) {
    auto handle = OpenKey(root, key);
    return handle &&
           ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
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

std::string ClassNameOf(HWND window) {
    char name[256] = {};
    const int length = ::GetClassNameA(window, name, sizeof name);
    return std::string(name, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string WindowText(HWND window) {
    std::string text(static_cast<std::size_t>(::GetWindowTextLengthA(window)) + 1, '\0');
    const int length = ::GetWindowTextA(window, text.data(), static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    return text;
}

DWORD ProcessOf(HWND window) {
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    return process;
}

std::vector<HWND> TopLevelWindows(DWORD processId) {
    std::vector<HWND> windows;
    for (HWND window = ::GetWindow(::GetDesktopWindow(), GW_CHILD); window != nullptr;
         window = ::GetWindow(window, GW_HWNDNEXT))
        if (processId == 0 || ProcessOf(window) == processId)
            windows.push_back(window);
    return windows;
}

HWND FindTopLevel(const std::string& className, const std::string& title, DWORD processId) {
    for (HWND window : TopLevelWindows(processId))
        if ((className.empty() || ClassNameOf(window) == className) && (title.empty() || WindowText(window) == title))
            return window;
    return nullptr;
}

HWND WaitForTopLevel(const std::string& className, const std::string& title, DWORD processId,
                     std::chrono::milliseconds timeout) {
    HWND found = nullptr;
    WaitUntil([&] { return (found = FindTopLevel(className, title, processId)) != nullptr; }, timeout);
    return found;
}

std::vector<HWND> ChildWindows(HWND parent, const std::string& className) {
    std::vector<HWND> children;
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
        if (className.empty() || ClassNameOf(child) == className)
            children.push_back(child);
    return children;
}

MessageBoxSeen AnswerMessageBox(const std::string& title, int buttonId, DWORD processId,
                                std::chrono::milliseconds timeout) {
    MessageBoxSeen seen;
    HWND button = nullptr;
    WaitUntil(
        [&] {
            seen.window = nullptr;
            for (HWND window : TopLevelWindows(processId))
                if (ClassNameOf(window) == "#32770" && (title.empty() || WindowText(window) == title) &&
                    ::IsWindowVisible(window))
                    seen.window = window;
            button = seen.window != nullptr ? ::GetDlgItem(seen.window, buttonId) : nullptr;
            return button != nullptr;
        },
        timeout);
    if (button == nullptr)
        return seen;
    seen.title = WindowText(seen.window);
    seen.owner = ::GetWindow(seen.window, GW_OWNER);
    seen.topmost = (::GetWindowLongPtrA(seen.window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    for (HWND child : ChildWindows(seen.window)) {
        const std::string className = ClassNameOf(child);
        if (className == "Button") {
            seen.buttons.push_back(::GetDlgCtrlID(child));
        } else if (className == "Static") {
            const std::string text = WindowText(child);
            if (!text.empty())
                seen.text += (seen.text.empty() ? "" : "\n") + text;
        }
    }
    std::sort(seen.buttons.begin(), seen.buttons.end());
    DWORD_PTR result = 0;
    seen.pressed = ::SendMessageTimeoutA(button, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &result) != 0;
    return seen;
}

// Every event carries the position: a click alone would land wherever the pointer was last seen,
// which is not yet the new position under Wine.
void ClickAt(POINT point) {
    const DWORD flags[3] = {MOUSEEVENTF_MOVE, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP};
    INPUT inputs[3] = {};
    for (int i = 0; i < 3; ++i) {
        inputs[i].type = INPUT_MOUSE;
        inputs[i].mi.dx = ::MulDiv(point.x, 65535, ::GetSystemMetrics(SM_CXSCREEN) - 1);
        inputs[i].mi.dy = ::MulDiv(point.y, 65535, ::GetSystemMetrics(SM_CYSCREEN) - 1);
        inputs[i].mi.dwFlags = flags[i] | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    ::SendInput(3, inputs, sizeof(INPUT));
}

StandInWindow::StandInWindow(const std::string& className, const std::string& title,
                             std::function<void(const Received&)> onMessage)
    : onMessage_(std::move(onMessage)), thread_([this, className, title] { Run(className, title); }) {
    WaitUntil([this] { return ready_.load(); });
    EXPECT_NE(window_.load(), nullptr) << "the stand-in window " << className << " was not created";
}

StandInWindow::~StandInWindow() {
    Destroy();
    thread_.join();
}

std::vector<StandInWindow::Received> StandInWindow::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void StandInWindow::Destroy() {
    const HWND window = window_.load();
    if (window != nullptr) {
        ::PostMessageA(window, WM_CLOSE, 0, 0);
        WaitUntil([this] { return window_.load() == nullptr; });
    }
}

LRESULT CALLBACK StandInWindow::Procedure(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE)
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<StandInWindow*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && msg >= WM_USER) {
        const Received received = {msg, wParam, lParam};
        if (self->onMessage_)
            self->onMessage_(received);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->messages_.push_back(received);
        return 0;
    }
    if (msg == WM_CLOSE) {
        ::DestroyWindow(window);
        return 0;
    }
    if (msg == WM_DESTROY) {
        if (self != nullptr)
            self->window_ = nullptr;
        ::PostQuitMessage(0);
    }
    return ::DefWindowProcA(window, msg, wParam, lParam);
}

void StandInWindow::Run(const std::string& className, const std::string& title) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = &StandInWindow::Procedure;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = className.c_str();
    ::RegisterClassA(&windowClass);
    window_ = ::CreateWindowExA(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, windowClass.hInstance, this);
    ready_ = true;
    if (window_.load() == nullptr)
        return;
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

DWORD64 BreakpointHit::Argument(int index) const {
#ifdef _WIN64
    const DWORD64 registers[] = {context.Rcx, context.Rdx, context.R8, context.R9};
    return index >= 0 && index < 4 ? registers[index] : 0;
#else
    DWORD value = 0;
    SIZE_T read = 0;
    const auto address =
        static_cast<std::uintptr_t>(context.Esp) + sizeof(DWORD) * static_cast<std::uintptr_t>(index + 1);
    ::ReadProcessMemory(process, reinterpret_cast<const void*>(address), &value, sizeof value, &read);
    return read == sizeof value ? value : 0;
#endif
}

std::string BreakpointHit::ReadString(DWORD64 address) const {
    std::string text;
    for (char c = 0;; ++address) {
        SIZE_T read = 0;
        if (!::ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)), &c, 1,
                                 &read) ||
            read != 1 || c == '\0' || text.size() > 4096)
            return text;
        text += c;
    }
}

DWORD RunWithBreakpoints(const std::string& exe, const std::vector<std::string>& functions,
                         const std::function<void(const BreakpointHit& hit)>& onHit,
                         std::chrono::milliseconds timeout) {
    struct Breakpoint {
        std::string function;
        BYTE original = 0;
    };
    std::map<void*, Breakpoint> breakpoints;
    for (const auto& function : functions) {
        const auto bang = function.find('!');
        const std::string module = bang == std::string::npos ? "user32.dll" : function.substr(0, bang);
        const std::string name = bang == std::string::npos ? function : function.substr(bang + 1);
        void* address = reinterpret_cast<void*>(::GetProcAddress(::LoadLibraryA(module.c_str()), name.c_str()));
        EXPECT_NE(address, nullptr) << module << " has no " << name;
        if (address != nullptr)
            breakpoints[address] = {name, 0};
    }
    // Threads stepping over the first instruction of a function, with its breakpoint taken out; it is
    // put back once the step is done.
    std::map<DWORD, void*> stepping;

    std::string commandLine = "\"" + exe + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                          nullptr, &startup, &info)) {
        ADD_FAILURE() << "cannot start " << exe << " error " << ::GetLastError();
        return STILL_ACTIVE;
    }
    platform::ProcessHandle process(info.hProcess);
    platform::ThreadHandle thread(info.hThread);

    const auto writeByte = [&](void* address, BYTE value) {
        SIZE_T written = 0;
        ::WriteProcessMemory(process.get(), address, &value, 1, &written);
        ::FlushInstructionCache(process.get(), address, 1);
    };

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool armed = false;
    bool timedOut = false;
    DWORD exitCode = STILL_ACTIVE;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        DEBUG_EVENT event = {};
        if (!::WaitForDebugEvent(&event, static_cast<DWORD>(std::max<long long>(left.count(), 0)) + 1)) {
            if (!timedOut) {
                timedOut = true;
                ::TerminateProcess(process.get(), STILL_ACTIVE);
            }
            continue;
        }
        DWORD status = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            if (event.u.CreateProcessInfo.hFile != nullptr)
                ::CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (event.u.LoadDll.hFile != nullptr)
                ::CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT: {
            const auto& record = event.u.Exception.ExceptionRecord;
            const auto step = stepping.find(event.dwThreadId);
            if (record.ExceptionCode == EXCEPTION_SINGLE_STEP && step != stepping.end()) {
                writeByte(step->second, 0xCC);
                stepping.erase(step);
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            } else if (!armed) {
                // The loader's breakpoint: every statically imported library, user32 among them, is
                // in place, and the program's own code has not run yet.
                armed = true;
                for (auto& [address, breakpoint] : breakpoints) {
                    SIZE_T read = 0;
                    ::ReadProcessMemory(process.get(), address, &breakpoint.original, 1, &read);
                    writeByte(address, 0xCC);
                }
            } else if (const auto hit = breakpoints.find(record.ExceptionAddress); hit != breakpoints.end()) {
                writeByte(hit->first, hit->second.original);
                platform::ThreadHandle stopped(
                    ::OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId));
                BreakpointHit stop = {hit->second.function, process.get(), {}};
                stop.context.ContextFlags = CONTEXT_FULL;
                ::GetThreadContext(stopped.get(), &stop.context);
                // Back onto the restored byte, for one step; then the breakpoint is put back.
#ifdef _WIN64
                stop.context.Rip = reinterpret_cast<DWORD64>(hit->first);
#else
                stop.context.Eip = reinterpret_cast<DWORD>(hit->first);
#endif
                stop.context.EFlags |= 0x100;
                ::SetThreadContext(stopped.get(), &stop.context);
                stepping[event.dwThreadId] = hit->first;
                onHit(stop);
            }
            break;
        }
        case EXIT_PROCESS_DEBUG_EVENT:
            exitCode = event.u.ExitProcess.dwExitCode;
            break;
        default:
            break;
        }
        ::ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT)
            break;
    }
    return timedOut ? STILL_ACTIVE : exitCode;
}

} // namespace fixture
