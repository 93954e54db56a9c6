#include "platform/UnredirectableFile.h"

#include "platform/AdministratorsOnly.h"
#include "platform/FileNames.h"
#include "platform/FolderSecurity.h"
#include "platform/PathText.h"

#include <winternl.h>
#include <ntstatus.h>

namespace platform {

namespace {

// What the file is opened with: to write it, to read its owner, permissions and attributes, and to
// delete it again when it is refused after it was made.
constexpr DWORD kAccess = GENERIC_WRITE | READ_CONTROL | FILE_READ_ATTRIBUTES | DELETE;

NTSTATUS CreateIn(HANDLE folder, const std::wstring& name, AdministratorsOnly& security, FileHandle& file, bool& made) {
    if (security.Attributes() == nullptr)
        return STATUS_INVALID_SECURITY_DESCR;
    UNICODE_STRING text;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder,
                               security.Attributes()->lpSecurityDescriptor);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    const NTSTATUS status = ::NtCreateFile(
        &handle, kAccess | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ, FILE_OPEN_IF,
        FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
    if (NT_SUCCESS(status)) {
        file.reset(handle);
        made = io.Information == FILE_CREATED;
    }
    return status;
}

// Opens name in the open folder, the file itself rather than a link at its name, or makes it there.
// Made relative to the folder's handle by its one name, it cannot land anywhere else, whatever the
// folder's path leads to by now.
DWORD OpenWithoutFollowing(HANDLE folder, const std::wstring& name, FileHandle& file, bool& made) {
    if (name.empty() || name.size() > 0xFFFE / sizeof(wchar_t))
        return ERROR_INVALID_NAME;
    // Written only by this program while it runs; administrators may read it as it grows.
    AdministratorsOnly security(FILE_ALL_ACCESS, true);
    NTSTATUS status = CreateIn(folder, name, security, file, made);
    if (status == STATUS_INVALID_OWNER) {
        // A share whose server does not take the Administrators group as an owner from this account:
        // the file gets the server's choice of owner, and still only SYSTEM and Administrators in.
        AdministratorsOnly withoutOwner(FILE_ALL_ACCESS, false);
        status = CreateIn(folder, name, withoutOwner, file, made);
    }
    if (status == STATUS_FILE_IS_A_DIRECTORY)
        return FILE_REFUSED_FOLDER;
    return NT_SUCCESS(status) ? 0 : ::RtlNtStatusToDosError(status);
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

DWORD WhyExistingFileRefused(const FileSecurity& security, PSID alsoTrusted) {
    if (!security.volumeKeepsPermissions)
        return FILE_REFUSED_NO_PERMISSIONS;
    // Not the account this program runs as, unless it is SYSTEM: run by an elevated administrator, it is
    // also the account of that administrator's unelevated programs, which could rewrite the log after.
    if (security.descriptor.empty() ||
        !NoUserCanRedirectUnder(const_cast<BYTE*>(security.descriptor.data()), alsoTrusted))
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

// The log's folder first, by its path, judged as the file would be (reached by the path given, on a
// volume that keeps permissions); only then the file, made in that folder's handle. A file is never made
// where it would then be refused for its folder.
DWORD UnredirectableFile::OpenFolder(const std::wstring& full, FileHandle& folder) const {
    const std::wstring path = FolderOf(full);
    folder.reset(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder) {
        // Said of the file's path, as making the file there would have said it.
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error;
    }
    FILE_BASIC_INFO basic = {};
    if (!::GetFileInformationByHandleEx(folder.get(), FileBasicInfo, &basic, sizeof basic))
        return ::GetLastError();
    if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FILE_REFUSED_LINK;
    if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_PATH_NOT_FOUND;
    if (!ReadSecurity(folder.get()).volumeKeepsPermissions)
        return FILE_REFUSED_NO_PERMISSIONS;
    // A link to a folder on the way (Wine shows none as one), a mapped drive, a DFS namespace: the
    // system's own path for the folder tells.
    const std::wstring systemPath = FinalPathWithVolume(folder.get());
    if (systemPath.empty() ||
        !SamePath(WithoutTrailingBackslashes(systemPath), WithoutTrailingBackslashes(FullLongPath(path))))
        return FILE_REFUSED_LINK;
    return 0;
}

DWORD UnredirectableFile::Open(const std::wstring& path) {
    file_.reset();
    const std::wstring full = FullPath(path);
    FileHandle folder;
    if (const DWORD why = OpenFolder(full, folder); why != 0)
        return why;
    bool made = false;
    FileHandle file;
    DWORD why = OpenWithoutFollowing(folder.get(), NameOf(full), file, made);
    if (why != 0)
        return why;
    FILE_BASIC_INFO basic = {};
    DWORD names = 0;
    if (!::GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic))
        why = ::GetLastError();
    else if ((basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        why = FILE_REFUSED_LINK;
    else if ((basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        why = FILE_REFUSED_FOLDER;
    else if (names = NameCount(file.get()); names == 0)
        why = ::GetLastError();
    else if (names > 1)
        why = FILE_REFUSED_HARD_LINKS;
    else if (!made)
        why = WhyExistingFileRefused(ReadSecurity(file.get()), AccountTakenAsTheSystems());
    if (why == 0) {
        // A file link the open could not help following (Wine follows every link): the system's own
        // path for the file tells.
        const std::wstring systemPath = FinalPathWithVolume(file.get());
        if (systemPath.empty() || !SamePath(systemPath, FullLongPath(path)))
            why = FILE_REFUSED_LINK;
    }
    if (why != 0) {
        // What a file with that name holds is not ours to change: the refused file stays as it was.
        // One we made goes again, by its handle.
        if (made)
            DeleteByHandle(file.get());
        return why;
    }
    file_ = std::move(file);
    return 0;
}

} // namespace platform
