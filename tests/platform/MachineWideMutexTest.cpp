// The machine-wide mutex: taken once across processes, and in systems with private namespaces made
// only where no ordinary user could make it first. Wine has no private namespaces: there the real
// fallback runs, and the namespace path is driven through stand-ins for kernel32's functions.
#include "platform/MachineWideMutex.h"

#include "platform/AdministratorsOnly.h"
#include "tests/support/Platform.h"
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

// What the holder publishes is read by a process that finds the mutex held, and by nobody else; it
// goes with its holder.
TEST(MachineWideMutex, TheHoldersWindowIsReadByTheNextStartAlone) {
    const platform::PublishedWindow window{4242, reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234567))};
    {
        MachineWideMutex holder = MachineWideMutex::Take(kName);
        ASSERT_EQ(holder.GetState(), State::Held);
        EXPECT_FALSE(holder.ReadPublished()) << "nothing published yet";
        ASSERT_TRUE(holder.Publish(window));
        EXPECT_FALSE(holder.Publish({1, nullptr})) << "published twice";
        EXPECT_FALSE(holder.ReadPublished()) << "the holder reads nothing";
        const auto read = std::async(std::launch::async, [] {
                              MachineWideMutex second = MachineWideMutex::Take(kName);
                              EXPECT_EQ(second.GetState(), State::HeldElsewhere);
                              EXPECT_FALSE(second.Publish({7, nullptr})) << "only the holder publishes";
                              return second.ReadPublished();
                          }).get();
        ASSERT_TRUE(read);
        EXPECT_EQ(read->processId, window.processId);
        EXPECT_EQ(read->window, window.window);
    }
    const auto after = std::async(std::launch::async, [] {
                           const MachineWideMutex next = MachineWideMutex::Take(kName);
                           EXPECT_EQ(next.GetState(), State::Held);
                           return platform::MutexHandle(
                               ::OpenFileMappingW(FILE_MAP_READ, FALSE, (L"Global\\" + kName + L"-window").c_str()));
                       }).get();
    EXPECT_FALSE(after) << "the record outlived its holder";
}

// Where the name is one any user may make (no private namespaces), a record made first by somebody
// else is not written into: nothing of the holder's goes where another wrote.
TEST(MachineWideMutex, ARecordMadeFirstBySomebodyElseIsNotWrittenInto) {
    const platform::MutexHandle theirs(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 16,
                                                            (L"Global\\" + kName + L"-window").c_str()));
    ASSERT_TRUE(theirs);
    MachineWideMutex holder = MachineWideMutex::Take(kName);
    ASSERT_EQ(holder.GetState(), State::Held);
    EXPECT_FALSE(holder.Publish({::GetCurrentProcessId(), ::GetDesktopWindow()}));
    const void* view = ::MapViewOfFile(theirs.get(), FILE_MAP_READ, 0, 0, 16);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(*static_cast<const DWORD*>(view), 0u) << "written into";
    ::UnmapViewOfFile(view);
}

// On Windows: the guard and its record live in the private namespace, so names a user made first in
// Global\ neither stop the run nor are read.
TEST(MachineWideMutex, InItsPrivateNamespaceNamesAUserMadeFirstChangeNothing) {
    SKIP_WHERE_WINE_LACKS("private namespaces");
    const platform::MutexHandle squatted(::CreateMutexW(nullptr, TRUE, (L"Global\\" + kName).c_str()));
    const platform::MutexHandle squattedRecord(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                                    16, (L"Global\\" + kName + L"-window").c_str()));
    ASSERT_TRUE(squatted && squattedRecord);
    MachineWideMutex holder = MachineWideMutex::Take(kName);
    // Held although the Global\ name is taken: the guard is in its private namespace.
    ASSERT_EQ(holder.GetState(), State::Held) << holder.Error();
    ASSERT_TRUE(holder.Publish({::GetCurrentProcessId(), ::GetDesktopWindow()}));
    const auto read = std::async(std::launch::async, [] {
                          const MachineWideMutex second = MachineWideMutex::Take(kName);
                          EXPECT_EQ(second.GetState(), State::HeldElsewhere);
                          return second.ReadPublished();
                      }).get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->processId, ::GetCurrentProcessId());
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
    bool boundaryDeletedBeforeOpen = false;
    std::wstring opened;
    HANDLE openedHandle = nullptr;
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
HANDLE WINAPI OpenNamespace(LPVOID boundary, LPCWSTR alias) {
    calls.boundaryDeletedBeforeOpen = calls.boundaryDeleted || boundary != fakeBoundary;
    calls.opened = alias;
    return calls.openedHandle;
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
    if (made == calls.made || made == calls.openedHandle)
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
    functions.openNamespace = OpenNamespace;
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

// The namespace made already is opened, with the same boundary, to read the holder's record there. One
// that cannot be opened leaves nothing to read: never the Global\ record any user may have made.
TEST(MachineWideMutexNamespace, AnotherHoldersNamespaceIsOpenedAndNeverTheGlobalName) {
    const platform::MutexHandle squattedRecord(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                                    16, (L"Global\\" + kName + L"-window").c_str()));
    ASSERT_TRUE(squattedRecord);
    void* view = ::MapViewOfFile(squattedRecord.get(), FILE_MAP_WRITE, 0, 0, 16);
    ASSERT_NE(view, nullptr);
    static_cast<DWORD*>(view)[0] = ::GetCurrentProcessId();
    static_cast<ULONGLONG*>(view)[1] = reinterpret_cast<ULONG_PTR>(::GetDesktopWindow());
    ::UnmapViewOfFile(view);

    const platform::PrivateNamespaceFunctions functions = StandIns();
    calls.createError = ERROR_ALREADY_EXISTS;
    {
        const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
        EXPECT_EQ(guard.GetState(), State::HeldElsewhere);
        EXPECT_EQ(calls.opened, kName);
        EXPECT_FALSE(calls.boundaryDeletedBeforeOpen);
        EXPECT_FALSE(guard.ReadPublished()) << "read the Global\\ record";
    }
    EXPECT_EQ(calls.closedWith, 0xFFFFFFFFu) << "nothing was opened, nothing closed";

    // Opened: it is let go, never destroyed (the holder's it is).
    StandIns();
    calls.createError = ERROR_ALREADY_EXISTS;
    const platform::EventHandle standIn(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    calls.openedHandle = standIn.get();
    { const MachineWideMutex guard = MachineWideMutex::Take(kName, functions); }
    EXPECT_EQ(calls.closedWith, 0x0u);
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
