// A user's hive file loaded below HKEY_USERS for the run, and unloaded again on every path.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <string>
#include <type_traits>
#include <utility>

namespace platform {

// How a hive is unloaded: RegUnLoadKeyA, or a stand-in that tests give.
using HiveUnloader = LONG(WINAPI*)(HKEY, LPCSTR);

// Unloads the hive loaded below HKEY_USERS under name, with the privileges that takes enabled for the
// call. Windows refuses while any key of the hive is open, in any process (the user
// profile service or an antivirus may hold one for a moment): a refusal for sharing or access is tried
// again a few times over about a second. ERROR_SUCCESS when the hive is unloaded; otherwise the error
// that keeps it loaded, and a user whose hive stays loaded logs on with a temporary profile.
LONG UnloadHive(const std::string& name, HiveUnloader unload = ::RegUnLoadKeyA) noexcept;
// Tells, through NoteFailure (Token.h), that the hive name stays loaded with error: for an unload
// that has no caller to report to.
void NoteHiveStaysLoaded(const std::string& name, LONG error) noexcept;

// A user's hive file loaded below HKEY_USERS under a name of ours (LoadHive below), with its
// root key open. Unload() closes the root and unloads the hive and tells whether it went; an owner
// that ends, or is given another hive, still holding one unloads it too, on every path, and a hive
// that stays loaded then is told through NoteHiveStaysLoaded. Either way the owner is empty
// afterwards: a hive that stays loaded is reported once.
class LoadedHive {
public:
    LoadedHive() noexcept = default;
    LoadedHive(std::string name, RegistryKey root, HiveUnloader unload = ::RegUnLoadKeyA) noexcept
        : name_(std::move(name)), root_(std::move(root)), unload_(unload) {}
    ~LoadedHive() { UnloadOrNote(); }

    LoadedHive(LoadedHive&& other) noexcept
        : name_(std::move(other.name_)), root_(std::move(other.root_)), unload_(other.unload_) {
        other.name_.clear();
    }
    LoadedHive& operator=(LoadedHive&& other) noexcept {
        if (this != &other) {
            UnloadOrNote();
            name_ = std::move(other.name_);
            root_ = std::move(other.root_);
            unload_ = other.unload_;
            other.name_.clear();
        }
        return *this;
    }
    LoadedHive(const LoadedHive&) = delete;
    LoadedHive& operator=(const LoadedHive&) = delete;

    HKEY get() const noexcept { return root_.get(); }
    const std::string& Name() const noexcept { return name_; }
    explicit operator bool() const noexcept { return !name_.empty(); }

    // ERROR_SUCCESS when the hive is unloaded now, or none was held; otherwise the error that keeps it
    // loaded.
    LONG Unload() noexcept {
        root_.reset();
        if (name_.empty())
            return ERROR_SUCCESS;
        return UnloadHive(std::exchange(name_, std::string()), unload_);
    }

private:
    void UnloadOrNote() noexcept {
        const std::string name = name_;
        if (const LONG unloaded = Unload(); unloaded != ERROR_SUCCESS)
            NoteHiveStaysLoaded(name, unloaded);
    }

    std::string name_;
    RegistryKey root_;
    HiveUnloader unload_ = ::RegUnLoadKeyA;
};

// Loads the hive file (a user's NTUSER.DAT) below HKEY_USERS under name and opens its root, with
// SeBackupPrivilege and SeRestorePrivilege enabled for the call. Empty when it cannot (error: the
// Windows error); a hive half loaded is unloaded again, and told through NoteFailure when it stays.
// The file is UTF-16: a profile folder may have any name. The hive unloads through unload (another
// function than the system's only in tests).
LoadedHive LoadHive(const std::string& name, const std::wstring& file, DWORD* error = nullptr,
                    HiveUnloader unload = ::RegUnLoadKeyA);
// How a hive is loaded: LoadHive, or a stand-in that tests give.
using HiveLoader = LoadedHive (*)(const std::string& name, const std::wstring& file, DWORD* error, HiveUnloader unload);

static_assert(!std::is_copy_constructible_v<LoadedHive> && std::is_nothrow_move_constructible_v<LoadedHive>);

} // namespace platform
