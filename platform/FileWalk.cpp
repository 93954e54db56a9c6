#include "platform/FileWalk.h"

#include "platform/Accounts.h"
#include "platform/FolderSecurity.h"

#include <winternl.h>
#include <aclapi.h>
#include <ntstatus.h>

#include <cstdint>
#include <utility>
#include <vector>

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

// What OBJ_DONT_REPARSE answers when a name on the way is a reparse point (not in the toolchain's
// headers).
constexpr NTSTATUS kStatusReparsePointEncountered = static_cast<NTSTATUS>(0xC000050B);

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kLookAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL;
constexpr ACCESS_MASK kDeleteAccess = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr ACCESS_MASK kRemoveAccess = kLookAccess | kDeleteAccess;
// Enough for a few hundred entries per call.
constexpr std::size_t kListingBytes = 32 * 1024;

// Opens made so far (WalkerOpens).
std::uint64_t opens = 0;

ListingReader& Reader() {
    static ListingReader reader = ::GetFileInformationByHandleEx;
    return reader;
}

// The longest name a counted text holds: its length is 16 bits of bytes.
constexpr std::size_t kLongestCountedName = 0xFFFE / sizeof(wchar_t);

// name as the system's counted text; false when it is too long for one: cut to fit, it would name
// something else.
bool Counted(const std::wstring& name, UNICODE_STRING& text) {
    if (name.size() > kLongestCountedName)
        return false;
    text.Buffer = const_cast<PWSTR>(name.c_str());
    text.Length = text.MaximumLength = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    return true;
}

bool Unsupported(DWORD error) {
    return error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED;
}

WalkStep Failure(DWORD error) {
    return {WalkResult::Failed, error};
}

std::wstring Joined(const std::wstring& folder, const std::wstring& name) {
    return !folder.empty() && folder.back() == L'\\' ? folder + name : folder + L'\\' + name;
}

// The path the system names an open file or folder by, below its volume's root; "" when it cannot
// tell, and then error says why. This is the name GetFinalPathNameByHandleW gives as the opened one,
// read without the drive letter's lookup and the normalisation it adds: measured under Wine, those cost
// a tree of 20,000 files a fifth more time than all the rest of its walk. Under Wine it shows a link's
// target, as the other does.
std::wstring FinalPath(HANDLE handle, DWORD& error) {
    std::vector<std::uint64_t> buffer(128);
    NTSTATUS status = STATUS_SUCCESS;
    for (int attempt = 0; attempt < 2; ++attempt) {
        IO_STATUS_BLOCK io = {};
        const ULONG bytes = static_cast<ULONG>(buffer.size() * sizeof(std::uint64_t));
        status = ::NtQueryInformationFile(handle, &io, buffer.data(), bytes, FileNameInformation);
        const auto* name = reinterpret_cast<const FILE_NAME_INFORMATION*>(buffer.data());
        if (NT_SUCCESS(status) && name->FileNameLength > 0)
            return std::wstring(name->FileName, name->FileNameLength / sizeof(wchar_t));
        if (status != STATUS_BUFFER_OVERFLOW)
            break;
        buffer.resize((name->FileNameLength + sizeof(FILE_NAME_INFORMATION)) / sizeof(std::uint64_t) + 1);
    }
    error = NT_SUCCESS(status) ? ERROR_BAD_PATHNAME : ::RtlNtStatusToDosError(status);
    return {};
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

bool IsLinkKind(DWORD reparseTag) {
    return reparseTag == 0 || IsReparseTagNameSurrogate(reparseTag);
}

// What an open handle holds, read the cheap way: GetFileInformationByHandle also asks for the
// volume's serial number, which under Wine costs more than all the rest of a deletion (measured: about
// 1 ms a file).
struct HandleFacts {
    DWORD attributes = 0;
    LONGLONG fileId = 0;
};

bool ReadFacts(HANDLE handle, HandleFacts& facts) {
    FILE_BASIC_INFO basic = {};
    FILE_INTERNAL_INFORMATION internal = {};
    IO_STATUS_BLOCK io = {};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    const NTSTATUS status = ::NtQueryInformationFile(handle, &io, &internal, sizeof internal, FileInternalInformation);
    if (!NT_SUCCESS(status)) {
        ::SetLastError(::RtlNtStatusToDosError(status));
        return false;
    }
    facts.attributes = basic.FileAttributes;
    facts.fileId = internal.IndexNumber.QuadPart;
    return true;
}

// How many names the open file has; 0 when it cannot be read.
DWORD NameCount(HANDLE handle) {
    FILE_STANDARD_INFO standard = {};
    return ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ? standard.NumberOfLinks
                                                                                                : 0;
}

NTSTATUS OpenOnce(HANDLE folder, UNICODE_STRING& text, bool dontReparse, ACCESS_MASK access, ULONG options,
                  FileHandle& opened) {
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE | (dontReparse ? OBJ_DONT_REPARSE : 0), folder,
                               nullptr);
    IO_STATUS_BLOCK io = {};
    HANDLE handle = nullptr;
    ++opens;
    const NTSTATUS status =
        ::NtCreateFile(&handle, access | SYNCHRONIZE, &attributes, &io, nullptr, 0, kShareAll, FILE_OPEN,
                       options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (NT_SUCCESS(status))
        opened.reset(handle);
    return status;
}

// Opens name relative to the folder handle, the link itself rather than what it leads to. An empty
// name opens the folder itself once more. Windows before 10 1607 refuses OBJ_DONT_REPARSE with
// STATUS_INVALID_PARAMETER (Wine takes it and does nothing with it): the volume is taken not to have
// it only when the same open without it is not refused the same way.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG options, VolumeAnswers& volume,
                      FileHandle& opened) {
    UNICODE_STRING text;
    if (!Counted(name, text))
        return STATUS_NAME_TOO_LONG;
    const NTSTATUS status = OpenOnce(folder, text, volume.dontReparse, access, options, opened);
    if (status != STATUS_INVALID_PARAMETER || !volume.dontReparse)
        return status;
    const NTSTATUS without = OpenOnce(folder, text, false, access, options, opened);
    if (without != STATUS_INVALID_PARAMETER)
        volume.dontReparse = false;
    return without;
}

WalkStep StepOf(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return {};
    case STATUS_OBJECT_NAME_NOT_FOUND:
    case STATUS_OBJECT_PATH_NOT_FOUND:
    case STATUS_DELETE_PENDING:
        return {WalkResult::Missing, ::RtlNtStatusToDosError(status)};
    case kStatusReparsePointEncountered:
        return {WalkResult::Link, 0};
    // Listed as a file and now a folder, or the other way round.
    case STATUS_NOT_A_DIRECTORY:
    case STATUS_FILE_IS_A_DIRECTORY:
        return {WalkResult::Changed, ::RtlNtStatusToDosError(status)};
    default:
        return Failure(::RtlNtStatusToDosError(status));
    }
}

// Deletes what handle holds. Attributes are cleared (where the system cannot ignore them) only for a
// file with one name: the attributes belong to the file, not the name, and its other names would
// change with it. Windows before 10 1809, other file systems than NTFS, and Wine have no
// FileDispositionInfoEx with these flags: learnt for the volume at its first refusal.
WalkStep Dispose(HANDLE handle, DWORD attributes, ReadOnly readOnly, VolumeAnswers& volume) {
    if (volume.dispositionEx) {
        FILE_DISPOSITION_INFO_EX disposition = {kDispositionDelete | kDispositionPosixSemantics |
                                                (readOnly == ReadOnly::Goes ? kDispositionIgnoreReadOnly : 0)};
        if (::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &disposition, sizeof disposition))
            return {};
        const DWORD error = ::GetLastError();
        if (!Unsupported(error))
            return Failure(error);
        volume.dispositionEx = false;
    }
    if (readOnly == ReadOnly::Goes && (attributes & kClearable) != 0 && NameCount(handle) == 1) {
        FILE_BASIC_INFO basic = {}; // times 0: unchanged
        basic.FileAttributes = attributes & kKept;
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        // Its failure shows in the deletion's.
        ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    if (::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition))
        return {};
    return Failure(::GetLastError());
}

} // namespace

std::uint64_t WalkerOpens() {
    return opens;
}

bool ListedEntry::IsLink() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsLinkKind(reparseTag);
}

WalkedFolder::WalkedFolder(FileHandle handle, std::wstring path, std::wstring finalPath, const WalkedFolder* parent)
    : handle_(std::move(handle)), path_(std::move(path)), finalPath_(std::move(finalPath)), parent_(parent),
      depth_(parent != nullptr ? parent->depth_ + 1 : 0), volume_(parent != nullptr ? parent->volume_ : &ownVolume_) {}

std::wstring WalkedFolder::PathOf(const ListedEntry& entry) const {
    return Joined(path_, entry.name);
}

ListingReaderScope::ListingReaderScope(ListingReader reader) : previous_(std::exchange(Reader(), std::move(reader))) {}

ListingReaderScope::~ListingReaderScope() {
    Reader() = std::move(previous_);
}

bool FolderListing::Read() {
    batch_.clear();
    at_ = 0;
    // 8-byte aligned, as the entries in it are; only while a batch is read, so that a walk's levels
    // each keep their entries, not a buffer.
    std::vector<std::uint64_t> buffer(kListingBytes / sizeof(std::uint64_t));
    const FILE_INFO_BY_HANDLE_CLASS kind = started_ ? FileIdBothDirectoryInfo : FileIdBothDirectoryRestartInfo;
    started_ = true;
    if (!Reader()(folder_->handle_.get(), kind, buffer.data(), static_cast<DWORD>(kListingBytes))) {
        const DWORD error = ::GetLastError();
        error_ = error == ERROR_NO_MORE_FILES ? 0 : error;
        ended_ = true;
        return false;
    }
    const auto* at = reinterpret_cast<const BYTE*>(buffer.data());
    for (;;) {
        const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        batch_.push_back(Listed(*info));
        if (info->NextEntryOffset == 0)
            break;
        at += info->NextEntryOffset;
    }
    return true;
}

bool FolderListing::Next(ListedEntry& entry) {
    while (at_ >= batch_.size()) {
        if (ended_ || !Read())
            return false;
    }
    entry = std::move(batch_[at_++]);
    return true;
}

DWORD WalkedFolder::List(const std::function<void(const ListedEntry&)>& visit) const {
    FolderListing listing(*this);
    ListedEntry entry;
    while (listing.Next(entry))
        visit(entry);
    return listing.Error();
}

// Looked up through a handle of its own: the system keeps the first name asked of a listing handle
// for all later calls on it.
WalkStep WalkedFolder::Find(const std::wstring& name, ListedEntry& entry) const {
    UNICODE_STRING text;
    if (!Counted(name, text))
        return Failure(ERROR_FILENAME_EXCED_RANGE);
    FileHandle listing;
    if (const WalkStep opened =
            StepOf(OpenRelative(handle_.get(), L"", FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, *volume_, listing));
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

WalkStep WalkedFolder::Open(const ListedEntry& entry, ACCESS_MASK access, ULONG options, FileHandle& opened) const {
    if (entry.IsDot() || entry.name.empty())
        return Failure(ERROR_BAD_PATHNAME);
    return StepOf(OpenRelative(handle_.get(), entry.name, access, options, *volume_, opened));
}

// The handle holds the listed entry: it is a link exactly when asked for one (by its own attributes,
// where the system shows them: Wine shows what every link leads to), and it has the listed file ID.
//
// The ID is enough, and costs the same at any depth: this folder's handle is proven (by the same
// steps, from a root the system owns), the handle was opened relative to it by the one listed name,
// and that name was not followed had it become a link (FILE_OPEN_REPARSE_POINT; with one name there is
// no other name on the way to follow). A file ID is unique on its volume, and an open of one name
// cannot leave the folder's volume but through a mount point, which is a link the attributes show. So
// the handle holds the file the folder listed under that name, wherever the folder has been moved
// since: what is deleted through it is the listed entry.
//
// Where the listing or the handle gives no ID (IsFileId), the name the system gives the handle must be
// this folder's name and the listed name. That is what tells a file link under Wine, which lists it as a
// plain file and opens what it leads to; and under Wine, which deletes by the path a handle was opened
// by, a folder above swapped for a link. Reading and comparing that name costs as much as the path is
// long (under Wine more: it looks at every folder on the path), which kDeepestFolder bounds.
WalkStep WalkedFolder::Prove(HANDLE handle, const ListedEntry& entry, bool asLink, DWORD& attributes) const {
    HandleFacts facts;
    if (!ReadFacts(handle, facts))
        return Failure(::GetLastError());
    attributes = facts.attributes;
    if ((facts.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag = {};
        if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
            return Failure(::GetLastError());
        if (IsLinkKind(tag.ReparseTag) != asLink || (!asLink && tag.ReparseTag != entry.reparseTag))
            return {WalkResult::Changed, 0};
    } else if (asLink) {
        return {WalkResult::Link, 0};
    }
    if (IsFileId(entry.fileId) && IsFileId(facts.fileId))
        return facts.fileId == entry.fileId ? WalkStep{} : WalkStep{WalkResult::Changed, 0};
    DWORD error = 0;
    const std::wstring finalPath = FinalPath(handle, error);
    if (finalPath.empty())
        return {WalkResult::Changed, error};
    if (!SamePath(finalPath, Joined(finalPath_, entry.name)))
        return {WalkResult::Changed, 0};
    return {};
}

WalkStep WalkedFolder::OpenProven(const ListedEntry& entry, ACCESS_MASK access, ULONG options, bool asLink,
                                  FileHandle& opened, DWORD& attributes) const {
    if (const WalkStep step = Open(entry, access, options, opened); !step)
        return step;
    return Prove(opened.get(), entry, asLink, attributes);
}

WalkStep WalkedFolder::Enter(const ListedEntry& entry, FolderUse use, std::unique_ptr<WalkedFolder>& folder) const {
    if (entry.IsLink())
        return {WalkResult::Link, 0};
    std::wstring path = PathOf(entry);
    if (depth_ >= kDeepestFolder || path.size() > kLongestPath)
        return {WalkResult::TooDeep, 0};
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step = OpenProven(entry, use == FolderUse::Remove ? kRemoveAccess : kLookAccess,
                                         FILE_DIRECTORY_FILE, false, opened, attributes);
        !step)
        return step;
    // Proven to be the entry listed in this folder: the system names it so (where no ID proved it, the
    // name was read and compared; otherwise it is not read at all, see Prove).
    folder = std::make_unique<WalkedFolder>(std::move(opened), std::move(path), Joined(finalPath_, entry.name), this);
    return {};
}

WalkStep WalkedFolder::OpenFile(const ListedEntry& entry, FileHandle& file) const {
    if (entry.IsLink())
        return {WalkResult::Link, 0};
    DWORD attributes = 0;
    const WalkStep step = OpenProven(entry, FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE, false, file, attributes);
    if (!step)
        file.reset(); // opened, but not what was listed
    return step;
}

WalkStep WalkedFolder::DeleteFile(const ListedEntry& entry, ReadOnly readOnly) const {
    if (entry.IsLink())
        return {WalkResult::Link, 0};
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step = OpenProven(entry, kDeleteAccess, FILE_NON_DIRECTORY_FILE, false, opened, attributes);
        !step)
        return step;
    return Dispose(opened.get(), attributes, readOnly, *volume_);
}

WalkStep WalkedFolder::RemoveLink(const ListedEntry& entry) const {
    FileHandle opened;
    DWORD attributes = 0;
    // A link that cannot be shown to be one stays a link.
    if (const WalkStep step = OpenProven(entry, kDeleteAccess, 0, true, opened, attributes); !step)
        return step.result == WalkResult::Failed ? step : WalkStep{WalkResult::Link, step.error};
    return Dispose(opened.get(), attributes, ReadOnly::Goes, *volume_);
}

WalkStep WalkedFolder::Remove(ReadOnly readOnly) const {
    FILE_BASIC_INFO basic = {};
    if (!::GetFileInformationByHandleEx(handle_.get(), FileBasicInfo, &basic, sizeof basic))
        return Failure(::GetLastError());
    return Dispose(handle_.get(), basic.FileAttributes, readOnly, *volume_);
}

WalkStep WalkedFolder::WhyItStays(const ListedEntry& entry) const {
    FileHandle opened;
    DWORD attributes = 0;
    if (const WalkStep step =
            OpenProven(entry, DELETE | FILE_READ_ATTRIBUTES,
                       entry.IsFolder() ? FILE_DIRECTORY_FILE : FILE_NON_DIRECTORY_FILE, false, opened, attributes);
        !step)
        return step;
    if (entry.IsFolder())
        return Failure(ERROR_DIR_NOT_EMPTY);
    if (entry.IsReadOnly())
        return Failure(ERROR_ACCESS_DENIED);
    return {};
}

bool WalkedFolder::NoUserCanRedirectItsPath() const {
    if (redirectable_ < 0)
        redirectable_ = platform::NoUserCanRedirect(handle_.get()) ? 0 : 1;
    return redirectable_ == 0 && (parent_ == nullptr || parent_->NoUserCanRedirectItsPath());
}

FolderWalk::FolderWalk(const std::wstring& root, const std::wstring& path, FolderUse use) {
    const std::wstring start = WithoutTrailingBackslashes(root);
    const std::wstring target = WithoutTrailingBackslashes(path);
    if (!PathIsIn(target, start)) {
        step_ = Failure(ERROR_BAD_PATHNAME);
        return;
    }
    // The root is the system's own: reached by its path, as the system resolves it.
    ++opens;
    FileHandle rootHandle(::CreateFileW(start.c_str(), kLookAccess | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!rootHandle) {
        const DWORD error = ::GetLastError();
        step_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WalkStep{WalkResult::Missing, error}
                                                                               : Failure(error);
        return;
    }
    DWORD error = 0;
    std::wstring finalPath = FinalPath(rootHandle.get(), error);
    if (finalPath.empty()) {
        step_ = Failure(error);
        return;
    }
    chain_.push_back(std::make_unique<WalkedFolder>(std::move(rootHandle), start, std::move(finalPath), nullptr));

    std::size_t at = start.size();
    while (at < target.size()) {
        while (at < target.size() && target[at] == L'\\')
            ++at;
        const std::size_t end = std::min(target.find(L'\\', at), target.size());
        const std::wstring name = target.substr(at, end - at);
        at = end;
        const bool last = at >= target.size();
        atPath_ = last;
        last_ = ListedEntry();
        last_.name = name;
        if (name == L"." || name == L"..") {
            step_ = Failure(ERROR_BAD_PATHNAME);
            return;
        }
        const WalkedFolder& folder = *chain_.back();
        if (step_ = folder.Find(name, last_); !step_)
            return;
        if (last_.IsLink()) {
            step_ = {WalkResult::Link, 0};
            return;
        }
        if (!last_.IsFolder()) {
            step_ = {WalkResult::Missing, ERROR_DIRECTORY};
            return;
        }
        std::unique_ptr<WalkedFolder> next;
        if (step_ = folder.Enter(last_, last ? use : FolderUse::Look, next); !step_)
            return;
        chain_.push_back(std::move(next));
    }
}

const WalkedFolder* FolderWalk::LastFolder() const {
    if (chain_.empty() || (step_ && chain_.size() == 1))
        return nullptr;
    return step_ ? chain_.at(chain_.size() - 2).get() : chain_.back().get();
}

DWORD WalkTree(const WalkedFolder& folder, TreeVisitor& visitor) {
    struct Level {
        std::unique_ptr<WalkedFolder> folder; // null for the folder the walk started in
        ListedEntry entry;                    // as the folder above listed it
        WalkStep refused;                     // why it is open only to look, when more was asked
        FolderListing listing;
    };
    std::vector<Level> levels;
    levels.push_back({nullptr, {}, {}, FolderListing(folder)});
    while (!levels.empty()) {
        const WalkedFolder& in = levels.back().folder ? *levels.back().folder : folder;
        ListedEntry entry;
        if (!levels.back().listing.Next(entry)) {
            // Done with this folder: it is handed back while still open, then closed before its folder's
            // listing goes on, so that a deletion through its handle is complete by then.
            // A listing that failed part-way leaves what it did not list: the folder stays with its error.
            Level done = std::move(levels.back());
            levels.pop_back();
            const DWORD error = done.listing.Error();
            if (!done.folder)
                return error;
            const WalkedFolder& above = levels.back().folder ? *levels.back().folder : folder;
            if (error != 0)
                visitor.NotEntered(above, done.entry, Failure(error));
            else
                visitor.AfterFolder(above, done.entry, *done.folder, done.refused);
            continue;
        }
        visitor.AtEntry(in, entry);
        if (entry.IsDot())
            continue;
        if (!entry.IsFolder() || entry.IsLink()) {
            visitor.AtLeaf(in, entry);
            continue;
        }
        std::unique_ptr<WalkedFolder> inner;
        WalkStep step = in.Enter(entry, visitor.Use(), inner);
        WalkStep refused;
        if (step.result == WalkResult::Failed && visitor.Use() != FolderUse::Look) {
            // Held open elsewhere without delete sharing, or no right to delete it: what it holds may
            // still go.
            refused = step;
            if (const WalkStep looked = in.Enter(entry, FolderUse::Look, inner);
                looked || looked.result != WalkResult::Failed)
                step = looked;
        }
        if (!step) {
            visitor.NotEntered(in, entry, step);
            continue;
        }
        const WalkedFolder& opened = *inner;
        levels.push_back({std::move(inner), std::move(entry), refused, FolderListing(opened)});
    }
    return 0;
}

void EmptyFolder(const WalkedFolder& folder, const TreeCalls& calls) {
    class Emptying : public TreeVisitor {
    public:
        explicit Emptying(const TreeCalls& calls) : TreeVisitor(FolderUse::Remove), calls_(calls) {}

        void AtEntry(const WalkedFolder& in, const ListedEntry& entry) override {
            if (calls_.atEntry)
                calls_.atEntry(in.PathOf(entry));
        }
        void AtLeaf(const WalkedFolder& in, const ListedEntry& entry) override {
            NotEntered(in, entry, entry.IsLink() ? in.RemoveLink(entry) : in.DeleteFile(entry, ReadOnly::Goes));
        }
        // What stays is told; what went meanwhile is not.
        void NotEntered(const WalkedFolder& in, const ListedEntry& entry, const WalkStep& why) override {
            if (!why && why.result != WalkResult::Missing && calls_.left)
                calls_.left(in, entry, why);
        }
        // A sub-folder is removed after what it holds, so that whoever queues what stays queues the
        // folder after its contents.
        void AfterFolder(const WalkedFolder& in, const ListedEntry& entry, const WalkedFolder& inner,
                         const WalkStep& refused) override {
            NotEntered(in, entry, refused ? inner.Remove(ReadOnly::Goes) : refused);
        }

    private:
        const TreeCalls& calls_;
    } emptying(calls);
    WalkTree(folder, emptying);
}

} // namespace platform
