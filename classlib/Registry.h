// The registry object: a root key, the access every open asks for, and at most one open key, the
// current key, whose values are listed, read and deleted and below which relative names are taken.
#pragma once

#include <windows.h>

#include "classlib/Classes.h"
#include "classlib/StringList.h"
#include "platform/Handles.h"

#include <string>

namespace classlib {

// Raised when a value cannot be read as asked; what() is the text the error box shows.
class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

class TRegistry {
public:
    // Root HKEY_CURRENT_USER, full access (KEY_ALL_ACCESS), no key open.
    TRegistry() = default;
    TRegistry(const TRegistry&) = delete;
    TRegistry& operator=(const TRegistry&) = delete;

    // A different root closes the open key; the same root changes nothing.
    void SetRootKey(HKEY root);
    // The access every open asks for. KEY_WOW64_32KEY or KEY_WOW64_64KEY in it choose the registry
    // view on 64-bit Windows, for opens and deletions alike. A different access closes the open key.
    void SetAccess(REGSAM access);

    // Opens key below the open key, or below the root key when none is open or key starts with a
    // backslash. With canCreate a missing key is created. Only a successful open replaces the
    // current key; a failed one leaves everything as it was. A key on the way that is a registry link
    // is never followed: the open fails.
    bool OpenKey(const std::string& key, bool canCreate);
    void CloseKey();

    // Deletes the key named below the open key (or the root key) with all its subkeys, at every
    // depth, each through its own handle. A registry link, there or below, is never deleted through:
    // it stays, with every key above it, and the result is false. The current key is the same
    // afterwards.
    bool DeleteKey(const std::string& key);
    // Deletes a value of the open key; with no key open nothing is deleted.
    bool DeleteValue(const std::string& name);
    // Empties names, then adds the name of every value of the open key in the registry's order.
    void GetValueNames(TStringList& names) const;
    // The text of a REG_SZ or REG_EXPAND_SZ value up to its first NUL, unexpanded; "" for a value
    // that is missing or has no data. Raises ERegistryException for a value of another type, or
    // whose data cannot be read.
    std::string ReadString(const std::string& name) const;

private:
    HKEY BaseKey() const { return current_ ? current_.get() : root_; }

    HKEY root_ = HKEY_CURRENT_USER;
    REGSAM access_ = KEY_ALL_ACCESS;
    platform::RegistryKey current_;
};

} // namespace classlib
