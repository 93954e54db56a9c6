#include "platform/MachineWideMutex.h"

#include "platform/AdministratorsOnly.h"
#include "platform/BindByName.h"

#include <utility>

namespace platform {

namespace {

// The mutex's name inside the namespace.
constexpr wchar_t kMutexInNamespace[] = L"\\held";
constexpr wchar_t kGlobalPrefix[] = L"Global\\";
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
    BindByName(kernel, "ClosePrivateNamespace", functions.closeNamespace);
    return functions;
}

MachineWideMutex MachineWideMutex::Take(const std::wstring& name) {
    return Take(name, SystemPrivateNamespaceFunctions());
}

MachineWideMutex MachineWideMutex::Take(const std::wstring& name, const PrivateNamespaceFunctions& functions) {
    MachineWideMutex taken;
    AdministratorsOnly security(GENERIC_ALL, false);
    if (security.Attributes() == nullptr) {
        taken.error_ = ::GetLastError();
        return taken;
    }
    if (!functions.Complete()) {
        taken.TakeMutex(kGlobalPrefix + name, security.Attributes());
        return taken;
    }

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
    functions.deleteBoundary(boundary);
    if (made == nullptr) {
        // Made already: by another copy of ours, since nobody outside the boundary can make it. Its
        // maker holds it for as long as it runs.
        taken.state_ = error == ERROR_ALREADY_EXISTS ? State::HeldElsewhere : State::Failed;
        taken.error_ = error;
        return taken;
    }
    taken.namespace_ = made;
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

MachineWideMutex::MachineWideMutex(MachineWideMutex&& other) noexcept
    : state_(std::exchange(other.state_, State::Failed)), error_(other.error_), mutex_(std::move(other.mutex_)),
      namespace_(std::exchange(other.namespace_, nullptr)), closeNamespace_(other.closeNamespace_) {}

MachineWideMutex::~MachineWideMutex() {
    if (state_ == State::Held && mutex_)
        ::ReleaseMutex(mutex_.get());
    mutex_.reset();
    if (namespace_ != nullptr)
        closeNamespace_(namespace_, kDestroyNamespace);
}

} // namespace platform
