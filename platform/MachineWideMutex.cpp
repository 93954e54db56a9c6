#include "platform/MachineWideMutex.h"

#include "platform/AdministratorsOnly.h"
#include "platform/BindByName.h"

#include <utility>

namespace platform {

namespace {

// The mutex's name inside the namespace, and the holder's published window's.
constexpr wchar_t kMutexInNamespace[] = L"\\held";
constexpr wchar_t kPublishedInNamespace[] = L"\\window";
constexpr wchar_t kGlobalPrefix[] = L"Global\\";
constexpr wchar_t kPublishedSuffix[] = L"-window";

// The published record: the same layout for a 32-bit and a 64-bit copy (a window handle's value is
// the same 32 bits in both).
struct PublishedRecord {
    DWORD processId;
    DWORD reserved;
    ULONGLONG window;
};
// ClosePrivateNamespace: the namespace goes with the handle, so the next run can make it again.
constexpr ULONG kDestroyNamespace = 0x1;
// A namespace found made and gone before it could be opened (its maker ended between the two calls)
// is made again; this many turns at most.
constexpr int kNamespaceAttempts = 3;

// The boundary says who may make or open the namespace: only a caller whose token holds every SID in
// it, here the Administrators group (enabled, as in an elevated administrator's token and in
// SYSTEM's) and, where the system has the call, the High mandatory level (S-1-16-12288), so that an
// administrator's own code at medium integrity cannot make it first either. Null when it cannot be
// built, error then says why.
HANDLE MakeBoundary(const PrivateNamespaceFunctions& functions, const std::wstring& name, DWORD& error) {
    HANDLE boundary = functions.createBoundary(name.c_str(), 0);
    if (boundary == nullptr) {
        error = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
    std::vector<BYTE> highLevel = WellKnownSid(WinHighLabelSid);
    const bool built =
        !administrators.empty() && !highLevel.empty() && functions.addSid(&boundary, administrators.data()) &&
        (functions.addIntegrityLabel == nullptr || functions.addIntegrityLabel(&boundary, highLevel.data()));
    if (!built) {
        error = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_INVALID_SID);
        functions.deleteBoundary(boundary);
        return nullptr;
    }
    return boundary;
}

} // namespace

PrivateNamespaceFunctions SystemPrivateNamespaceFunctions() {
    PrivateNamespaceFunctions functions;
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return functions;
    BindByName(kernel, "CreateBoundaryDescriptorW", functions.createBoundary);
    BindByName(kernel, "AddSIDToBoundaryDescriptor", functions.addSid);
    BindByName(kernel, "AddIntegrityLabelToBoundaryDescriptor", functions.addIntegrityLabel);
    BindByName(kernel, "DeleteBoundaryDescriptor", functions.deleteBoundary);
    BindByName(kernel, "CreatePrivateNamespaceW", functions.createNamespace);
    BindByName(kernel, "OpenPrivateNamespaceW", functions.openNamespace);
    BindByName(kernel, "ClosePrivateNamespace", functions.closeNamespace);
    return functions;
}

MachineWideMutex MachineWideMutex::Take(const std::wstring& name) {
    return Take(name, SystemPrivateNamespaceFunctions());
}

MachineWideMutex MachineWideMutex::Take(const std::wstring& name, const PrivateNamespaceFunctions& functions) {
    MachineWideMutex taken;
    taken.name_ = name;
    AdministratorsOnly security(GENERIC_ALL, false);
    if (security.Attributes() == nullptr) {
        taken.error_ = ::GetLastError();
        return taken;
    }
    if (!functions.Complete()) {
        taken.TakeMutex(kGlobalPrefix + name, security.Attributes());
        return taken;
    }

    taken.namespaced_ = true;
    DWORD error = ERROR_SUCCESS;
    HANDLE boundary = MakeBoundary(functions, name, error);
    if (boundary == nullptr) {
        taken.error_ = error;
        return taken;
    }
    for (int attempt = 0; attempt < kNamespaceAttempts && taken.namespace_ == nullptr; ++attempt) {
        if (HANDLE made = functions.createNamespace(security.Attributes(), boundary, name.c_str())) {
            taken.namespace_ = made;
            taken.madeNamespace_ = true;
            break;
        }
        error = ::GetLastError();
        // Anything but "made already" is a refusal, and no reason to fall back on a name any user
        // can make first.
        if (error != ERROR_ALREADY_EXISTS)
            break;
        // Only a caller inside the boundary could have made it: another copy of ours, or an elevated
        // administrator's program. Opened with the same boundary, whatever holds it is seen below.
        taken.namespace_ = functions.openNamespace(boundary, name.c_str());
        if (taken.namespace_ == nullptr)
            error = ::GetLastError();
        // Gone between the two calls, as its maker ended: made again on the next turn. There and
        // refusing us (its maker's security shuts us out): the guard fails, closed.
        if (taken.namespace_ == nullptr && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
            break;
    }
    // The system keeps its own copy of the boundary; ours goes at once.
    functions.deleteBoundary(boundary);
    if (taken.namespace_ == nullptr) {
        taken.error_ = error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_INVALID_HANDLE);
        return taken;
    }
    taken.closeNamespace_ = functions.closeNamespace;
    taken.TakeMutex(name + kMutexInNamespace, security.Attributes());
    return taken;
}

void MachineWideMutex::TakeMutex(const std::wstring& fullName, SECURITY_ATTRIBUTES* security) {
    mutex_.reset(::CreateMutexW(security, FALSE, fullName.c_str()));
    if (!mutex_) {
        state_ = State::Failed;
        error_ = ::GetLastError();
        return;
    }
    // Abandoned: a copy that held it ended without letting go. It is ours now all the same.
    switch (::WaitForSingleObject(mutex_.get(), 0)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:
        state_ = State::Held;
        break;
    case WAIT_TIMEOUT:
        state_ = State::HeldElsewhere;
        break;
    default:
        state_ = State::Failed;
        error_ = ::GetLastError();
        break;
    }
}

std::wstring MachineWideMutex::PublishedName() const {
    return namespace_ != nullptr ? name_ + kPublishedInNamespace : kGlobalPrefix + name_ + kPublishedSuffix;
}

bool MachineWideMutex::Publish(const PublishedWindow& published) {
    if (state_ != State::Held || published_)
        return false;
    AdministratorsOnly security(GENERIC_ALL, false);
    if (security.Attributes() == nullptr)
        return false;
    MutexHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                             sizeof(PublishedRecord), PublishedName().c_str()));
    // Made first by somebody else: only where there is no private namespace (the name is then one any
    // user may make). Its contents are theirs, and nothing of ours goes into it.
    if (!mapping || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(PublishedRecord));
    if (view == nullptr)
        return false;
    const PublishedRecord record = {published.processId, 0,
                                    static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(published.window))};
    *static_cast<PublishedRecord*>(view) = record;
    ::UnmapViewOfFile(view);
    published_ = std::move(mapping);
    return true;
}

std::optional<PublishedWindow> MachineWideMutex::ReadPublished() const {
    // Where the system has private namespaces, a namespace that cannot be opened leaves nothing to
    // read: the Global\ name is one any user could have made.
    if (state_ != State::HeldElsewhere || (namespaced_ && namespace_ == nullptr))
        return std::nullopt;
    const MutexHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, PublishedName().c_str()));
    if (!mapping)
        return std::nullopt;
    const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(PublishedRecord));
    if (view == nullptr)
        return std::nullopt;
    const PublishedRecord record = *static_cast<const PublishedRecord*>(view);
    ::UnmapViewOfFile(view);
    if (record.processId == 0 || record.window == 0)
        return std::nullopt;
    return PublishedWindow{record.processId, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(record.window))};
}

MachineWideMutex::MachineWideMutex(MachineWideMutex&& other) noexcept
    : state_(std::exchange(other.state_, State::Failed)), error_(other.error_), name_(std::move(other.name_)),
      mutex_(std::move(other.mutex_)), published_(std::move(other.published_)),
      namespace_(std::exchange(other.namespace_, nullptr)), namespaced_(other.namespaced_),
      madeNamespace_(other.madeNamespace_), closeNamespace_(other.closeNamespace_) {}

MachineWideMutex::~MachineWideMutex() {
    published_.reset();
    if (state_ == State::Held && mutex_)
        ::ReleaseMutex(mutex_.get());
    mutex_.reset();
    // The namespace goes with the copy that made it and held the guard in it, so the next run can make
    // it again. Any other lets it go only: a maker whose mutex another copy took first must not take
    // that copy's guard out of sight of the next start.
    if (namespace_ != nullptr)
        closeNamespace_(namespace_, madeNamespace_ && state_ == State::Held ? kDestroyNamespace : 0);
}

} // namespace platform
