// Stand-in for the product's ActiveX control. regsvr32 calls its exports; each call is recorded in
// HKCU\Software\untsal-test\zidoveza so tests can see whether, when and with which file it ran.
// "UnregisterDelayMs" in that key makes unregistration take that long (a slow or hung control).
#include <windows.h>

namespace {

constexpr const char* kRecordKey = "Software\\untsal-test\\zidoveza";

HKEY OpenRecordKey() {
    HKEY key = nullptr;
    ::RegCreateKeyExA(HKEY_CURRENT_USER, kRecordKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr);
    return key;
}

DWORD ReadDword(HKEY key, const char* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    ::RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return value;
}

void Record(const char* what) {
    HKEY key = OpenRecordKey();
    if (key == nullptr)
        return;
    char path[MAX_PATH + 1] = {};
    HMODULE self = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCSTR>(&Record), &self);
    ::GetModuleFileNameA(self, path, MAX_PATH);
    ::RegSetValueExA(key, what, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), static_cast<DWORD>(lstrlenA(path) + 1));
    ::RegCloseKey(key);
}

} // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    Record("registered");
    return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    HKEY key = OpenRecordKey();
    const DWORD delay = key != nullptr ? ReadDword(key, "UnregisterDelayMs") : 0;
    if (key != nullptr)
        ::RegCloseKey(key);
    ::Sleep(delay);
    Record("unregistered");
    return S_OK;
}
