// A file the program writes where others could reach it (its log): opened so that nobody but the
// system's own accounts chooses what the name leads to, or can change the file once it is written.
//
// The program runs as SYSTEM or as an administrator, often given a path in a folder others can write.
// Whoever can put a link at that name, or on the way to it, would have the program write (and start
// afresh) a file of their choosing; whoever may write the file, or change its permissions or owner,
// can rewrite what it says after the run. So the file is opened as it is, never through a link at its
// end, made when it is not there with only SYSTEM and Administrators let in, and refused otherwise.
#pragma once

#include <windows.h>

#include "platform/FolderSecurity.h"
#include "platform/Handles.h"

#include <string>

namespace platform {

// The reasons this unit refuses a file, beside the system's own errors. A link: a link at its name,
// or a path the system reaches it by that is not the path given.
constexpr DWORD FILE_REFUSED_LINK = ERROR_CANT_RESOLVE_FILENAME;
constexpr DWORD FILE_REFUSED_FOLDER = ERROR_DIRECTORY;
constexpr DWORD FILE_REFUSED_HARD_LINKS = ERROR_TOO_MANY_LINKS;
constexpr DWORD FILE_REFUSED_NO_PERMISSIONS = ERROR_NO_SECURITY_ON_OBJECT; // FAT, exFAT
constexpr DWORD FILE_REFUSED_OTHERS_MAY_CHANGE = ERROR_INVALID_OWNER;

// 0 when a file that was there already may be taken: its volume keeps permissions, and nobody but
// SYSTEM, Administrators, TrustedInstaller (and alsoTrusted, where files keep no permissions: see
// AccountTakenAsTheSystems) owns it or may write it or change its permissions or owner: the restart
// queue's judgement of a folder (NoUserCanRedirectUnder), applied to the file. Otherwise why not. Its
// security is read by ReadSecurity (FolderSecurity.h), whose scope a test gives its own reader.
DWORD WhyExistingFileRefused(const FileSecurity& security, PSID alsoTrusted);

// English words for a refusal of this unit ("it is a link, ..."), or null for any other error.
const char* FileRefusalText(DWORD error);

class UnredirectableFile {
public:
    // Opens the file at path (an absolute path) to write it, or makes it with the Administrators group as
    // owner and only SYSTEM and Administrators let in, relative to its folder's handle once that folder
    // is proven. Refused, with nothing made, when the path the system reaches the folder by is not the
    // path's (a link or a DFS namespace on the way, a mapped drive) or its volume keeps no permissions;
    // refused, with nothing in the file changed, when it is a link or a folder, has more than one name (a
    // hard link to someone's file), was there already and is not safe by WhyExistingFileRefused, or is
    // reached by another path. Returns 0, or the refusal or the system's error; then the file stays
    // closed.
    DWORD Open(const std::wstring& path);

    void Close() { file_.reset(); }
    bool IsOpen() const { return static_cast<bool>(file_); }
    HANDLE Get() const { return file_.get(); }

private:
    DWORD OpenFolder(const std::wstring& full, FileHandle& folder) const;

    FileHandle file_;
};

} // namespace platform
