// Who can change what a folder's names lead to, read from the folder's security descriptor. A path
// queued for deletion at the next start of Windows is deleted then by the system, by name: whoever can
// add, replace or delete an entry of a folder on that path before the restart can swap a name for a
// link and choose what the system deletes.
#pragma once

#include <windows.h>

namespace platform {

// True when only the system's own accounts can change the folder's entries or its permissions: its
// owner is SYSTEM, Administrators or TrustedInstaller (or self), and no entry of its access list allows
// another account to write in it (add a file or a sub-folder, delete a child) or to change its
// permissions or owner (WRITE_DAC, WRITE_OWNER, or the generic rights that hold them). Entries that
// only deny, and entries that only pass to the folder's children (inherit-only), grant nothing here. A
// descriptor without an owner, or without an access list (everyone may do everything), is false.
//
// self is the account this program runs as, or null: it may be a folder's owner and be allowed to
// write, since a path it could redirect is one it could delete itself anyway. Under SYSTEM it is
// SYSTEM; run by an elevated administrator it is that administrator's account.
bool OnlyAdministratorsCanRedirect(PSECURITY_DESCRIPTOR descriptor, PSID self);

} // namespace platform
