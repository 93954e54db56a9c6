// Who can change what a file's or folder's name leads to, read from its security descriptor. A path
// queued for deletion at the next start of Windows is deleted then by the system, by name, a control
// handed to regsvr32 is loaded by its path, and the log is written by its path: whoever can replace an
// entry on that path, or make a folder on it a link, before the system gets there chooses what the
// system deletes or runs, or what the program writes.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace platform {

// What the file system tells of an open file or folder: whether its volume keeps permissions at all
// (FAT and exFAT keep none: everyone may do everything), and its security descriptor (owner and access
// list, self-relative), empty when it could not be read.
struct FileSecurity {
    bool volumeKeepsPermissions = false;
    std::vector<BYTE> descriptor;
};

// The security of what handle has open (opened with READ_CONTROL), as the system keeps it
// (GetVolumeInformationByHandleW, GetKernelObjectSecurity), or as the reader of a SecurityReaderScope
// gives it.
FileSecurity ReadSecurity(HANDLE handle);

// How security is read while a SecurityReaderScope lives.
using SecurityReader = std::function<FileSecurity(HANDLE handle)>;

// While it lives, ReadSecurity asks reader instead of the system. Wine stores no descriptor on a file
// and makes one up that only the running account may write: a test gives the files and folders it
// plants the descriptors Windows would give them through this. One at a time, on one thread.
class SecurityReaderScope {
public:
    explicit SecurityReaderScope(SecurityReader reader);
    ~SecurityReaderScope();
    SecurityReaderScope(const SecurityReaderScope&) = delete;
    SecurityReaderScope& operator=(const SecurityReaderScope&) = delete;

private:
    SecurityReader previous_;
};

// True when, under descriptor, only the system's own accounts can change the entry or what its name
// leads to: its owner is SYSTEM, Administrators or TrustedInstaller, and no entry of its access list
// allows another account a right that can:
//   - FILE_WRITE_DATA / FILE_ADD_FILE, FILE_APPEND_DATA / FILE_ADD_SUBDIRECTORY: write the file, or put
//     an entry in the folder; and either one, like FILE_WRITE_ATTRIBUTES, is enough to make the entry a
//     reparse point (FSCTL_SET_REPARSE_POINT asks for a handle with one of those three);
//   - FILE_DELETE_CHILD, DELETE: take an entry away, or the entry itself, to put another in its place;
//   - WRITE_DAC, WRITE_OWNER: give oneself any of the above;
//   - GENERIC_WRITE, GENERIC_ALL, MAXIMUM_ALLOWED: the above before they are mapped.
// Entries that only deny, and entries that only pass to the folder's children (inherit-only), grant
// nothing here. A descriptor without an owner, or without an access list (everyone may do
// everything), is false. The account this program runs as is not trusted for being itself: run by an
// elevated administrator, it is the account that administrator's own unelevated programs run as; only
// SYSTEM, which is the system's anyway, counts. alsoTrusted (null: none) is one more account taken as
// the system's (AccountTakenAsTheSystems).
bool NoUserCanRedirectUnder(PSECURITY_DESCRIPTOR descriptor, PSID alsoTrusted = nullptr);

// The same for what handle has open, its security read by ReadSecurity, with AccountTakenAsTheSystems
// trusted as well. False when the descriptor cannot be read.
bool NoUserCanRedirect(HANDLE handle);

// The one account taken as the system's besides SYSTEM, Administrators and TrustedInstaller: under
// Wine, which keeps no permissions, the account every program runs as; null on Windows.
PSID AccountTakenAsTheSystems();

} // namespace platform
