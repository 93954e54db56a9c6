// Stand-in for the product's ActiveX control. regsvr32 calls its exports; each call is recorded in
// HKCU\Software\untsal-test\zidoveza so tests can see whether, when and with which file it ran.
// Unregistration also records how regsvr32 was started: "CommandLine" (its whole command line),
// "Program" (the file it runs from), "WorkingFolder", "StartupFlags" and "ShowWindow" (from its
// start-up information), "ProcessId", and "UnregisterTick" (GetTickCount as it began).
// Set in that key beforehand:
//   "UnregisterDelayMs"  unregistration takes that long (a slow or hung control);
//   "SendToRemovalWindow" = 1  unregistration sends WM_SETTINGCHANGE to the removal window (class
//       "TfrmRemTsal", titled "테살로 제거"), as controls that announce a changed setting do, and
//       waits for the answer; "Answered" is recorded once it came.
//   "KeepSendingMs"  unregistration sends WM_NULL to the removal window again and again, each once
//       the one before is answered, for that long or until the window is gone.
//   "StartHelper"  (text) unregistration first starts that program, as a 32-bit regsvr32 starts its
//       64-bit helper, and records its "HelperProcessId".
//   "NeverReturn" = 1  unregistration never returns (after what the values above ask).
//   "Fail" = 1  unregistration reports a failure (E_FAIL), as a control that cannot unregister does.
// It also records the environment regsvr32 was given: "EnvPATH", "EnvTEMP", "EnvTMP",
// "EnvSystemRoot", "Envwindir", and "EnvCallerMark" (UNTSAL_CALLER_MARK, which a test sets in its own
// process), each only when set.
#include <windows.h>

#include <string>

namespace {

constexpr const char* kRecordKey = "Software\\untsal-test\\zidoveza";

HKEY OpenRecordKey() {
    HKEY key = nullptr;
    ::RegCreateKeyExA(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    return key;
}

DWORD ReadDword(const char* name) {
    HKEY key = OpenRecordKey();
    DWORD value = 0;
    DWORD size = sizeof value;
    if (key != nullptr) {
        ::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
        ::RegCloseKey(key);
    }
    return value;
}

void RecordText(const char* name, const char* text) {
    HKEY key = OpenRecordKey();
    if (key == nullptr)
        return;
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(lstrlenA(text) + 1));
    ::RegCloseKey(key);
}

void RecordDword(const char* name, DWORD value) {
    HKEY key = OpenRecordKey();
    if (key == nullptr)
        return;
    ::RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    ::RegCloseKey(key);
}

// The control's own path under the name of the call.
void Record(const char* what) {
    char path[MAX_PATH + 1] = {};
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&Record), &self);
    ::GetModuleFileNameA(self, path, MAX_PATH);
    RecordText(what, path);
}

std::string ReadText(const char* name) {
    HKEY key = OpenRecordKey();
    char text[MAX_PATH + 1] = {};
    DWORD size = MAX_PATH;
    if (key != nullptr) {
        ::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
        ::RegCloseKey(key);
    }
    return text;
}

void RecordEnvironment() {
    const char* names[] = {"PATH", "TEMP", "TMP", "SystemRoot", "windir", "UNTSAL_CALLER_MARK"};
    const char* recorded[] = {"EnvPATH", "EnvTEMP", "EnvTMP", "EnvSystemRoot", "Envwindir", "EnvCallerMark"};
    for (int i = 0; i < 6; ++i) {
        char text[4096] = {};
        const DWORD length = ::GetEnvironmentVariableA(names[i], text, sizeof text);
        if (length > 0 && length < sizeof text)
            RecordText(recorded[i], text);
    }
}

void StartHelper() {
    std::string program = ReadText("StartHelper");
    if (program.empty())
        return;
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (::CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                         &started)) {
        RecordDword("HelperProcessId", started.dwProcessId);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
}

} // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    Record("registered");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    RecordDword("UnregisterTick", ::GetTickCount());
    RecordText("CommandLine", ::GetCommandLineA());
    char text[MAX_PATH + 1] = {};
    ::GetModuleFileNameA(nullptr, text, MAX_PATH);
    RecordText("Program", text);
    ::GetCurrentDirectoryA(MAX_PATH, text);
    RecordText("WorkingFolder", text);
    RecordDword("ProcessId", ::GetCurrentProcessId());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    ::GetStartupInfoA(&startup);
    RecordDword("StartupFlags", startup.dwFlags);
    RecordDword("ShowWindow", startup.wShowWindow);
    RecordEnvironment();
    StartHelper();

    ::Sleep(ReadDword("UnregisterDelayMs"));
    if (ReadDword("SendToRemovalWindow") == 1) {
        const HWND window = ::FindWindowA("TfrmRemTsal", "테살로 제거");
        if (window != nullptr) {
            ::SendMessageA(window, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"));
            RecordDword("Answered", 1);
        }
    }
    if (const DWORD keepSendingMs = ReadDword("KeepSendingMs"); keepSendingMs > 0) {
        const HWND window = ::FindWindowA("TfrmRemTsal", "테살로 제거");
        const DWORD start = ::GetTickCount();
        while (window != nullptr && ::GetTickCount() - start < keepSendingMs && ::IsWindow(window))
            ::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, nullptr);
    }
    if (ReadDword("NeverReturn") == 1)
        for (;;)
            ::Sleep(INFINITE);
    if (ReadDword("Fail") == 1)
        return E_FAIL;
    Record("unregistered");
    return S_OK;
}
