// What a 32-bit program, the shipped one and the product alike, sees of the Windows it runs in. On
// 64-bit Windows its system32 leads to SysWOW64 and most of HKLM\Software to the 32-bit view
// (Wow6432Node); the current user's keys are one for both. On 32-bit Windows nothing is redirected.
// The end-to-end tests plant the product through that view; these tests show the prefix is what its
// name says, and where the 32-bit view leads the product's places.
#include "tests/product/Product.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <shlobj.h>

namespace {

std::string Flavour() {
    char flavour[32] = {};
    const DWORD length = ::GetEnvironmentVariableA("UNTSAL_FLAVOUR", flavour, sizeof flavour);
    return length > 0 && length < sizeof flavour ? flavour : "";
}

bool Wow64() {
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return text;
}

std::string ShellFolder(int csidl) {
    char path[MAX_PATH + 1] = {};
    return SUCCEEDED(::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)) ? path : "";
}

bool KeyIn(REGSAM view, HKEY root, const std::string& key) {
    platform::RegistryKey handle;
    return ::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, handle.put()) == ERROR_SUCCESS;
}

void DeleteIn(REGSAM view, HKEY root, const std::string& key) {
    ::RegDeleteKeyExA(root, key.c_str(), view, 0);
}

// A key the product writes, and where a 64-bit program finds it on 64-bit Windows.
struct Redirection {
    HKEY root;
    std::string written;
    std::string seenBy64Bit;
};

const std::string kCertificate =
    "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\C31F0E8A6B927D54E0A3B7F1962C8D4E5A07B13F";
const std::string kTrustDatabase =
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\0";

const std::vector<Redirection> kProductKeys = {
    {HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}",
     "Software\\Classes\\Wow6432Node\\CLSID\\{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}"},
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\untsal-view",
     "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run\\untsal-view"},
    {HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\테살로",
     "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\테살로"},
    // The current user's keys are one for both.
    {HKEY_CURRENT_USER, kCertificate, kCertificate},
    {HKEY_CURRENT_USER, kTrustDatabase, kTrustDatabase},
};

TEST(WindowsView, SixtyFourBitWindowsShowsAThirtyTwoBitProgramItsOwnView) {
    if (Flavour() != "wow64")
        GTEST_SKIP() << "for the prefix of 64-bit Windows";
    ASSERT_TRUE(Wow64()) << "the program does not run as a 32-bit program on 64-bit Windows";

    // The System folder keeps its name; what is written there lands in SysWOW64.
    const std::string windows = Lower(product::WindowsFolder());
    EXPECT_EQ(Lower(product::SystemFolder()), windows + "\\system32");
    fixture::MakeFile(product::SystemFolder() + "\\untsal-view.txt");
    EXPECT_TRUE(fixture::Exists(windows + "\\syswow64\\untsal-view.txt"));
    EXPECT_FALSE(fixture::Exists(windows + "\\sysnative\\untsal-view.txt")) << "the real system32";

    for (const auto& key : kProductKeys) {
        fixture::MakeKey(key.root, key.written);
        EXPECT_TRUE(KeyIn(KEY_WOW64_64KEY, key.root, key.seenBy64Bit)) << key.written;
        if (key.written != key.seenBy64Bit) {
            EXPECT_FALSE(KeyIn(KEY_WOW64_64KEY, key.root, key.written)) << key.written << " in the 64-bit view";
        }
    }

    // A key of the 64-bit view with the same name stays out of the 32-bit program's sight.
    const std::string run64 = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\untsal-view-64";
    platform::RegistryKey made;
    ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, run64.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                                nullptr, made.put(), nullptr),
              ERROR_SUCCESS);
    EXPECT_FALSE(KeyIn(0, HKEY_LOCAL_MACHINE, run64));
    DeleteIn(KEY_WOW64_64KEY, HKEY_LOCAL_MACHINE, run64);

    // The shell gives a 32-bit program "Program Files (x86)"; the program and the product's install
    // folder use "\Program Files" on the Windows drive, as on 32-bit Windows.
    EXPECT_EQ(Lower(ShellFolder(CSIDL_PROGRAM_FILES)), windows.substr(0, 2) + "\\program files (x86)");
}

TEST(WindowsView, ThirtyTwoBitWindowsRedirectsNothing) {
    if (Flavour() != "win32")
        GTEST_SKIP() << "for the prefix of 32-bit Windows";
    EXPECT_FALSE(Wow64());
    char folder[MAX_PATH + 1] = {};
    EXPECT_EQ(::GetSystemWow64DirectoryA(folder, MAX_PATH), 0u) << "32-bit Windows has no SysWOW64";

    const std::string windows = Lower(product::WindowsFolder());
    EXPECT_EQ(Lower(product::SystemFolder()), windows + "\\system32");
    for (const auto& key : kProductKeys) {
        fixture::MakeKey(key.root, key.written);
        // There is one view; asking for the 64-bit one changes nothing.
        EXPECT_TRUE(KeyIn(KEY_WOW64_64KEY, key.root, key.written)) << key.written;
        if (key.written != key.seenBy64Bit) {
            EXPECT_FALSE(KeyIn(0, key.root, key.seenBy64Bit)) << key.seenBy64Bit;
        }
    }
    EXPECT_EQ(Lower(ShellFolder(CSIDL_PROGRAM_FILES)), windows.substr(0, 2) + "\\program files");
}

} // namespace
