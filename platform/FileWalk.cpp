#include "platform/FileWalk.h"

#include "platform/FileNames.h"
#include "platform/FolderSecurity.h"
#include "platform/PathText.h"

#include <winternl.h>
#include <ntstatus.h>

#include <utility>

// Not declared by the toolchain's headers.
extern "C" NTSTATUS NTAPI NtQueryDirectoryFile(HANDLE file, HANDLE event, PVOID apcRoutine, PVOID apcContext,
                                               PIO_STATUS_BLOCK ioStatus, PVOID buffer, ULONG length,
                                               FILE_INFORMATION_CLASS informationClass, BOOLEAN returnSingleEntry,
                                               PUNICODE_STRING fileName, BOOLEAN restartScan);

namespace platform {

namespace {

// The handle-based deletion of Windows 10 1809 and later: the name goes at once (even while others
// hold the file open with delete sharing), and a read-only file can go without touching its
// attributes, which a file with other names shares with them. The toolchain's headers hide the class
// and its flags behind a version test.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;
constexpr DWORD kDispositionIgnoreReadOnly = 0x10;

// The attributes that keep a file or folder from being deleted, or hide it: cleared through the
// handle where the system cannot ignore them.
constexpr DWORD kClearable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// What may stay of a file's attributes once those are cleared.
constexpr DWORD kKept =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_TEMPORARY;

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A folder is held to be listed, proven (FileAttributeTagInfo) and judged (its security descriptor,
// NoUserCanRedirect); it is deleted through a handle of its own (Remove).
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
// Enough for a few hundred entries per call.
constexpr std::size_t kListingBytes = 32 * 1024;
// The longest name a counted text holds: its length is 16 bits of bytes.
constexpr std::size_t kLongestCountedName = 0xFFFE / sizeof(wchar_t);

// Opens made so far (WalkerOpens).
std::uint64_t opens = 0;

ListingReader& Reader() {
    static ListingReader reader = ::GetFileInformationByHandleEx;
    return reader;
}

WalkStep Failure(DWORD error) {
    return {WalkResult::Failed, error};
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

bool IsLinkKind(DWORD reparseTag) {
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag);
}

// name as the system's counted text; false when it is too long for one: cut to fit, it would name
// something else.
bool Counted(const std::wstring& name, UNICODE_STRING& text) {
    if (name.size() > kLongestCountedName)
        return false;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    return true;
}

WalkStep StepOf(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return {};
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_OBJECT_PATH_NOT_FOUND:
    case STATUS_DELETE_PENDING:
        return {WalkResult::Missing, ::RtlNtStatusToDosError(status)};
    // Listed as a file and now a folder, or the other way round.
    case STATUS_NOT_A_DIRECTORY:
    case STATUS_FILE_IS_A_DIRECTORY:
        return {WalkResult::Changed, ::RtlNtStatusToDosError(status)};
    default:
        return Failure(::RtlNtStatusToDosError(status));
    }
}

// Opens name, one name, relative to the folder handle: the link itself rather than what it leads to.
// An empty name opens the folder itself once more.
WalkStep OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, FileHandle& opened) {
    UNICODE_STRING text;
    if (!Counted(name, text))
        return StepOf(STATUS_NAME_TOO_LONG);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    ++opens;
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
                       options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        opened.reset(handle);
    return StepOf(status);
}

// The handle holds the listed entry (the header's top says why this is enough): a link exactly when
// asked for one, by its own attributes where the system shows them, and the listed file ID, or else
// folderPath\name as the system names it. GetFileInformationByHandle would read the volume's serial
// number too, which under Wine costs more than all the rest of a deletion.
WalkStep Prove(HANDLE handle, const ListedEntry& entry, bool asLink, const std::wstring& folderPath,
               DWORD& attributes) {
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return Failure(::GetLastError());
    attributes = tag.FileAttributes;
    if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        if (IsLinkKind(tag.ReparseTag) != asLink || (!asLink && tag.ReparseTag != entry.reparseTag))
            return {WalkResult::Changed, 0};
    } else if (asLink) {
        return {WalkResult::Link, 0};
    }
    FILE_INTERNAL_INFORMATION internal = {};
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = ::NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation);
    if (!NT_SUCCESS(status))
        return Failure(::RtlNtStatusToDosError(status));
    if (IsFileId(entry.fileId) && IsFileId(internal.IndexNumber.QuadPart))
        return internal.IndexNumber.QuadPart == entry.fileId ? WalkStep{} : WalkStep{WalkResult::Changed, 0};
    DWORD error = 0;
    const std::wstring finalPath = FinalPath(handle, error);
    if (finalPath.empty())
        return {WalkResult::Changed, error};
    return SamePath(finalPath, Joined(folderPath, entry.name)) ? WalkStep{} : WalkStep{WalkResult::Changed, 0};
}

bool Unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

// Deletes what handle holds. FileDispositionInfoEx is asked first every time: Windows before 10 1809,
// file systems other than NTFS and Wine refuse it at once, without an open, so nothing is learnt and
// kept. Without it, attributes are cleared only for a file with one name: they belong to the file, and
// its other names would change with it.
WalkStep Dispose(HANDLE handle, DWORD attributes, ReadOnly readOnly) {
    FILE_DISPOSITION_INFO_EX posix = {kDispositionDelete | kDispositionPosixSemantics |
                                      (readOnly == ReadOnly::Goes ? kDispositionIgnoreReadOnly : 0)};
    if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &posix, sizeof posix))
        return {};
    if (const DWORD error = ::GetLastError(); !Unsupported(error))
        return Failure(error);
    if (readOnly == ReadOnly::Goes && (attributes & kClearable) != 0 && NameCount(handle) == 1) {
        FILE_BASIC_INFO basic = {}; // times 0: unchanged
        basic.FileAttributes = (attributes & kKept) != 0 ? attributes & kKept : FILE_ATTRIBUTE_NORMAL;
        // Its failure shows in the deletion's.
        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return {};
    return Failure(::GetLastError());
}

template <typename Info>
ListedEntry Listed(const Info& info) {
    ListedEntry entry;
    entry.name.assign(info.FileName, info.FileNameLength / sizeof(wchar_t));
    entry.attributes = info.FileAttributes;
    // For a reparse point the listing gives its kind where the extended attributes' size would be.
    entry.reparseTag = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? info.EaSize : 0;
    entry.fileId = info.FileId.QuadPart;
    return entry;
}

// A folder's listing read from its handle a batch at a time, so that a walk keeps one for each level it
// is in and comes back to it: the system keeps the place in the listing with the handle.
class Listing {
public:
    explicit Listing(HANDLE folder) : folder_(folder) {}

    // The next entry, "." and ".." included, in the file system's order; false at the end, or when the
    // listing failed (Error()).
    bool Next(ListedEntry& entry) {
        while (at_ >= batch_.size()) {
            if (ended_ || !Read())
                return false;
        }
        entry = std::move(batch_[at_++]);
        return true;
    }
    DWORD Error() const { return error_; }

private:
    bool Read() {
        batch_.clear();
        at_ = 0;
        // 8-byte aligned, as the entries in it are; only while a batch is read, so that a walk's levels
        // each keep their entries, not a buffer.
        std::vector<std::uint64_t> buffer(kListingBytes / sizeof(std::uint64_t));
        const FILE_INFO_BY_HANDLE_CLASS kind = started_ ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
        started_ = true;
        if (!Reader()(folder_, kind, buffer.data(), static_cast<DWORD>(kListingBytes))) {
            const DWORD error = ::GetLastError();
            error_ = error == ERROR_NO_MORE_FILES ? 0 : error;
            ended_ = true;
            return false;
        }
        for (const auto* at = reinterpret_cast<const BYTE*>(buffer.data());;) {
            const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
            batch_.push_back(Listed(*info));
            if (info->NextEntryOffset == 0)
                break;
            at += info->NextEntryOffset;
        }
        return true;
    }

    HANDLE folder_;
    std::vector<ListedEntry> batch_;
    std::size_t at_ = 0;
    bool started_ = false;
    bool ended_ = false;
    DWORD error_ = 0;
};

} // namespace

std::uint64_t WalkerOpens() {
    return opens;
}

bool ListedEntry::IsLink() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkKind(reparseTag);
}

ListingReaderScope::ListingReaderScope(ListingReader reader) : previous_(std::exchange(Reader(), std::move(reader))) {}

ListingReaderScope::~ListingReaderScope() {
    Reader() = std::move(previous_);
}

WalkedFolder::WalkedFolder(FileHandle handle, std::wstring path, std::wstring finalPath, const WalkedFolder* parent)
    : handle_(std::move(handle)), path_(std::move(path)), finalPath_(std::move(finalPath)), parent_(parent),
      depth_(parent != nullptr ? parent->depth_ + 1 : 0) {}

std::wstring WalkedFolder::PathOf(const ListedEntry& entry) const {
    return Joined(path_, entry.name);
}

// Looked up through a handle of its own: the system keeps the first name asked of a listing handle
// for all later calls on it.
WalkStep WalkedFolder::Find(const std::wstring& name, ListedEntry& entry) const {
    UNICODE_STRING text;
    if (!Counted(name, text))
        return Failure(ERROR_FILENAME_EXCED_RANGE);
    FileHandle listing;
    if (const WalkStep opened = OpenRelative(handle_.get(), L"", FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, listing);
        !opened)
        return opened.result == WalkResult::Missing ? Failure(opened.error) : opened;
    std::vector<std::uint64_t> buffer(1024);
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = ::NtQueryDirectoryFile(listing.get(), nullptr, nullptr, nullptr, &io, buffer.data(),
                                                   static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t)),
                                                   FileIdBothDirectoryInformation, TRUE, &text, TRUE);
    if (status == STATUS_NO_SUCH_FILE || status == STATUS_NO_MORE_FILES || status == STATUS_OBJECT_NAME_NOT_FOUND)
        return {WalkResult::Missing, ERROR_FILE_NOT_FOUND};
    if (!NT_SUCCESS(status))
        return Failure(::RtlNtStatusToDosError(status));
    entry = Listed(*reinterpret_cast<const FILE_ID_BOTH_DIR_INFORMATION*>(buffer.data()));
    // The name is also a pattern to the system: "*" in a path from a user's hive would match anything.
    if (!SamePath(entry.name, name) || entry.IsDot())
        return {WalkResult::Missing, ERROR_FILE_NOT_FOUND};
    return {};
}

WalkStep WalkedFolder::Open(const ListedEntry& entry, ACCESS_MASK access, ULONG options, bool asLink,
                            FileHandle& opened, DWORD& attributes) const {
    if (entry.IsDot() || entry.name.empty())
        return Failure(ERROR_BAD_PATHNAME);
    if (const WalkStep step = OpenRelative(handle_.get(), entry.name, access, options, opened); !step)
        return step;
    return Prove(opened.get(), entry, asLink, finalPath_, attributes);
}

WalkStep WalkedFolder::Enter(const ListedEntry& entry, std::unique_ptr<WalkedFolder>& folder) const {
    if (entry.IsLink())
        return {WalkResult::Link, 0};
    std::wstring path = PathOf(entry);
    if (depth_ >= kDeepestFolder || path.size() > kLongestPath)
        return {WalkResult::TooDeep, 0};
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step = Open(entry, kFolderAccess, FILE_DIRECTORY_FILE, false, opened, attributes); !step)
        return step;
    // Proven, the system names it so: where no ID proved it, that name was read and compared.
    folder.reset(new WalkedFolder(std::move(opened), std::move(path), Joined(finalPath_, entry.name), this));
    return {};
}

WalkStep WalkedFolder::OpenFile(const ListedEntry& entry, ACCESS_MASK access, FileHandle& file) const {
    if (entry.IsLink())
        return {WalkResult::Link, 0};
    DWORD attributes = 0;
    const WalkStep step = Open(entry, access | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, false, file, attributes);
    if (!step)
        file.reset(); // opened, but not what was listed
    return step;
}

WalkStep WalkedFolder::Delete(const ListedEntry& entry, ReadOnly readOnly) const {
    const bool link = entry.IsLink();
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step = Open(entry, kDeleteAccess, link ? 0 : FILE_NON_DIRECTORY_FILE, link, opened, attributes);
        !step)
        return link && step.result != WalkResult::Failed ? WalkStep{WalkResult::Link, step.error} : step;
    return Dispose(opened.get(), attributes, link ? ReadOnly::Goes : readOnly);
}

WalkStep WalkedFolder::Remove(ReadOnly readOnly) const {
    FileHandle self;
    if (const WalkStep step = OpenRelative(handle_.get(), L"", kDeleteAccess, FILE_DIRECTORY_FILE, self); !step)
        return step;
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (!::GetFileInformationByHandleEx(self.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return Failure(::GetLastError());
    return Dispose(self.get(), tag.FileAttributes, readOnly);
}

WalkStep WalkedFolder::WhyItStays(const ListedEntry& entry) const {
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step =
            Open(entry, DELETE | FILE_READ_ATTRIBUTES, entry.IsFolder() ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE,
                 false, opened, attributes);
        !step)
        return step;
    if (entry.IsFolder())
        return Failure(ERROR_DIR_NOT_EMPTY);
    if (entry.IsReadOnly())
        return Failure(ERROR_ACCESS_DENIED);
    return {};
}

// Each folder's answer is its own and that of the folder above: read once per folder, from the
// highest not yet answered down.
bool WalkedFolder::NoUserCanRedirect() const {
    std::vector<const WalkedFolder*> unanswered;
    for (const WalkedFolder* folder = this; folder != nullptr && folder->noUserCanRedirect_ < 0;
         folder = folder->parent_)
        unanswered.push_back(folder);
    for (auto folder = unanswered.rbegin(); folder != unanswered.rend(); ++folder) {
        const WalkedFolder* above = (*folder)->parent_;
        (*folder)->noUserCanRedirect_ = (above == nullptr || above->noUserCanRedirect_ == 1) &&
                                        platform::NoUserCanRedirect((*folder)->handle_.get());
    }
    return noUserCanRedirect_ == 1;
}

FolderChain Reach(const std::wstring& root, const std::wstring& path) {
    FolderChain chain;
    const std::wstring start = WithoutTrailingBackslashes(root);
    const std::wstring target = WithoutTrailingBackslashes(path);
    if (!PathIsIn(target, start)) {
        chain.step_ = Failure(ERROR_BAD_PATHNAME);
        return chain;
    }
    // The root is the system's own: reached by its path, as the system resolves it.
    ++opens;
    FileHandle rootHandle(::CreateFileW(start.c_str(), kFolderAccess | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!rootHandle) {
        const DWORD error = ::GetLastError();
        chain.step_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? WalkStep{WalkResult::Missing, error}
                          : Failure(error);
        return chain;
    }
    DWORD error = 0;
    std::wstring finalPath = FinalPath(rootHandle.get(), error);
    if (finalPath.empty()) {
        chain.step_ = Failure(error);
        return chain;
    }
    chain.chain_.emplace_back(new WalkedFolder(std::move(rootHandle), start, std::move(finalPath), nullptr));

    for (std::size_t at = start.size(); at < target.size();) {
        while (at < target.size() && target[at] == L'\\')
            ++at;
        const std::size_t end = std::min(target.find(L'\\', at), target.size());
        const std::wstring name = target.substr(at, end - at);
        at = end;
        if (name == L"." || name == L"..") {
            chain.step_ = Failure(ERROR_BAD_PATHNAME);
            return chain;
        }
        const WalkedFolder& folder = *chain.chain_.back();
        ListedEntry entry;
        if (chain.step_ = folder.Find(name, entry); !chain.step_)
            return chain;
        if (at >= target.size()) {
            chain.parent_ = &folder;
            chain.entry_ = entry;
        }
        if (entry.IsLink()) {
            chain.step_ = {WalkResult::Link, 0};
            return chain;
        }
        if (!entry.IsFolder()) {
            chain.step_ = {WalkResult::Missing, ERROR_DIRECTORY};
            return chain;
        }
        std::unique_ptr<WalkedFolder> next;
        if (chain.step_ = folder.Enter(entry, next); !chain.step_)
            return chain;
        chain.chain_.push_back(std::move(next));
    }
    return chain;
}

DWORD WalkTree(const WalkedFolder& folder, TreeVisitor& visitor) {
    struct Level {
        std::unique_ptr<WalkedFolder> folder; // null for the folder the walk started in
        ListedEntry entry;                    // as the folder above listed it
        Listing listing;
    };
    std::vector<Level> levels;
    levels.push_back({nullptr, {}, Listing(folder.handle_.get())});
    while (!levels.empty()) {
        const WalkedFolder& in = levels.back().folder ? *levels.back().folder : folder;
        ListedEntry entry;
        if (!levels.back().listing.Next(entry)) {
            // Done with this folder: handed back while still open, then closed before its folder's
            // listing goes on, so that a deletion through it is complete by then. A listing that failed
            // part-way leaves what it did not list: the folder stays with its error.
            Level done = std::move(levels.back());
            levels.pop_back();
            const DWORD error = done.listing.Error();
            if (!done.folder)
                return error;
            const WalkedFolder& above = levels.back().folder ? *levels.back().folder : folder;
            if (error != 0)
                visitor.NotEntered(above, done.entry, Failure(error));
            else
                visitor.AfterFolder(above, done.entry, *done.folder);
            continue;
        }
        visitor.AtEntry();
        if (entry.IsDot())
            continue;
        if (!entry.IsFolder() || entry.IsLink()) {
            visitor.AtLeaf(in, entry);
            continue;
        }
        std::unique_ptr<WalkedFolder> inner;
        if (const WalkStep step = in.Enter(entry, inner); !step) {
            visitor.NotEntered(in, entry, step);
            continue;
        }
        const HANDLE listed = inner->handle_.get();
        levels.push_back({std::move(inner), std::move(entry), Listing(listed)});
    }
    return 0;
}

} // namespace platform
