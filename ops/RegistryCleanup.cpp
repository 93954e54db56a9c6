#include "ops/RegistryCleanup.h"

#include "ops/Places.h"
#include "ops/Profiles.h"
#include "ops/ProductFacts.h"
#include "classlib/Registry.h"
#include "classlib/StringList.h"

namespace u_Define {

namespace {

// Deletes the first value of the open key whose text is the publisher's name. The names are listed
// once, before any is read; a value that is gone by the time it is read reads as "".
void ScanTrustDatabaseKey(classlib::TRegistry& registry, classlib::TStringList& names) {
    registry.GetValueNames(names);
    const std::size_t count = names.Count();
    for (std::size_t index = 0; index < count; ++index) {
        if (registry.ReadString(names[index]) == product::kPublisherName) {
            registry.DeleteValue(names[index]);
            return;
        }
    }
}

} // namespace

void RemoveRegistryEntries() {
    // On 64-bit Windows a 32-bit installer writes to the 32-bit view and a 64-bit one to the 64-bit
    // view; the names are the product's alone in both.
    for (const REGSAM view : MachineRegistryViews()) {
        classlib::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        registry.SetAccess(KEY_ALL_ACCESS | view);

        // A parent that cannot be opened (no full access) leaves no key open, and the names below
        // would then be taken directly under HKEY_LOCAL_MACHINE: nothing is deleted instead.
        if (registry.OpenKey(product::kClassesKey, true))
            registry.DeleteKey(product::kControlClassId);
        registry.CloseKey();

        if (registry.OpenKey(product::kRunKey, true))
            registry.DeleteValue(product::kName);
        registry.CloseKey();

        if (registry.OpenKey(product::kUninstallKey, true))
            registry.DeleteKey(product::kName);
        registry.CloseKey();
    }
}

void RemovePublisherTrust(HKEY userRoot) {
    classlib::TRegistry registry;
    classlib::TStringList names;

    registry.SetRootKey(userRoot);
    if (registry.OpenKey(product::kCertificatesKey, false)) {
        registry.DeleteKey(product::kCertificateThumbprint);
        registry.CloseKey();
    }

    // The registry error of a value that is not text is left to pass: it ends the removal and the
    // error box names the value. What was deleted before it stays deleted.
    for (const char* trustDatabaseKey : product::kTrustDatabaseKeys) {
        registry.SetRootKey(userRoot);
        if (registry.OpenKey(trustDatabaseKey, false)) {
            ScanTrustDatabaseKey(registry, names);
            registry.CloseKey();
        }
        names.Clear();
    }
}

std::optional<TTraceOutcome> RemoveProfilePublisherTrust(const TUserProfile& profile) {
    try {
        RemovePublisherTrust(profile.RegistryRoot);
    } catch (const classlib::ERegistryException& error) {
        std::string trustDatabase = product::kTrustDatabaseKeys[0];
        trustDatabase.erase(trustDatabase.rfind('\\'));
        return TTraceOutcome{"HKEY_USERS\\" + profile.Name + "\\" + trustDatabase, TTraceState::Remains,
                             ERROR_UNSUPPORTED_TYPE, error.what()};
    }
    return std::nullopt;
}

} // namespace u_Define
