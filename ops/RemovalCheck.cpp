#include "ops/u_Define.h"

#include "ops/ProductFacts.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"

#include <algorithm>

namespace u_Define {

namespace {

constexpr DWORD kAllEntries = 63; // every kind of entry, as the tree deleter lists them
constexpr char kRunning[] = " (실행 중)";
constexpr char kMachineRoot[] = "HKEY_LOCAL_MACHINE\\";
constexpr char kCurrentUserRoot[] = "HKEY_CURRENT_USER\\";
constexpr char kUsersRoot[] = "HKEY_USERS\\";
constexpr char kValueSeparator[] = " : ";

// The outcomes are what the program tells the user, so each names its place whole: a registry view
// of 64-bit Windows is named after the key.
std::string ViewName(REGSAM view) {
    if (view == KEY_WOW64_64KEY)
        return " (64비트)";
    if (view == KEY_WOW64_32KEY)
        return " (32비트)";
    return {};
}

// The product's keys are written as parents of what they hold; a key is named without the backslash.
std::string WithoutTrailingBackslash(const std::string& key) {
    return !key.empty() && key.back() == '\\' ? key.substr(0, key.size() - 1) : key;
}

std::string UserRootName(const TUserProfile& profile) {
    return profile.Name.empty() ? kCurrentUserRoot : kUsersRoot + profile.Name + "\\";
}

// Why a file or folder that is still there stays: the error of opening it as a deletion would, or
// the state that keeps a deletion from it. 0 when neither tells.
DWORD WhyItStays(const std::string& path) {
    const platform::FileHandle opened(
        ::CreateFileA(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!opened)
        return ::GetLastError();
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return ERROR_DIR_NOT_EMPTY;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
        return ERROR_ACCESS_DENIED;
    return 0;
}

class TCheck {
public:
    TTraceOutcomes outcomes;

    void Gone(const std::string& trace) { outcomes.push_back({trace, TTraceState::Gone, 0}); }
    void Remains(const std::string& trace, DWORD error) { outcomes.push_back({trace, TTraceState::Remains, error}); }

    // A file or folder that is still there: queued for the next start, or it remains. A link never
    // counts as queued, even where its path was: it may have been put there after, and what the
    // restart then deletes is not ours to promise.
    void Stays(const std::string& path) {
        if (!platform::IsLink(path) && IsQueuedForRestart(path))
            outcomes.push_back({path, TTraceState::QueuedForRestart, 0});
        else
            Remains(path, WhyItStays(path));
    }

    void File(const std::string& path) {
        if (platform::FileExistsAt(path))
            Stays(path);
        else
            Gone(path);
    }

    // A folder that is still there is told by what it still holds, each entry on its own, and then by
    // itself. A link is told as itself: what it leads to is not the product's.
    void Folder(const std::string& path) {
        const DWORD attributes = ::GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            Gone(path);
            return;
        }
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !platform::IsLink(path)) {
            const std::string inside = platform::AddTrailingBackslash(path);
            platform::ListEntries(inside + "*.*", kAllEntries, [&](const platform::FoundEntry& entry) {
                if (entry.name == "." || entry.name == "..")
                    return;
                if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                    Folder(inside + entry.name);
                else
                    Stays(inside + entry.name);
            });
        }
        Stays(path);
    }

    void Key(HKEY root, const std::string& rootName, const std::string& key, REGSAM view) {
        const std::string trace = rootName + key + ViewName(view);
        platform::RegistryKey opened;
        if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, opened.put()) != ERROR_SUCCESS) {
            Gone(trace);
            return;
        }
        opened.reset();
        Remains(trace, ::RegOpenKeyExA(root, key.c_str(), 0, DELETE | view, opened.put()));
    }

    void Value(HKEY root, const std::string& rootName, const std::string& key, const std::string& name, REGSAM view) {
        const std::string trace = rootName + WithoutTrailingBackslash(key) + kValueSeparator + name + ViewName(view);
        platform::RegistryKey opened;
        if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ | view, opened.put()) != ERROR_SUCCESS ||
            ::RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            Gone(trace);
            return;
        }
        opened.reset();
        Remains(trace, ::RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE | view, opened.put()));
    }

    // Every value of the key whose text is the publisher's name, as the removal reads a text: up to
    // its first NUL.
    void PublisherValues(HKEY root, const std::string& rootName, const std::string& key) {
        const std::string trace = rootName + WithoutTrailingBackslash(key) + kValueSeparator;
        platform::RegistryKey opened;
        bool found = false;
        DWORD longestName = 0;
        DWORD longestData = 0;
        if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, opened.put()) == ERROR_SUCCESS &&
            ::RegQueryInfoKeyA(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
            std::string name(longestName + 1, '\0');
            std::string data(longestData + 1, '\0');
            for (DWORD index = 0;; ++index) {
                DWORD nameLength = static_cast<DWORD>(name.size());
                DWORD size = longestData;
                DWORD type = 0;
                std::fill(data.begin(), data.end(), '\0');
                const LONG result = ::RegEnumValueA(opened.get(), index, name.data(), &nameLength, nullptr, &type,
                                                    reinterpret_cast<BYTE*>(data.data()), &size);
                if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
                    break;
                if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
                    continue;
                if (std::string(data.c_str()) == product::kPublisherName) {
                    found = true;
                    Remains(trace + name.substr(0, nameLength) + " = " + product::kPublisherName, 0);
                }
            }
        }
        if (!found)
            Gone(trace + product::kPublisherName);
    }

    void ProfileFolderTrace(const std::string& folder, const std::string& unwritable, const std::string& name,
                            bool isFolder) {
        if (!folder.empty()) {
            if (isFolder)
                Folder(folder + name);
            else
                File(folder + name);
        } else if (!unwritable.empty()) {
            // Never looked at under a look-alike path: the user is told where to look.
            Remains(unwritable + name, ERROR_NO_UNICODE_TRANSLATION);
        }
    }
};

} // namespace

TTraceOutcomes CheckRemoval(const std::vector<TUserProfile>& profiles) {
    TCheck check;
    const std::vector<std::string> programFiles = ProgramFilesFolders();
    const std::vector<std::string> programs = ProductPrograms(programFiles);
    const std::vector<TProgramLook> running = LookForPrograms(programs);
    for (std::size_t i = 0; i < programs.size(); ++i) {
        if (running[i].State == TProgramState::NotRunning)
            check.Gone(programs[i] + kRunning);
        else
            check.Remains(programs[i] + kRunning, running[i].Error);
    }
    for (const TUserProfile& profile : profiles) {
        check.ProfileFolderTrace(profile.DesktopFolder, profile.DesktopFolderUnwritable,
                                 std::string(product::kName) + product::kShortcutExtension, false);
        check.ProfileFolderTrace(profile.ProgramsFolder, profile.ProgramsFolderUnwritable, product::kName, true);
    }
    for (const std::string& folder : programFiles)
        check.Folder(folder + product::kInstallFolder);

    for (const REGSAM view : MachineRegistryViews()) {
        check.Key(HKEY_LOCAL_MACHINE, kMachineRoot, std::string(product::kClassesKey) + product::kControlClassId, view);
        check.Value(HKEY_LOCAL_MACHINE, kMachineRoot, product::kRunKey, product::kName, view);
        check.Key(HKEY_LOCAL_MACHINE, kMachineRoot, std::string(product::kUninstallKey) + product::kName, view);
    }

    const std::string windows = GetFolderPath(FOLDER_WINDOWS);
    if (!windows.empty()) {
        const std::string control = windows + product::kControl;
        check.File(control);
        check.File(platform::ChangeExtension(control, ".inf"));
    }
    for (const std::string& folder : SystemFolders()) {
        check.File(folder + product::kControlInstaller);
        check.File(folder + product::kDataFile);
    }

    for (const TUserProfile& profile : profiles) {
        const std::string root = UserRootName(profile);
        check.Key(profile.RegistryRoot, root, std::string(product::kCertificatesKey) + product::kCertificateThumbprint,
                  0);
        for (const char* key : product::kTrustDatabaseKeys)
            check.PublisherValues(profile.RegistryRoot, root, key);
    }
    return check.outcomes;
}

TRemovalEnd RemovalEnd(const TTraceOutcomes& outcomes) {
    TRemovalEnd end = TRemovalEnd::Complete;
    for (const TTraceOutcome& outcome : outcomes) {
        if (outcome.State == TTraceState::Remains)
            return TRemovalEnd::Incomplete;
        if (outcome.State == TTraceState::QueuedForRestart)
            end = TRemovalEnd::CompleteAtRestart;
    }
    return end;
}

} // namespace u_Define
