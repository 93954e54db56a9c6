// The machine-wide mutex: taken once across processes, and in systems with private namespaces made
// only where no ordinary user could make it first. Wine has no private namespaces: there the real
// fallback runs, and the namespace path is driven through stand-ins for kernel32's functions.
#include "platform/MachineWideMutex.h"

#include "platform/AdministratorsOnly.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>

using platform::MachineWideMutex;
using State = platform::MachineWideMutex::State;

namespace {

const std::wstring kName = L"untsal-test-guard";

// Takes the mutex on a thread of its own, as another process would (a mutex is its thread's).
State TakeElsewhere(const std::wstring& name) {
    return std::async(std::launch::async, [&] { return MachineWideMutex::Take(name).GetState(); }).get();
}

TEST(MachineWideMutex, IsHeldByOneAtATimeAndFreeOnceItsHolderEnds) {
    {
        const MachineWideMutex first = MachineWideMutex::Take(kName);
        ASSERT_EQ(first.GetState(), State::Held) << first.Error();
        EXPECT_EQ(TakeElsewhere(kName), State::HeldElsewhere);
        // The system-wide name, seen from anywhere on the machine: Wine has no private namespaces (where it
        // gets them, this fails, and they can be tested for real).
        const platform::MutexHandle seen(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + kName).c_str()));
        EXPECT_TRUE(seen);
    }
    EXPECT_EQ(TakeElsewhere(kName), State::Held);
}

// A holder that ended without letting go: the next one takes it.
TEST(MachineWideMutex, AnAbandonedMutexIsTaken) {
    std::thread([] {
        MachineWideMutex abandoned = MachineWideMutex::Take(kName);
        ASSERT_EQ(abandoned.GetState(), State::Held);
        new MachineWideMutex(std::move(abandoned)); // never ends: the thread ends holding it
    }).join();
    EXPECT_EQ(TakeElsewhere(kName), State::Held);
}

// --- the private namespace, through stand-ins ---

struct NamespaceCalls {
    std::vector<BYTE> boundarySid;
    std::wstring alias;
    bool administratorsOnly = false;
    DWORD createError = 0;
    HANDLE made = nullptr;
    ULONG closedWith = 0xFFFFFFFF;
    bool boundaryDeleted = false;
};
NamespaceCalls calls;
HANDLE fakeBoundary = reinterpret_cast<HANDLE>(0x5150);

HANDLE WINAPI CreateBoundary(LPCWSTR, ULONG) {
    return fakeBoundary;
}
BOOL WINAPI AddSid(HANDLE* boundary, PSID sid) {
    if (boundary == nullptr || *boundary != fakeBoundary)
        return FALSE;
    const auto* bytes = static_cast<const BYTE*>(sid);
    calls.boundarySid.assign(bytes, bytes + ::GetLengthSid(sid));
    return TRUE;
}
VOID WINAPI DeleteBoundary(HANDLE boundary) {
    calls.boundaryDeleted = boundary == fakeBoundary;
}
HANDLE WINAPI CreateNamespace(LPSECURITY_ATTRIBUTES attributes, LPVOID, LPCWSTR alias) {
    calls.alias = alias;
    // Only SYSTEM and Administrators in, nothing inherited.
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    calls.administratorsOnly =
        attributes != nullptr &&
        ::GetSecurityDescriptorDacl(attributes->lpSecurityDescriptor, &present, &dacl, &defaulted) && present &&
        dacl != nullptr && dacl->AceCount == 2 &&
        ::GetSecurityDescriptorControl(attributes->lpSecurityDescriptor, &control, &revision) &&
        (control & SE_DACL_PROTECTED) != 0;
    ::SetLastError(calls.createError);
    return calls.made;
}
BOOLEAN WINAPI CloseNamespace(HANDLE made, ULONG flags) {
    if (made == calls.made)
        calls.closedWith = flags;
    return TRUE;
}

platform::PrivateNamespaceFunctions StandIns() {
    calls = NamespaceCalls();
    platform::PrivateNamespaceFunctions functions;
    functions.createBoundary = CreateBoundary;
    functions.addSid = AddSid;
    functions.deleteBoundary = DeleteBoundary;
    functions.createNamespace = CreateNamespace;
    functions.closeNamespace = CloseNamespace;
    return functions;
}

// Made already: by the copy that holds it. Nothing else is made, the squattable Global\ name least.
TEST(MachineWideMutexNamespace, ANamespaceMadeAlreadyMeansAnotherHolder) {
    const platform::PrivateNamespaceFunctions functions = StandIns();
    calls.createError = ERROR_ALREADY_EXISTS;
    const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
    EXPECT_EQ(guard.GetState(), State::HeldElsewhere);
    EXPECT_EQ(calls.alias, kName);
    EXPECT_TRUE(calls.administratorsOnly);
    EXPECT_EQ(calls.boundarySid, platform::WellKnownSid(WinBuiltinAdministratorsSid)) << "the boundary";
    EXPECT_TRUE(calls.boundaryDeleted);
    EXPECT_FALSE(platform::MutexHandle(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + kName).c_str())));
}

// A system that has private namespaces but will not make this one is no reason to fall back on a
// name any user can take first.
TEST(MachineWideMutexNamespace, ARefusedNamespaceFailsWithoutFallingBack) {
    const platform::PrivateNamespaceFunctions functions = StandIns();
    calls.createError = ERROR_ACCESS_DENIED;
    const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
    EXPECT_EQ(guard.GetState(), State::Failed);
    EXPECT_EQ(guard.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(platform::MutexHandle(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + kName).c_str())));
}

// The namespace made is this holder's until it ends, and goes with it, so the next run can make it.
// (Wine cannot make the mutex inside it: only that the namespace is let go is seen here.)
TEST(MachineWideMutexNamespace, TheMadeNamespaceGoesWithItsHolder) {
    const platform::PrivateNamespaceFunctions functions = StandIns();
    const platform::EventHandle standIn(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    calls.made = standIn.get();
    {
        const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
        EXPECT_EQ(calls.closedWith, 0xFFFFFFFFu) << "let go while held";
    }
    EXPECT_EQ(calls.closedWith, 0x1u) << "PRIVATE_NAMESPACE_FLAG_DESTROY";
}

} // namespace
