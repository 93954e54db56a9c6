#include "tests/product/Product.h"

#include "platform/Handles.h"

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <stdexcept>

namespace product {

std::string WindowsFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetWindowsDirectoryA(path, MAX_PATH);
    return path;
}

std::string SystemFolder() {
    char path[MAX_PATH + 1] = {};
    ::GetSystemDirectoryA(path, MAX_PATH);
    return path;
}

namespace {

constexpr const char* kProductName = "테살로";
constexpr const char* kClassId = "{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}";
constexpr const char* kClassesKey = "Software\\Classes\\CLSID";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr const char* kCertificatesKey = "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates";
constexpr const char* kThumbprint = "C31F0E8A6B927D54E0A3B7F1962C8D4E5A07B13F";
constexpr const char* kTrustDatabaseKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database";
constexpr const char* kPublisher = "Merova";
constexpr const char* kBrowserClass = "IEFrame";
constexpr const char* kOtherBrowserClass = "MozillaWindowClass";
// Written by the test control (zidoveza.ocx) when regsvr32 calls it.
constexpr const char* kControlRecordKey = "Software\\untsal-test\\zidoveza";

[[noreturn]] void Fail(const std::string& what) {
    throw std::runtime_error(what + " (error " + std::to_string(::GetLastError()) + ")");
}

// --- where things are ---

std::string ShellFolder(int csidl) {
    char path[MAX_PATH + 1] = {};
    if (FAILED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        Fail("no shell folder " + std::to_string(csidl));
    return path;
}

std::string ProgramFiles() {
    return WindowsFolder().substr(0, 2) + "\\Program Files";
}
// On 64-bit Windows the folder where 32-bit programs are installed; an installer may be given either.
std::string ProgramFilesX86() {
    return ProgramFiles() + " (x86)";
}
std::string InstallFolder() {
    return ProgramFiles() + "\\tsal";
}
std::string Executable() {
    return InstallFolder() + "\\tesalo.exe";
}
std::string InstallFolderX86() {
    return ProgramFilesX86() + "\\tsal";
}
std::string ExecutableX86() {
    return InstallFolderX86() + "\\tesalo.exe";
}
std::string OtherExecutable() {
    return ProgramFiles() + "\\tsal viewer\\tesalo.exe";
}
std::string Shortcut() {
    return ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\" + kProductName + ".lnk";
}
std::string StartMenuFolder() {
    return ShellFolder(CSIDL_PROGRAMS) + "\\" + kProductName;
}
std::string Downloaded() {
    return WindowsFolder() + "\\Downloaded Program Files";
}
std::string Control() {
    return Downloaded() + "\\zidoveza.ocx";
}
std::string ControlInformation() {
    return Downloaded() + "\\zidoveza.inf";
}
std::string Installer() {
    return SystemFolder() + "\\zidoveza.exe";
}
std::string DataFile() {
    return SystemFolder() + "\\" + kProductName + ".sui";
}
// A 32-bit program on 64-bit Windows (WoW64) writes HKLM\Software into the 32-bit view of the
// registry (Wow6432Node) and its system32 is SysWOW64. The product is such a program; the same
// names in the 64-bit view and the real system32 belong to 64-bit programs.
bool Wow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}
bool Windows64() {
    return sizeof(void*) == 8 || Wow64();
}
// The System folder and registry view of the other half of 64-bit Windows: for a 32-bit program the
// real system32 (reached through its alias) and the 64-bit view, for a 64-bit one SysWOW64 and the
// 32-bit view. An installer of either kind may have left the product's files and entries there.
std::string OtherSystemFolder() {
    if (Wow64())
        return WindowsFolder() + "\\Sysnative";
    char path[MAX_PATH + 1] = {};
    ::GetSystemWow64DirectoryA(path, MAX_PATH);
    return path;
}
REGSAM OtherView() {
    return Wow64() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}
std::string OtherViewName() {
    return Wow64() ? " (64-bit view)" : " (32-bit view)";
}

std::string TrustKey(int index) {
    return std::string(kTrustDatabaseKey) + "\\" + std::to_string(index);
}

// --- files ---

bool Exists(const std::string& path) {
    return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsFile(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void MakeFolder(const std::string& path, DWORD attributes = 0) {
    const auto slash = path.find_last_of('\\');
    if (slash != std::string::npos && slash > 2 && !IsFolder(path.substr(0, slash)))
        MakeFolder(path.substr(0, slash));
    if (!IsFolder(path) && !::CreateDirectoryA(path.c_str(), nullptr))
        Fail("cannot make folder " + path);
    if (attributes != 0)
        ::SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_DIRECTORY);
}

void MakeFile(const std::string& path, const std::string& content, DWORD attributes = 0) {
    MakeFolder(path.substr(0, path.find_last_of('\\')));
    platform::FileHandle file(
        ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        Fail("cannot make file " + path);
    DWORD written = 0;
    ::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    file.reset();
    if (attributes != 0)
        ::SetFileAttributesA(path.c_str(), attributes);
}

void CopyBuilt(const std::string& helperFolder, const std::string& name, const std::string& to) {
    MakeFolder(to.substr(0, to.find_last_of('\\')));
    if (!::CopyFileA((helperFolder + name).c_str(), to.c_str(), FALSE))
        Fail("cannot copy " + helperFolder + name + " to " + to);
}

// A real shell link, as an installer makes it.
void MakeShortcut(const std::string& path, const std::string& target) {
    MakeFolder(path.substr(0, path.find_last_of('\\')));
    ::CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    bool made = false;
    if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                     reinterpret_cast<void**>(&link)))) {
        link->SetPath(target.c_str());
        IPersistFile* file = nullptr;
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
            wchar_t wide[MAX_PATH + 1] = {};
            ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
            made = SUCCEEDED(file->Save(wide, TRUE));
            file->Release();
        }
        link->Release();
    }
    ::CoUninitialize();
    if (!made) // Wine without the shell link object: the name is what the removal looks at
        MakeFile(path, "shortcut to " + target);
}

// --- processes and windows ---

// The programs outlive us; they get NUL as their standard handles, so they do not hold our output
// open (whoever reads it would wait for them).
void StartDetached(const std::string& exe, const std::string& args, bool waitIdle) {
    std::string commandLine = "\"" + exe + "\"" + (args.empty() ? "" : " " + args);
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    platform::FileHandle nul(::CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info))
        Fail("cannot start " + exe);
    platform::ProcessHandle process(info.hProcess);
    platform::ThreadHandle thread(info.hThread);
    if (waitIdle)
        ::WaitForInputIdle(process.get(), 10000);
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return text;
}

bool Running(const std::string& exe) {
    platform::SnapshotHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot.get(), &entry); more; more = ::Process32Next(snapshot.get(), &entry)) {
        platform::ProcessHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        char path[MAX_PATH + 1] = {};
        DWORD size = MAX_PATH;
        if (process && ::QueryFullProcessImageNameA(process.get(), 0, path, &size) && Lower(path) == Lower(exe))
            return true;
    }
    return false;
}

// Waits until condition holds, for programs that were just started: under emulation of a busy
// machine a 32-bit program can take tens of seconds to show its first window.
template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 3000 && !condition(); ++i)
        ::Sleep(20);
    return condition();
}

// --- registry ---

// view: 0 for the program's own view of the registry, KEY_WOW64_64KEY for the 64-bit one.
platform::RegistryKey CreateKey(HKEY root, const std::string& key, REGSAM view = 0) {
    platform::RegistryKey handle;
    if (::RegCreateKeyExA(root, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | view, nullptr,
                          handle.put(), nullptr) != ERROR_SUCCESS)
        Fail("cannot create key " + key);
    return handle;
}

void SetString(HKEY root, const std::string& key, const std::string& name, const std::string& text, REGSAM view = 0) {
    auto handle = CreateKey(root, key, view);
    ::RegSetValueExA(handle.get(), name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

void SetBinary(HKEY root, const std::string& key, const std::string& name, const std::string& bytes) {
    auto handle = CreateKey(root, key);
    ::RegSetValueExA(handle.get(), name.c_str(), 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.data()),
                     static_cast<DWORD>(bytes.size()));
}

bool KeyExists(HKEY root, const std::string& key, REGSAM view = 0) {
    platform::RegistryKey handle;
    return ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, handle.put()) == ERROR_SUCCESS;
}

bool ValueExists(HKEY root, const std::string& key, const std::string& name, REGSAM view = 0) {
    platform::RegistryKey handle;
    return ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, handle.put()) == ERROR_SUCCESS &&
           ::RegQueryValueExA(handle.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// Whether some value of key holds exactly text.
bool HoldsText(HKEY root, const std::string& key, const std::string& text) {
    platform::RegistryKey handle;
    if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, handle.put()) != ERROR_SUCCESS)
        return false;
    for (DWORD index = 0;; ++index) {
        char name[1024];
        DWORD nameLength = sizeof name;
        DWORD type = 0;
        BYTE data[1024];
        DWORD size = sizeof data;
        if (::RegEnumValueA(handle.get(), index, name, &nameLength, nullptr, &type, data, &size) != ERROR_SUCCESS)
            return false;
        if (type == REG_SZ && std::string(reinterpret_cast<const char*>(data)) == text)
            return true;
    }
}

std::string Hklm(const std::string& key) {
    return "HKLM\\" + key;
}
std::string Hkcu(const std::string& key) {
    return "HKCU\\" + key;
}

} // namespace

std::string BrowserCloseRecord() {
    return "C:\\untsal-demo\\browser-close-requests.txt";
}

Inventory Traces() {
    Inventory traces = {
        {"running program  " + Executable(), Running(Executable())},
        {"browser window   class " + std::string(kBrowserClass), ::FindWindowA(kBrowserClass, nullptr) != nullptr},
        {"shortcut         " + Shortcut(), IsFile(Shortcut())},
        {"Start-menu folder " + StartMenuFolder(), Exists(StartMenuFolder())},
        {"install folder   " + InstallFolder(), Exists(InstallFolder())},
        {"class key        " + Hklm(kClassesKey) + "\\" + kClassId,
         KeyExists(HKEY_LOCAL_MACHINE, std::string(kClassesKey) + "\\" + kClassId)},
        {"start-up value   " + Hklm(kRunKey) + " : " + kProductName,
         ValueExists(HKEY_LOCAL_MACHINE, kRunKey, kProductName)},
        {"uninstall key    " + Hklm(kUninstallKey) + "\\" + kProductName,
         KeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "\\" + kProductName)},
        {"control registered (not yet unregistered)",
         ValueExists(HKEY_CURRENT_USER, kControlRecordKey, "registered") &&
             !ValueExists(HKEY_CURRENT_USER, kControlRecordKey, "unregistered")},
        {"control          " + Control(), Exists(Control())},
        {"control .inf     " + ControlInformation(), Exists(ControlInformation())},
        {"installer        " + Installer(), Exists(Installer())},
        {"data file        " + DataFile(), Exists(DataFile())},
        {"certificate key  " + Hkcu(kCertificatesKey) + "\\" + kThumbprint,
         KeyExists(HKEY_CURRENT_USER, std::string(kCertificatesKey) + "\\" + kThumbprint)},
        {"trust value      " + Hkcu(TrustKey(0)) + " = " + kPublisher,
         HoldsText(HKEY_CURRENT_USER, TrustKey(0), kPublisher)},
        {"trust value      " + Hkcu(TrustKey(1)) + " = " + kPublisher,
         HoldsText(HKEY_CURRENT_USER, TrustKey(1), kPublisher)},
    };
    if (Windows64()) {
        const std::string classKey = std::string(kClassesKey) + "\\" + kClassId;
        const std::string uninstall = std::string(kUninstallKey) + "\\" + kProductName;
        const Inventory elsewhere = {
            {"running program  " + ExecutableX86(), Running(ExecutableX86())},
            {"install folder   " + InstallFolderX86(), Exists(InstallFolderX86())},
            {"class key        " + Hklm(classKey) + OtherViewName(),
             KeyExists(HKEY_LOCAL_MACHINE, classKey, OtherView())},
            {"start-up value   " + Hklm(kRunKey) + " : " + kProductName + OtherViewName(),
             ValueExists(HKEY_LOCAL_MACHINE, kRunKey, kProductName, OtherView())},
            {"uninstall key    " + Hklm(uninstall) + OtherViewName(),
             KeyExists(HKEY_LOCAL_MACHINE, uninstall, OtherView())},
            {"installer        " + OtherSystemFolder() + "\\zidoveza.exe",
             IsFile(OtherSystemFolder() + "\\zidoveza.exe")},
            {"data file        " + OtherSystemFolder() + "\\" + kProductName + ".sui",
             IsFile(OtherSystemFolder() + "\\" + kProductName + ".sui")},
        };
        traces.insert(traces.end(), elsewhere.begin(), elsewhere.end());
    }
    return traces;
}

Inventory Survivors() {
    const std::string sibling = ProgramFiles() + "\\tsal-data";
    const std::string commonDesktop = ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
    const std::string commonPrograms = ShellFolder(CSIDL_COMMON_PROGRAMS);
    Inventory survivors = {
        {"same program elsewhere " + OtherExecutable(), Running(OtherExecutable())},
        {"other browser window   class " + std::string(kOtherBrowserClass),
         ::FindWindowA(kOtherBrowserClass, nullptr) != nullptr},
        {"sibling folder         " + sibling + "\\keep.txt", IsFile(sibling + "\\keep.txt")},
        {"Common Files           " + ProgramFiles() + "\\Common Files", IsFolder(ProgramFiles() + "\\Common Files")},
        {"all-users shortcut     " + commonDesktop + "\\" + kProductName + ".lnk",
         IsFile(commonDesktop + "\\" + kProductName + ".lnk")},
        {"all-users Start menu   " + commonPrograms + "\\" + kProductName + "\\keep.txt",
         IsFile(commonPrograms + "\\" + kProductName + "\\keep.txt")},
        {"other desktop file     " + ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\메모.txt",
         IsFile(ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\메모.txt")},
        {"other class key        " + Hklm(kClassesKey) + "\\{00000000-1111-2222-3333-444444444444}",
         KeyExists(HKEY_LOCAL_MACHINE, std::string(kClassesKey) + "\\{00000000-1111-2222-3333-444444444444}")},
        {"other start-up value   " + Hklm(kRunKey) + " : 메신저", ValueExists(HKEY_LOCAL_MACHINE, kRunKey, "메신저")},
        {"other uninstall key    " + Hklm(kUninstallKey) + "\\메신저",
         KeyExists(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "\\메신저")},
        {"other certificate key  " + Hkcu(kCertificatesKey) + "\\0123456789ABCDEF0123456789ABCDEF01234567",
         KeyExists(HKEY_CURRENT_USER, std::string(kCertificatesKey) + "\\0123456789ABCDEF0123456789ABCDEF01234567")},
        {"other trust value      " + Hkcu(TrustKey(0)) + " = Other Publisher",
         HoldsText(HKEY_CURRENT_USER, TrustKey(0), "Other Publisher")},
        {"other trust value      " + Hkcu(TrustKey(1)) + " = merova",
         HoldsText(HKEY_CURRENT_USER, TrustKey(1), "merova")},
    };
    if (Windows64()) {
        const std::string siblingX86 = ProgramFilesX86() + "\\tsal-data";
        survivors.push_back({"sibling folder         " + siblingX86 + "\\keep.txt", IsFile(siblingX86 + "\\keep.txt")});
    }
    return survivors;
}

void PlantProduct(const std::string& helperFolder) {
    // The install folder: the running program and a tree with every kind of entry.
    const std::string install = InstallFolder();
    // On 64-bit Windows the program in the 64-bit Program Files folder is a 64-bit program, as a 64-bit
    // installer leaves it; a 32-bit remover cannot read its module list, yet must see and end it.
    CopyBuilt(helperFolder, Wow64() ? "product_standin64.exe" : "product_standin.exe", Executable());
    MakeFile(install + "\\tesalo.ini", "[settings]\r\n");
    MakeFile(install + "\\" + kProductName + " 도움말.txt", "도움말");
    MakeFile(install + "\\hidden.dat", "h", FILE_ATTRIBUTE_HIDDEN);
    MakeFile(install + "\\system.dat", "s", FILE_ATTRIBUTE_SYSTEM);
    MakeFile(install + "\\readonly.dat", "r", FILE_ATTRIBUTE_READONLY);
    MakeFile(install + "\\data\\skins\\blue\\skin.bmp", "BM");
    MakeFile(install + "\\data\\skins\\.settings", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    MakeFolder(install + "\\data\\empty");
    MakeFolder(install + "\\cache", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);
    MakeFile(install + "\\cache\\1.tmp", "1", FILE_ATTRIBUTE_READONLY);
    StartDetached(Executable(), "", true);

    MakeShortcut(Shortcut(), Executable());
    MakeShortcut(StartMenuFolder() + "\\" + kProductName + ".lnk", Executable());
    MakeShortcut(StartMenuFolder() + "\\" + kProductName + " 제거.lnk", Executable());
    MakeFile(StartMenuFolder() + "\\도움말\\사용법.txt", "사용법");

    // The browser that downloaded the control, still open.
    MakeFolder("C:\\untsal-demo");
    StartDetached(helperFolder + "window_host.exe",
                  "\"" + BrowserCloseRecord() + "\" \"" + kBrowserClass + "/" + kProductName + " - Internet Explorer\"",
                  false);

    const std::string classKey = std::string(kClassesKey) + "\\" + kClassId;
    SetString(HKEY_LOCAL_MACHINE, classKey, "", "Tesalo Control");
    SetString(HKEY_LOCAL_MACHINE, classKey + "\\InprocServer32", "", Control());
    SetString(HKEY_LOCAL_MACHINE, classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
    SetString(HKEY_LOCAL_MACHINE, classKey + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "",
              "");
    SetString(HKEY_LOCAL_MACHINE, classKey + "\\DownloadInformation", "CODEBASE",
              "http://example.invalid/zidoveza.cab");
    SetString(HKEY_LOCAL_MACHINE, kRunKey, kProductName, "\"" + Executable() + "\" /autostart");
    const std::string uninstall = std::string(kUninstallKey) + "\\" + kProductName;
    SetString(HKEY_LOCAL_MACHINE, uninstall, "DisplayName", kProductName);
    SetString(HKEY_LOCAL_MACHINE, uninstall, "UninstallString", "\"" + Executable() + "\" /uninstall");
    SetString(HKEY_LOCAL_MACHINE, uninstall + "\\Components", "main", install);

    // The control the browser downloaded, registered as the browser would have.
    CopyBuilt(helperFolder, "zidoveza.ocx", Control());
    MakeFile(ControlInformation(), "[version]\r\nsignature=\"$CHICAGO$\"\r\n");
    CopyBuilt(helperFolder, "product_standin.exe", Installer());
    MakeFile(DataFile(), "sui");
    ::RegDeleteKeyA(HKEY_CURRENT_USER, kControlRecordKey);
    StartDetached(SystemFolder() + "\\regsvr32.exe", "/s \"" + Control() + "\"", false);

    const std::string certificate = std::string(kCertificatesKey) + "\\" + kThumbprint;
    SetBinary(HKEY_CURRENT_USER, certificate, "Blob", std::string("\x30\x82\x01\x0a", 4));
    SetBinary(HKEY_CURRENT_USER, certificate + "\\Properties", "FriendlyName", "Merova Code Signing");
    SetString(HKEY_CURRENT_USER, TrustKey(0), "0x5a3c1e2b7d9f4c60", kPublisher);
    SetString(HKEY_CURRENT_USER, TrustKey(1), "0x5a3c1e2b7d9f4c60", kPublisher);

    if (Windows64()) {
        // The same product as the other kind of installer, or one given the other Program Files
        // folder, leaves it.
        CopyBuilt(helperFolder, "product_standin.exe", ExecutableX86());
        MakeFile(InstallFolderX86() + "\\data\\tesalo.ini", "[settings]\r\n");
        StartDetached(ExecutableX86(), "", true);
        SetString(HKEY_LOCAL_MACHINE, classKey, "", "Tesalo Control", OtherView());
        SetString(HKEY_LOCAL_MACHINE, kRunKey, kProductName, "\"" + ExecutableX86() + "\" /autostart", OtherView());
        SetString(HKEY_LOCAL_MACHINE, uninstall, "DisplayName", kProductName, OtherView());
        MakeFile(OtherSystemFolder() + "\\zidoveza.exe", "installer");
        MakeFile(OtherSystemFolder() + "\\" + kProductName + ".sui", "sui");
        if (!WaitFor([] { return Running(ExecutableX86()); }))
            Fail("the product's program in " + ProgramFilesX86() + " did not start");
    }

    if (!WaitFor([] { return Running(Executable()); }))
        Fail("the product's program did not start");
    if (!WaitFor([] { return ::FindWindowA(kBrowserClass, nullptr) != nullptr; }))
        Fail("the browser window did not appear");
    if (!WaitFor([] { return ValueExists(HKEY_CURRENT_USER, kControlRecordKey, "registered"); }))
        Fail("regsvr32 did not register the control");
}

void PlantSurvivors(const std::string& helperFolder) {
    CopyBuilt(helperFolder, "product_standin.exe", OtherExecutable());
    StartDetached(OtherExecutable(), "", true);
    MakeFolder("C:\\untsal-demo");
    StartDetached(helperFolder + "window_host.exe",
                  "\"C:\\untsal-demo\\other-window-close-requests.txt\" \"" + std::string(kOtherBrowserClass) +
                      "/Other browser\"",
                  false);
    MakeFile(ProgramFiles() + "\\tsal-data\\keep.txt", "keep");
    MakeFolder(ProgramFiles() + "\\Common Files");
    MakeFile(ShellFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + "\\" + kProductName + ".lnk", "all users");
    MakeFile(ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\" + kProductName + "\\keep.txt", "all users");
    MakeFile(ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\메모.txt", "memo");
    SetString(HKEY_LOCAL_MACHINE, std::string(kClassesKey) + "\\{00000000-1111-2222-3333-444444444444}", "", "Other");
    SetString(HKEY_LOCAL_MACHINE, kRunKey, "메신저", "C:\\Program Files\\messenger\\run.exe");
    SetString(HKEY_LOCAL_MACHINE, std::string(kUninstallKey) + "\\메신저", "DisplayName", "메신저");
    SetBinary(HKEY_CURRENT_USER, std::string(kCertificatesKey) + "\\0123456789ABCDEF0123456789ABCDEF01234567", "Blob",
              "x");
    SetString(HKEY_CURRENT_USER, TrustKey(0), "0x1111111111111111", "Other Publisher");
    SetString(HKEY_CURRENT_USER, TrustKey(1), "0x1111111111111111", "merova");
    if (Windows64())
        MakeFile(ProgramFilesX86() + "\\tsal-data\\keep.txt", "keep");

    if (!WaitFor([] { return Running(OtherExecutable()); }))
        Fail("the other program did not start");
    if (!WaitFor([] { return ::FindWindowA(kOtherBrowserClass, nullptr) != nullptr; }))
        Fail("the other browser window did not appear");
}

std::string Format(const std::string& heading, const Inventory& inventory) {
    std::string text = heading + "\n";
    for (const Item& item : inventory)
        text += std::string(item.present ? "  present  " : "  absent   ") + item.label + "\n";
    return text;
}

} // namespace product
