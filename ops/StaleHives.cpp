/*
 * Finds the hives under HKEY_USERS that carry this program's prefix, to unload them or only to
 * report them. Both ways start from FindStaleHives, so they agree on what is stale.
 * StaleHivesThatStay then turns failed unloads into outcomes; StaleHivesPresent changes nothing.
 */
#include "ops/Profiles.h"

#include <cstring>

namespace u_Define {

// TAllUserProfiles::Open loads hives under this prefix plus the SID; hives left under another
// prefix would not be found.
const char* const LOADED_HIVE_PREFIX = "untsal-";

// Only names of ours: a user's own hive (HKEY_USERS\S-1-5-...) is never touched.
std::vector<std::string> FindStaleHives() {
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        DWORD length = sizeof name;
        const LONG result = ::RegEnumKeyExA(HKEY_USERS, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
            break;
        // The length test keeps the comparison, which reads 7 characters, within the name.
        // "UNTSAL-S-1-5-21-7" matches too, as case is ignored.
        if (result == ERROR_SUCCESS && length >= std::strlen(LOADED_HIVE_PREFIX) &&
            ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, static_cast<int>(std::strlen(LOADED_HIVE_PREFIX)),
                             LOADED_HIVE_PREFIX, -1) == CSTR_EQUAL)
            names.emplace_back(name, length);
        // A name too long for the buffer is passed over; another error ends the search with the
        // names found so far.
        if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
            break;
    }
    return names;
}

// The names are read first and unloaded afterwards, as unloading changes the list being read.
std::vector<TStaleHive> UnloadStaleHives(platform::HiveUnloader unload) {
    std::vector<TStaleHive> stale;
    for (const std::string& name : FindStaleHives())
        stale.push_back({name, static_cast<DWORD>(platform::UnloadHive(name, unload))});
    return stale;
}

TTraceOutcomes StaleHivesThatStay(const std::vector<TStaleHive>& hives) {
    TTraceOutcomes stay;
    for (const TStaleHive& hive : hives)
        if (hive.Error != ERROR_SUCCESS)
            stay.push_back(
                {"HKEY_USERS\\" + hive.Name, TTraceState::Remains, hive.Error, ReasonText(TReason::HiveStaysLoaded)});
    return stay;
}

TTraceOutcomes StaleHivesPresent() {
    TTraceOutcomes present;
    for (const std::string& name : FindStaleHives())
        present.push_back({"HKEY_USERS\\" + name, TTraceState::Remains, 0, ReasonText(TReason::StaleHive)});
    return present;
}

} // namespace u_Define
