// Opening and deleting registry keys by handle, so that no key on the way can be a registry link to
// somewhere else. Names are UTF-16.
//
// A user may make any key of their own hive a link (REG_OPTION_CREATE_LINK, a REG_LINK value
// "SymbolicLinkValue" naming another key, HKEY_LOCAL_MACHINE's included). Opened by its path as usual,
// such a key leads the program, which runs as administrator or SYSTEM, into the key it names, and a
// deletion there deletes that key's tree. So every key is opened one name at a time, relative to the
// handle of the key above, with the link itself opened rather than followed (REG_OPTION_OPEN_LINK), and
// every key so opened is checked: a key that holds a value "SymbolicLinkValue" is a link, and is left as
// it is. Nothing is ever opened below it, nor deleted through it.
#pragma once

#include <windows.h>

#include "platform/FileWalk.h"
#include "platform/Handles.h"

#include <string>

namespace platform {

// How deep a deletion goes below the key it deletes: the registry's own limit of 512 levels. A tree
// deeper than that (one someone built to stall the run) stays, told as TooDeep.
constexpr int kDeepestKey = 512;

// Whether an open may create the keys that are missing on the way.
enum class KeyCreation { Never, Allowed };

// Opens path below base, one name at a time as described above, and hands the key out in opened:
// asked with access (KEY_WOW64_32KEY or KEY_WOW64_64KEY in it choose the registry view), and always
// with KEY_QUERY_VALUE, which the check of each key takes. Empty names are skipped, so a trailing
// backslash names the key before it, and an empty path opens base again. Below HKEY_LOCAL_MACHINE
// the first two names are opened in one call: that is where the 32-bit view of 64-bit Windows is a
// link of the system's own (its Software\Classes leads to Software\Classes\Wow6432Node), which the
// view is there to follow, and where only administrators make keys. Done with the key in opened;
// Missing when a key on the way does not exist (with KeyCreation::Never); Link when a key on the way,
// or the key itself, is a link; Changed when a key appeared between finding it missing and creating
// it; Failed with the error otherwise. opened is only written on Done.
WalkStep OpenKeyPath(HKEY base, const std::wstring& path, REGSAM access, KeyCreation creation, RegistryKey& opened);

// Deletes the key path below base with everything below it, each key through its own handle
// (NtDeleteKey), never by name: each is opened below its parent's handle as OpenKeyPath opens keys,
// its subkeys are deleted first, from the highest index down, and then the key itself. A key below it
// that is a link stays, as itself, and so does every key above it; so does a tree deeper than
// kDeepestKey. view is KEY_WOW64_32KEY, KEY_WOW64_64KEY or 0. Done when the key is gone; otherwise
// what kept it: Missing, Link (the key, a key on the way to it or one below it is a link), TooDeep, or
// Failed with the error.
WalkStep DeleteKeyTree(HKEY base, const std::wstring& path, REGSAM view);

} // namespace platform
