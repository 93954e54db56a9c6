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
// A namespace found made and gone before it could be opened (its maker ended between the two calls)
// is made again; this many turns at most.
constexpr int kNamespaceAttempts = 3;

// The boundary says who may make or open the namespace: only a caller whose token holds every SID in
// it, here the Administrators group (enabled, as in an elevated administrator's token and in
// SYSTEM's) and, where the system has the call, the High mandatory level (S-1-16-12288), so that an
// administrator's own code at medium integrity cannot make it first either. Null when it cannot be
// built, error then says why.
// A boundary descriptor, deleted with DeleteBoundaryDescriptor as bound.
class Boundary {
public:
    Boundary(HANDLE handle, VOID(WINAPI* remove)(HANDLE)) noexcept : handle_(handle), delete_(remove) {}
    Boundary(const Boundary&) = delete;
    Boundary& operator=(const Boundary&) = delete;
    ~Boundary() {
        if (handle_ != nullptr)
            delete_(handle_);
    }
    HANDLE get() const noexcept { return handle_; }
    HANDLE* put() noexcept { return &handle_; }
    void reset() noexcept {
        if (handle_ != nullptr)
            delete_(std::exchange(handle_, nullptr));
    }

private:
    HANDLE handle_;
    VOID(WINAPI* delete_)(HANDLE);
};

// The boundary says who may make or open the namespace: only a caller whose token holds every SID in
// it, here the Administrators group (enabled, as in an elevated administrator's token and in
// SYSTEM's) and, where the system has the call, the High mandatory level (S-1-16-12288), so that an
// administrator's own code at medium integrity cannot make it first either. Empty when it cannot be
// built, error then says why.
bool MakeBoundary(const PrivateNamespaceFunctions& functions, const std::wstring& name, Boundary& boundary,
                  DWORD& error) {
    *boundary.put() = functions.createBoundary(name.c_str(), 0);
    if (boundary.get() == nullptr) {
        error = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
    std::vector<BYTE> highLevel = WellKnownSid(WinHighLabelSid);
    const bool built =
        !administrators.empty() && !highLevel.empty() && functions.addSid(boundary.put(), administrators.data()) &&
        (functions.addIntegrityLabel == nullptr || functions.addIntegrityLabel(boundary.put(), highLevel.data()));
    if (!built) {
        error = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_INVALID_SID);
        return false;
    }
    return true;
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
    Boundary boundary(nullptr, functions.deleteBoundary);
    if (!MakeBoundary(functions, name, boundary, error)) {
        taken.error_ = error;
        return taken;
    }
    bool made = false;
    HANDLE opened = nullptr;
    for (int attempt = 0; attempt < kNamespaceAttempts && opened == nullptr; ++attempt) {
        if (HANDLE created = functions.createNamespace(security.Attributes(), boundary.get(), name.c_str())) {
            opened = created;
            made = true;
            break;
        }
        error = ::GetLastError();
        // Anything but "made already" is a refusal, and no reason to fall back on a name any user
        // can make first.
        if (error != ERROR_ALREADY_EXISTS)
            break;
        // Only a caller inside the boundary could have made it: another copy of ours, or an elevated
        // administrator's program. Opened with the same boundary, whatever holds it is seen below.
        opened = functions.openNamespace(boundary.get(), name.c_str());
        if (opened == nullptr)
            error = ::GetLastError();
        // Gone between the two calls, as its maker ended: made again on the next turn. There and
        // refusing us (its maker's security shuts us out): the guard fails, closed.
        if (opened == nullptr && error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND)
            break;
    }
    // The system keeps its own copy of the boundary; ours goes at once.
    boundary.reset();
    if (opened == nullptr) {
        taken.error_ = error != ERROR_SUCCESS ? error : static_cast<DWORD>(ERROR_INVALID_HANDLE);
        return taken;
    }
    taken.namespace_ = Namespace(opened, functions.closeNamespace);
    taken.TakeMutex(name + kMutexInNamespace, security.Attributes());
    // The namespace goes with the copy that made it and holds the guard in it, so the next run can make
    // it again. Any other lets it go only: a maker whose mutex another copy took first must not take
    // that copy's guard out of sight of the next start.
    taken.namespace_.DestroyAtClose(made && taken.state_ == State::Held);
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
        held_.reset(mutex_.get());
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
    return namespace_ ? name_ + kPublishedInNamespace : kGlobalPrefix + name_ + kPublishedSuffix;
}

bool MachineWideMutex::Publish(const PublishedWindow& published) {
    if (state_ != State::Held || published_)
        return false;
    AdministratorsOnly security(GENERIC_ALL, false);
    if (security.Attributes() == nullptr)
        return false;
    MappingHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, security.Attributes(), PAGE_READWRITE, 0,
                                               sizeof(PublishedRecord), PublishedName().c_str()));
    // Made first by somebody else: only where there is no private namespace (the name is then one any
    // user may make). Its contents are theirs, and nothing of ours goes into it.
    if (!mapping || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    const MappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, sizeof(PublishedRecord)));
    if (!view)
        return false;
    const PublishedRecord record = {published.processId, 0,
                                    static_cast<ULONGLONG>(reinterpret_cast<ULONG_PTR>(published.window))};
    *static_cast<PublishedRecord*>(view.get()) = record;
    published_ = std::move(mapping);
    return true;
}

std::optional<PublishedWindow> MachineWideMutex::ReadPublished() const {
    // Where the system has private namespaces, a namespace that cannot be opened leaves nothing to
    // read: the Global\ name is one any user could have made.
    if (state_ != State::HeldElsewhere || (namespaced_ && !namespace_))
        return std::nullopt;
    const MappingHandle mapping(::OpenFileMappingW(FILE_MAP_READ, FALSE, PublishedName().c_str()));
    if (!mapping)
        return std::nullopt;
    const MappedView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, sizeof(PublishedRecord)));
    if (!view)
        return std::nullopt;
    const PublishedRecord record = *static_cast<const PublishedRecord*>(view.get());
    if (record.processId == 0 || record.window == 0)
        return std::nullopt;
    return PublishedWindow{record.processId, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(record.window))};
}

} // namespace platform
