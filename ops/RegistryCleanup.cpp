#include "ops/u_Define.h"

#include "classlib/Registry.h"
#include "classlib/StringList.h"

namespace u_Define {

namespace {

constexpr const char* kProductName = "테살로";

constexpr const char* kClassesKey = "Software\\Classes\\CLSID\\";
constexpr const char* kControlClassId = "{5B2E71C9-0A4D-4F36-8C1E-93D7A6B24F08}";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run\\";
constexpr const char* kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

constexpr const char* kCertificatesKey = "Software\\Microsoft\\SystemCertificates\\TrustedPublisher\\Certificates\\";
constexpr const char* kCertificateThumbprint = "C31F0E8A6B927D54E0A3B7F1962C8D4E5A07B13F";
constexpr const char* kTrustDatabaseKeys[] = {
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\0",
    "Software\\Microsoft\\Windows\\CurrentVersion\\WinTrust\\Trust Providers\\Software Publishing\\Trust Database\\1",
};
constexpr const char* kPublisherName = "Merova";

// Deletes the first value of the open key whose text is the publisher's name. The names are listed
// once, before any is read; a value that is gone by the time it is read reads as "".
void ScanTrustDatabaseKey(classlib::TRegistry& registry, classlib::TStringList& names) {
    registry.GetValueNames(names);
    const std::size_t count = names.Count();
    for (std::size_t index = 0; index < count; ++index) {
        if (registry.ReadString(names[index]) == kPublisherName) {
            registry.DeleteValue(names[index]);
            return;
        }
    }
}

} // namespace

void RemoveRegistryEntries() {
    classlib::TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);

    // A parent that cannot be opened (no full access) leaves no key open, and the names below
    // would then be taken directly under HKEY_LOCAL_MACHINE: nothing is deleted instead.
    if (registry.OpenKey(kClassesKey, true))
        registry.DeleteKey(kControlClassId);
    registry.CloseKey();

    if (registry.OpenKey(kRunKey, true))
        registry.DeleteValue(kProductName);
    registry.CloseKey();

    if (registry.OpenKey(kUninstallKey, true))
        registry.DeleteKey(kProductName);
    registry.CloseKey();
}

void RemovePublisherTrust(HKEY userRoot) {
    classlib::TRegistry registry;
    classlib::TStringList names;

    registry.SetRootKey(userRoot);
    if (registry.OpenKey(kCertificatesKey, false)) {
        registry.DeleteKey(kCertificateThumbprint);
        registry.CloseKey();
    }

    // The registry error of a value that is not text is left to pass: it ends the removal and the
    // error box names the value. What was deleted before it stays deleted.
    for (const char* trustDatabaseKey : kTrustDatabaseKeys) {
        registry.SetRootKey(userRoot);
        if (registry.OpenKey(trustDatabaseKey, false)) {
            ScanTrustDatabaseKey(registry, names);
            registry.CloseKey();
        }
        names.Clear();
    }
}

} // namespace u_Define
