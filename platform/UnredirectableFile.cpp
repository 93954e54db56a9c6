#include "platform/UnredirectableFile.h"

#include "platform/Accounts.h"
#include "platform/AdministratorsOnly.h"
#include "platform/FileWalk.h"
#include "platform/FolderSecurity.h"
#include "platform/PathCompare.h"

namespace platform {

namespace {

// What the file is opened with: to write it, to read its owner, permissions and attributes, and to
// delete it again when it was made through a link.
constexpr DWORD kAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE;

FileHandle OpenWithoutFollowing(const std::wstring& path, bool& made, DWORD& error) {
    // Written only by this program while it runs; administrators may read it as it grows.
    AdministratorsOnly security(FILE_ALL_ACCESS, true);
    FileHandle file(::CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, security.Attributes(), OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file && ::GetLastError() == ERROR_INVALID_OWNER) {
        // A share whose server does not take the Administrators group as an owner from this account:
        // the file gets the server's choice of owner, and still only SYSTEM and Administrators in.
        AdministratorsOnly withoutOwner(FILE_ALL_ACCESS, false);
        file.reset(::CreateFileW(path.c_str(), kAccess, FILE_SHARE_READ, withoutOwner.Attributes(), OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    }
    error = ::GetLastError();
    made = file && error != ERROR_ALREADY_EXISTS;
    if (file)
        error = 0;
    return file;
}

// The path the system reaches the open file by, every link on the way resolved, in the form the
// caller gave ("C:\..." or "\\server\share\..."); "" when it cannot be had. (The walker's own name
// for a handle is the one below the volume's root; here the drive or share matters as well.)
std::wstring SystemPathOf(HANDLE file) {
    std::wstring path(MAX_PATH, L'\0');
    for (int tries = 0; tries < 2; ++tries) {
        const DWORD length = ::GetFinalPathNameByHandleW(file, path.data(), static_cast<DWORD>(path.size()), 0);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            if (path.rfind(LR"(\\?\UNC\)", 0) == 0)
                return L"\\" + path.substr(7);
            if (path.rfind(LR"(\\?\)", 0) == 0)
                return path.substr(4);
            return path;
        }
        path.assign(length, L'\0');
    }
    return {};
}

// The path as given, made whole (GetFullPathNameW) and in long names (GetLongPathNameW), as the
// system gives it back; "" when it cannot be had.
std::wstring FullLongPath(const std::wstring& path) {
    const std::wstring full = FullPath(path);
    if (full.empty())
        return {};
    const DWORD longSize = ::GetLongPathNameW(full.c_str(), nullptr, 0);
    if (longSize == 0)
        return {};
    std::wstring longPath(longSize, L'\0');
    const DWORD longLength = ::GetLongPathNameW(full.c_str(), longPath.data(), longSize);
    if (longLength == 0 || longLength >= longSize)
        return {};
    longPath.resize(longLength);
    return longPath;
}

void DeleteByHandle(HANDLE file) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = TRUE;
    ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

} // namespace

// Built to Microsoft's documentation: Wine stores no permissions on files and makes up what it reads
// back from the Unix mode (its user as owner, everyone let in to read), and its volumes say they keep
// them. The judgement below is tested on descriptors written as Windows gives them.
FileSecurity ReadFileSecurity(HANDLE file) {
    FileSecurity security;
    DWORD flags = 0;
    security.volumeKeepsPermissions =
        ::GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_PERSISTENT_ACLS) != 0;
    constexpr SECURITY_INFORMATION kWhat = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD size = 0;
    ::GetKernelObjectSecurity(file, kWhat, nullptr, 0, &size);
    if (size == 0)
        return security;
    security.descriptor.resize(size);
    if (!::GetKernelObjectSecurity(file, kWhat, security.descriptor.data(), size, &size))
        security.descriptor.clear();
    return security;
}

DWORD WhyExistingFileRefused(const FileSecurity& security, PSID alsoTrusted) {
    if (!security.volumeKeepsPermissions)
        return FILE_REFUSED_NO_PERMISSIONS;
    // Not the account this program runs as, unless it is SYSTEM: run by an elevated administrator, it is
    // also the account of that administrator's unelevated programs, which could rewrite the log after.
    if (security.descriptor.empty() ||
        !OnlyAdministratorsCanRedirect(const_cast<BYTE*>(security.descriptor.data()), alsoTrusted))
        return FILE_REFUSED_OTHERS_MAY_CHANGE;
    return 0;
}

const char* FileRefusalText(DWORD error) {
    switch (error) {
    case FILE_REFUSED_LINK:
        return "the path is a link, or the system reaches the file by another path than the one given (a link on "
               "the way, a mapped or subst drive, or a DFS namespace: give the share's own path)";
    case FILE_REFUSED_FOLDER:
        return "the path is a folder";
    case FILE_REFUSED_HARD_LINKS:
        return "the file has more than one name (a hard link)";
    case FILE_REFUSED_NO_PERMISSIONS:
        return "the volume keeps no permissions (FAT, exFAT): anyone could rewrite the file";
    case FILE_REFUSED_OTHERS_MAY_CHANGE:
        return "the file is there already, and someone other than SYSTEM, Administrators, TrustedInstaller and the "
               "account this program runs as owns it or may write it or change its permissions";
    default:
        return nullptr;
    }
}

DWORD UnredirectableFile::Open(const std::wstring& path) {
    file_.reset();
    bool made = false;
    DWORD why = 0;
    FileHandle file = OpenWithoutFollowing(path, made, why);
    if (!file)
        return why;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (!::GetFileInformationByHandle(file.get(), &info))
        why = ::GetLastError();
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        why = FILE_REFUSED_LINK;
    else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        why = FILE_REFUSED_FOLDER;
    else if (info.nNumberOfLinks > 1)
        why = FILE_REFUSED_HARD_LINKS;
    else if (made)
        why = readSecurity_(file.get()).volumeKeepsPermissions ? 0 : FILE_REFUSED_NO_PERMISSIONS;
    else
        why = WhyExistingFileRefused(readSecurity_(file.get()), AccountTakenAsTheSystems());
    if (why == 0) {
        // A link to a folder on the way, or a file link the open could not help following (Wine follows
        // every link): the system's own path for the file tells.
        const std::wstring systemPath = SystemPathOf(file.get());
        if (systemPath.empty() || !SamePath(systemPath, FullLongPath(path)))
            why = FILE_REFUSED_LINK;
    }
    if (why != 0) {
        // What a file with that name holds is not ours to change: the refused file stays as it was.
        // One we made (through a link on the way, or on a volume without permissions) goes again, by
        // its handle, where it was made.
        if (made)
            DeleteByHandle(file.get());
        return why;
    }
    file_ = std::move(file);
    return 0;
}

} // namespace platform
