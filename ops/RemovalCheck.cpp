#include "ops/RemovalCheck.h"

#include "ops/Files.h"
#include "ops/Places.h"
#include "ops/Processes.h"
#include "ops/Profiles.h"
#include "ops/ProductFacts.h"
#include "platform/Accounts.h"
#include "platform/FileSystem.h"
#include "platform/Handles.h"
#include "platform/KoreanText.h"
#include "platform/PathText.h"
#include "platform/RegistryKeys.h"
#include "platform/RestartQueue.h"
#include "platform/WindowsView.h"

#include <algorithm>

namespace u_Define {

namespace {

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

// Each place is looked at the way the stages reach it (platform/FileWalk.h): from its root, by handle,
// never through a link, so the end never names what lies behind one.
class TCheck {
public:
    TTraceOutcomes outcomes;

    void Gone(const std::string& trace) { outcomes.push_back({trace, TTraceState::Gone, 0, {}}); }
    void Remains(const std::string& trace, DWORD error, const std::string& reason = {}) {
        outcomes.push_back({trace, TTraceState::Remains, error, reason});
    }

    // An entry that is still there: queued for the next start, or it remains. A link never counts as
    // queued, even where its path was: it may have been put there after, and what the restart then
    // deletes is not ours to promise. Nor does an entry that a rename queued after its deletion puts back.
    void Stays(const platform::WalkedFolder& folder, const platform::ListedEntry& entry) {
        const std::wstring path = folder.PathOf(entry);
        if (entry.IsLink()) {
            Remains(platform::KoreanShownFromWide(path), 0, ReasonText(TReason::Link));
            return;
        }
        const platform::AtRestart atRestart = platform::WhatRestartDoesTo(path);
        if (atRestart == platform::AtRestart::Deleted) {
            outcomes.push_back({platform::KoreanShownFromWide(path), TTraceState::QueuedForRestart, 0, {}});
            InUse(entry, path);
        } else if (atRestart == platform::AtRestart::PutBack) {
            Remains(platform::KoreanShownFromWide(path), 0, ReasonText(TReason::PutBackAtRestart));
        } else {
            const platform::WalkStep why = folder.WhyItStays(entry);
            Remains(platform::KoreanShownFromWide(path), why.error,
                    why.result == platform::WalkResult::Changed ? ReasonText(TReason::Changed) : "");
            if (why.result == platform::WalkResult::Failed && HeldOpen(why.error))
                InUse(entry, path);
        }
    }

    // The errors of a file another process has open: without delete sharing, with a range locked, or
    // mapped into memory.
    static bool HeldOpen(DWORD error) {
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
    }

    // The last outcome is a file in use. The Restart Manager takes files only: a folder that stays is
    // told by the files it holds.
    void InUse(const platform::ListedEntry& entry, const std::wstring& path) {
        if (!entry.IsFolder())
            outcomes.back().InUse = path;
    }

    // A place the walk did not reach: missing, or what stopped the walk remains in its stead.
    void Unreached(const std::wstring& path, const platform::WalkStep& step, bool atPath) {
        switch (step.result) {
        case platform::WalkResult::Done:
        case platform::WalkResult::Missing:
            Gone(platform::KoreanShownFromWide(path));
            break;
        case platform::WalkResult::Link:
            Remains(platform::KoreanShownFromWide(path), 0,
                    atPath ? ReasonText(TReason::Link) : ReasonText(TReason::LinkOnTheWay));
            break;
        case platform::WalkResult::Changed:
            Remains(platform::KoreanShownFromWide(path), step.error, ReasonText(TReason::Changed));
            break;
        case platform::WalkResult::Failed:
            Remains(platform::KoreanShownFromWide(path), step.error);
            break;
        case platform::WalkResult::TooDeep:
            Remains(platform::KoreanShownFromWide(path), 0, ReasonText(TReason::TooDeep));
            break;
        }
    }

    // Whether the key just opened for a look (step; above: the open of its parent) is there to be
    // looked at further. Missing is gone; a link, at the key or above it, remains with why.
    bool KeyStays(const std::string& trace, const platform::WalkStep& step, const platform::WalkStep& above) {
        switch (step.result) {
        case platform::WalkResult::Done:
            return true;
        case platform::WalkResult::Link:
            Remains(trace, 0, above ? ReasonText(TReason::Link) : ReasonText(TReason::LinkOnTheWay));
            return false;
        default:
            Gone(trace);
            return false;
        }
    }

    void File(const TPlace& place) {
        const platform::FolderChain walk = platform::Reach(place.Root, platform::FolderOf(place.Path));
        if (!walk.Step()) {
            Unreached(place.Path, walk.Step(), false);
            return;
        }
        platform::ListedEntry entry;
        // A folder that cannot be searched may still hold the file: only "not there" is gone.
        if (const platform::WalkStep found = walk.Target().Find(platform::NameOf(place.Path), entry); !found) {
            // Gone now, but a rename queued for the next start puts a file there (an updater's pending
            // replace): it is back after the restart.
            if (found.result == platform::WalkResult::Missing &&
                platform::WhatRestartDoesTo(place.Path) == platform::AtRestart::PutBack)
                Remains(platform::KoreanShownFromWide(place.Path), 0, ReasonText(TReason::PutBackAtRestart));
            else
                Unreached(place.Path, found, true);
            return;
        }
        // A folder of the file's name (a link to one included) is no file: the stages leave it alone.
        if (entry.IsFolder())
            Gone(platform::KoreanShownFromWide(place.Path));
        else
            Stays(walk.Target(), entry);
    }

    // A folder that is still there is told by what it still holds, each entry on its own, and then by
    // itself. A link is told as itself.
    void Folder(const TPlace& place) {
        const platform::FolderChain walk = platform::Reach(place.Root, place.Path);
        // Parent(): the walk got as far as the folder's own entry.
        if (!walk.Step()) {
            Unreached(place.Path, walk.Step(), walk.Parent() != nullptr);
            return;
        }
        Contents(walk.Target());
        if (const platform::WalkedFolder* parent = walk.Parent())
            Stays(*parent, walk.Entry());
    }

    // One walk, each entry told once: a folder after what it holds.
    void Contents(const platform::WalkedFolder& folder) {
        class Look : public platform::TreeVisitor {
        public:
            explicit Look(TCheck& check) : check_(check) {}

            void AtLeaf(const platform::WalkedFolder& in, const platform::ListedEntry& entry) override {
                check_.Stays(in, entry);
            }
            void NotEntered(const platform::WalkedFolder& in, const platform::ListedEntry& entry,
                            const platform::WalkStep& why) override {
                if (why.result != platform::WalkResult::Missing)
                    check_.Unreached(in.PathOf(entry), why, true);
            }
            void AfterFolder(const platform::WalkedFolder& in, const platform::ListedEntry& entry,
                             const platform::WalkedFolder&) override {
                check_.Stays(in, entry);
            }

        private:
            TCheck& check_;
        } look(*this);
        // What a listing that failed part-way did not list is not known: the folder remains with its error.
        if (const DWORD error = platform::WalkTree(folder, look); error != 0)
            Remains(platform::KoreanShownFromWide(folder.Path()), error);
    }

    // A key is looked at as the stages reach it: one name at a time, never through a registry link
    // (platform/RegistryKeys.h). A link where the key or a key above it should be remains, as itself:
    // what it leads to is never looked at.
    void Key(HKEY root, const std::string& rootName, const std::string& key, REGSAM view) {
        const std::string trace = rootName + key + ViewName(view);
        const std::size_t split = key.rfind('\\') + 1;
        const std::wstring name = platform::WideFromKorean(key.substr(split));
        platform::RegistryKey parent;
        platform::RegistryKey opened;
        const platform::WalkStep above = platform::OpenKeyPath(root, platform::WideFromKorean(key.substr(0, split)),
                                                               KEY_READ | view, platform::KeyCreation::Never, parent);
        const platform::WalkStep step =
            above ? platform::OpenKeyPath(parent.get(), name, KEY_READ | view, platform::KeyCreation::Never, opened)
                  : above;
        if (!KeyStays(trace, step, above))
            return;
        const bool holdsALink = HoldsALink(opened.get(), view, 0);
        opened.reset();
        Remains(trace,
                platform::OpenKeyPath(parent.get(), name, DELETE | view, platform::KeyCreation::Never, opened).error,
                holdsALink ? ReasonText(TReason::LinkInside) : "");
    }

    // Whether a registry link lies anywhere below key: the removal leaves it, and every key above it.
    static bool HoldsALink(HKEY key, REGSAM view, int depth) {
        DWORD subkeys = 0;
        DWORD longest = 0;
        if (depth >= platform::kDeepestKey ||
            ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, &longest, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr) != ERROR_SUCCESS)
            return false;
        std::wstring name(longest + 1, L'\0');
        for (DWORD index = 0; index < subkeys; ++index) {
            DWORD length = static_cast<DWORD>(name.size());
            if (::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                continue;
            platform::RegistryKey subkey;
            const platform::WalkStep step = platform::OpenKeyPath(key, name.substr(0, length), KEY_READ | view,
                                                                  platform::KeyCreation::Never, subkey);
            if (step.result == platform::WalkResult::Link || (step && HoldsALink(subkey.get(), view, depth + 1)))
                return true;
        }
        return false;
    }

    void Value(HKEY root, const std::string& rootName, const std::string& key, const std::string& name, REGSAM view) {
        const std::string trace = rootName + WithoutTrailingBackslash(key) + kValueSeparator + name + ViewName(view);
        platform::RegistryKey opened;
        const platform::WalkStep step = platform::OpenKeyPath(root, platform::WideFromKorean(key), KEY_READ | view,
                                                              platform::KeyCreation::Never, opened);
        if (!KeyStays(trace, step, step))
            return;
        if (::RegQueryValueExA(opened.get(), name.c_str(), nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            Gone(trace);
            return;
        }
        opened.reset();
        Remains(trace, platform::OpenKeyPath(root, platform::WideFromKorean(key), KEY_SET_VALUE | view,
                                             platform::KeyCreation::Never, opened)
                           .error);
    }

    // Every value of the key whose text is the publisher's name, as the removal reads a text: up to
    // its first NUL.
    void PublisherValues(HKEY root, const std::string& rootName, const std::string& key) {
        const std::string trace = rootName + WithoutTrailingBackslash(key) + kValueSeparator;
        platform::RegistryKey opened;
        bool found = false;
        DWORD longestName = 0;
        DWORD longestData = 0;
        const platform::WalkStep step =
            platform::OpenKeyPath(root, platform::WideFromKorean(key), KEY_READ, platform::KeyCreation::Never, opened);
        if (step.result == platform::WalkResult::Link) {
            Remains(trace + product::kPublisherName, 0, ReasonText(TReason::LinkOnTheWay));
            return;
        }
        if (step && ::RegQueryInfoKeyA(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       &longestName, &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
            // The longest name is counted in UTF-16 characters: each may take two bytes in code page
            // 949, and a Korean name in a buffer of its character count would not be read at all.
            std::string name((longestName + 1) * 2, '\0');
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

    // One of the user's places, looked at as the stages reach it. Outside the profile, without the
    // user's token, it is not looked at as this process: it stays, and the end says why.
    void UserPlace(const TUserProfile& profile, const std::wstring& folder, const std::string& name, bool isFolder) {
        TPlace place;
        switch (u_Define::ProfilePlace(profile, folder, name, place)) {
        case TPlaceReach::Unresolved:
            break;
        case TPlaceReach::OutsideProfile:
            Remains(platform::KoreanShownFromWide(place.Path), 0, ReasonText(TReason::OutsideProfile));
            break;
        case TPlaceReach::Reached:
            if (isFolder)
                Folder(place);
            else
                File(place);
            break;
        }
    }

    // The user's places while this thread acts as the user, where their token is had. Impersonation
    // that fails closes the door: the places are not looked at as this process, and stay, with the
    // error.
    void Profile(const TUserProfile& profile) {
        const std::string shortcut = std::string(product::kName) + product::kShortcutExtension;
        const platform::ImpersonationScope asTheUser(profile.Token);
        if (profile.Token != nullptr && !asTheUser.Active()) {
            for (const auto& [folder, name] : {std::pair{&profile.DesktopFolder, shortcut},
                                               std::pair{&profile.ProgramsFolder, std::string(product::kName)}}) {
                TPlace place;
                if (u_Define::ProfilePlace(profile, *folder, name, place) != TPlaceReach::Unresolved)
                    Remains(platform::KoreanShownFromWide(place.Path), asTheUser.Error(),
                            ReasonText(TReason::NotAsTheUser));
            }
            return;
        }
        UserPlace(profile, profile.DesktopFolder, shortcut, false);
        UserPlace(profile, profile.ProgramsFolder, product::kName, true);
    }
};

} // namespace

TTraceOutcomes CheckRemoval(const std::vector<TUserProfile>& profiles) {
    TTraceOutcomes outcomes = CheckMachine();
    for (const TUserProfile& profile : profiles) {
        TTraceOutcomes own = CheckProfile(profile);
        outcomes.insert(outcomes.end(), own.begin(), own.end());
    }
    return outcomes;
}

TTraceOutcomes CheckMachine() {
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
    for (const std::string& folder : programFiles)
        check.Folder(PlaceIn(folder, product::kInstallFolder));

    for (const REGSAM view : MachineRegistryViews()) {
        check.Key(HKEY_LOCAL_MACHINE, kMachineRoot, std::string(product::kClassesKey) + product::kControlClassId, view);
        check.Value(HKEY_LOCAL_MACHINE, kMachineRoot, product::kRunKey, product::kName, view);
        check.Key(HKEY_LOCAL_MACHINE, kMachineRoot, std::string(product::kUninstallKey) + product::kName, view);
    }

    const std::string windows = GetFolderPath(FOLDER_WINDOWS);
    if (!windows.empty()) {
        check.File(PlaceIn(windows, product::kControl));
        check.File(PlaceIn(windows, platform::ChangeExtension(product::kControl, ".inf")));
    }
    {
        // The System folders by their real paths; one that only a walk without redirection reaches
        // remains, not looked at, when redirection stays on.
        const platform::NativeFileSystemScope native;
        const TSystemFolders system = SystemFoldersWithin(platform::RunsRedirected(), native.NamesAreReal());
        for (const std::string& folder : system.Reached) {
            check.File(PlaceIn(folder, product::kControlInstaller));
            check.File(PlaceIn(folder, product::kDataFile));
        }
        for (const std::string& folder : system.Unreached) {
            check.Remains(folder + product::kControlInstaller, 0, ReasonText(TReason::SystemFolderUnreached));
            check.Remains(folder + product::kDataFile, 0, ReasonText(TReason::SystemFolderUnreached));
        }
    }
    return check.outcomes;
}

void AskWhoHolds(TTraceOutcomes& outcomes) {
    // The manager's library is loaded at the first question, and it opens every process it looks at:
    // neither is done on a user's behalf.
    if (platform::ThreadActsAsAnotherUser())
        return;
    std::size_t asked = 0;
    for (TTraceOutcome& outcome : outcomes) {
        if (outcome.InUse.empty() || outcome.Holders || asked == kMostHoldersAsked)
            continue;
        outcome.Holders = platform::FileHolders(outcome.InUse);
        ++asked;
    }
}

TTraceOutcomes CheckProfile(const TUserProfile& profile) {
    TCheck check;
    check.Profile(profile);
    const std::string root = UserRootName(profile);
    check.Key(profile.RegistryRoot, root, std::string(product::kCertificatesKey) + product::kCertificateThumbprint, 0);
    for (const char* key : product::kTrustDatabaseKeys)
        check.PublisherValues(profile.RegistryRoot, root, key);
    return check.outcomes;
}

} // namespace u_Define
