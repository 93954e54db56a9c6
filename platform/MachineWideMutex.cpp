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

} // namespace

PrivateNamespaceFunctions SystemPrivateNamespaceFunctions() {
    PrivateNamespaceFunctions functions;
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return functions;
    BindByName(kernel, "CreateBoundaryDescriptorW", functions.createBoundary);
    BindByName(kernel, "AddSIDToBoundaryDescriptor", functions.addSid);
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
    // The boundary says who may make the namespace: only a caller whose token holds every SID in it
    // (here: the Administrators group, enabled, as in an elevated administrator's token and in
    // SYSTEM's). The system keeps its own copy; ours goes at once.
    HANDLE boundary = functions.createBoundary(name.c_str(), 0);
    if (boundary == nullptr) {
        taken.error_ = ::GetLastError() != 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY);
        return taken;
    }
    std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
    HANDLE made = nullptr;
    if (!administrators.empty() && functions.addSid(&boundary, administrators.data()))
        made = functions.createNamespace(security.Attributes(), boundary, name.c_str());
    const DWORD error = ::GetLastError();
    if (made == nullptr) {
        // Made already: by another copy of ours, since nobody outside the boundary can make it. Its
        // maker holds it for as long as it runs; opened, it shows what the maker published.
        taken.state_ = error == ERROR_ALREADY_EXISTS ? State::HeldElsewhere : State::Failed;
        taken.error_ = error;
        if (taken.state_ == State::HeldElsewhere) {
            taken.namespace_ = functions.openNamespace(boundary, name.c_str());
            taken.closeNamespace_ = functions.closeNamespace;
        }
        functions.deleteBoundary(boundary);
        return taken;
    }
    functions.deleteBoundary(boundary);
    taken.namespace_ = made;
    taken.madeNamespace_ = true;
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
    // The maker's namespace goes with it, so the next run can make it again; one only opened is let go.
    if (namespace_ != nullptr)
        closeNamespace_(namespace_, madeNamespace_ ? kDestroyNamespace : 0);
}

} // namespace platform
