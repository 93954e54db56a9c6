// The machine-wide mutex: taken once across processes, and in systems with private namespaces made
// only where no ordinary user could make it first. Wine has no private namespaces: there the real
// fallback runs, and the namespace path is driven through stand-ins for kernel32's functions.
#include "platform/MachineWideMutex.h"

#include "platform/Token.h"
#include "platform/AdministratorsOnly.h"
#include "platform/BindByName.h"
#include "tests/support/Platform.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <future>
#include <thread>

#include <winternl.h>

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

// On Windows: a namespace of the guard's name and boundary that another elevated program made, with no
// mutex in it, stops no run: the guard is taken inside it.
TEST(MachineWideMutex, ANamespaceMadeFirstWithoutAHeldGuardInItStopsNoRun) {
    SKIP_WHERE_WINE_LACKS("private namespaces");
    const platform::PrivateNamespaceFunctions functions = platform::SystemPrivateNamespaceFunctions();
    ASSERT_TRUE(functions.Complete() && functions.addIntegrityLabel != nullptr);
    std::vector<BYTE> administrators = platform::WellKnownSid(WinBuiltinAdministratorsSid);
    std::vector<BYTE> high = platform::WellKnownSid(WinHighLabelSid);
    HANDLE boundary = functions.createBoundary(kName.c_str(), 0);
    ASSERT_NE(boundary, nullptr);
    ASSERT_TRUE(functions.addSid(&boundary, administrators.data()));
    ASSERT_TRUE(functions.addIntegrityLabel(&boundary, high.data()));
    HANDLE theirs = functions.createNamespace(nullptr, boundary, kName.c_str());
    functions.deleteBoundary(boundary);
    ASSERT_NE(theirs, nullptr) << ::GetLastError();
    {
        const MachineWideMutex guard = MachineWideMutex::Take(kName);
        EXPECT_EQ(guard.GetState(), State::Held) << guard.Error();
        EXPECT_EQ(TakeElsewhere(kName), State::HeldElsewhere);
    }
    functions.closeNamespace(theirs, 0x1);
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

// A stand-in namespace is a real directory of kernel objects (NtCreateDirectoryObject), named as the
// alias below this session's BaseNamedObjects: the guard's "alias\held" and "alias\window" reach into
// it as they reach into a private namespace on Windows, and what is made inside is real. Like a
// namespace, it is there while a handle to it is open.
using DirectoryFunction = LONG(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
constexpr ACCESS_MASK kDirectoryAllAccess = STANDARD_RIGHTS_REQUIRED | 0xF;
constexpr LONG kNameCollision = static_cast<LONG>(0xC0000035); // STATUS_OBJECT_NAME_COLLISION

HANDLE ObjectDirectory(const std::wstring& alias, bool make) {
    DirectoryFunction function = nullptr;
    if (!platform::BindByName(::GetModuleHandleW(L"ntdll.dll"),
                              make ? "NtCreateDirectoryObject" : "NtOpenDirectoryObject", function))
        return nullptr;
    DWORD session = 0;
    ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
    std::wstring path =
        session == 0 ? L"\\BaseNamedObjects\\" : L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects\\";
    path += alias;
    UNICODE_STRING name = {static_cast<USHORT>(path.size() * sizeof(wchar_t)),
                           static_cast<USHORT>(path.size() * sizeof(wchar_t)), path.data()};
    OBJECT_ATTRIBUTES attributes = {};
    attributes.Length = sizeof attributes;
    attributes.ObjectName = &name;
    attributes.Attributes = OBJ_CASE_INSENSITIVE;
    HANDLE directory = nullptr;
    const LONG status = function(&directory, kDirectoryAllAccess, &attributes);
    if (status < 0) {
        ::SetLastError(status == kNameCollision ? static_cast<DWORD>(ERROR_ALREADY_EXISTS)
                                                : ::RtlNtStatusToDosError(status));
        return nullptr;
    }
    return directory;
}

// What is inside the namespace made by another: nothing, a mutex of the guard's name that nobody
// holds, or one that another thread holds (as another copy's guard).
enum class Inside { Nothing, AFreeMutex, AHeldMutex };

// Holds the mutex inside the namespace on a thread of its own, from its making until it ends.
class Holder {
public:
    explicit Holder(bool hold) {
        if (!hold)
            return;
        std::promise<bool> held;
        thread_ = std::thread([this, &held] {
            const platform::MutexHandle mutex(::CreateMutexW(nullptr, TRUE, (kName + L"\\held").c_str()));
            held.set_value(static_cast<bool>(mutex) && ::GetLastError() != ERROR_ALREADY_EXISTS);
            done_.get_future().wait();
        });
        holding_ = held.get_future().get();
    }
    bool Holding() const { return holding_; }
    ~Holder() {
        if (!thread_.joinable())
            return;
        done_.set_value();
        thread_.join();
    }

private:
    bool holding_ = false;
    std::promise<void> done_;
    std::thread thread_;
};

struct NamespaceCalls {
    std::vector<BYTE> boundarySid, boundaryLabel;                         // as added to the boundary
    std::vector<BYTE> sidAtCreate, labelAtCreate, sidAtOpen, labelAtOpen; // as the boundary was then
    std::wstring alias, opened;
    bool administratorsOnly = false;
    DWORD refuseCreate = 0;       // the error CreatePrivateNamespace answers with, 0: as the system would
    DWORD refuseOpen = 0;         // the same for OpenPrivateNamespace
    bool goneBeforeOpen = false;  // the maker ends between the two calls, once
    platform::EventHandle theirs; // a namespace made by another, held open by the test
    bool boundaryDeleted = false;
    bool boundaryDeletedBeforeOpen = false;
    std::vector<ULONG> closedWith;
    std::unique_ptr<Holder> racer; // another copy that took the mutex in the namespace first
};
NamespaceCalls calls;
HANDLE fakeBoundary = reinterpret_cast<HANDLE>(0x5150);

std::vector<BYTE> Copied(PSID sid) {
    const auto* bytes = static_cast<const BYTE*>(sid);
    return {bytes, bytes + ::GetLengthSid(sid)};
}

HANDLE WINAPI CreateBoundary(LPCWSTR, ULONG) {
    return fakeBoundary;
}
BOOL WINAPI AddSid(HANDLE* boundary, PSID sid) {
    if (boundary == nullptr || *boundary != fakeBoundary)
        return FALSE;
    calls.boundarySid = Copied(sid);
    return TRUE;
}
BOOL WINAPI AddLabel(HANDLE* boundary, PSID sid) {
    if (boundary == nullptr || *boundary != fakeBoundary)
        return FALSE;
    calls.boundaryLabel = Copied(sid);
    return TRUE;
}
VOID WINAPI DeleteBoundary(HANDLE boundary) {
    calls.boundaryDeleted = boundary == fakeBoundary;
}
HANDLE WINAPI OpenNamespace(LPVOID boundary, LPCWSTR alias) {
    calls.boundaryDeletedBeforeOpen = calls.boundaryDeleted || boundary != fakeBoundary;
    calls.sidAtOpen = calls.boundarySid;
    calls.labelAtOpen = calls.boundaryLabel;
    calls.opened = alias;
    if (calls.goneBeforeOpen) {
        calls.goneBeforeOpen = false;
        calls.theirs.reset();
    }
    if (calls.refuseOpen != 0) {
        ::SetLastError(calls.refuseOpen);
        return nullptr;
    }
    return ObjectDirectory(alias, false);
}
HANDLE WINAPI CreateNamespace(LPSECURITY_ATTRIBUTES attributes, LPVOID, LPCWSTR alias) {
    calls.alias = alias;
    calls.sidAtCreate = calls.boundarySid;
    calls.labelAtCreate = calls.boundaryLabel;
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
    if (calls.refuseCreate != 0) {
        ::SetLastError(calls.refuseCreate);
        return nullptr;
    }
    return ObjectDirectory(alias, true);
}
BOOLEAN WINAPI CloseNamespace(HANDLE handle, ULONG flags) {
    calls.closedWith.push_back(flags);
    return ::CloseHandle(handle) ? TRUE : FALSE;
}

platform::PrivateNamespaceFunctions StandIns() {
    calls = NamespaceCalls();
    platform::PrivateNamespaceFunctions functions;
    functions.createBoundary = CreateBoundary;
    functions.addSid = AddSid;
    functions.addIntegrityLabel = AddLabel;
    functions.deleteBoundary = DeleteBoundary;
    functions.createNamespace = CreateNamespace;
    functions.openNamespace = OpenNamespace;
    functions.closeNamespace = CloseNamespace;
    return functions;
}

// A namespace of the guard's name made by another before this start: open while the test runs.
void MadeByAnother() {
    calls.theirs.reset(ObjectDirectory(kName, true));
    ASSERT_TRUE(calls.theirs) << ::GetLastError();
}

// The other copy opens the namespace this start has just made and takes the mutex in it first.
HANDLE WINAPI CreateNamespaceThenLoseTheRace(LPSECURITY_ATTRIBUTES attributes, LPVOID boundary, LPCWSTR alias) {
    HANDLE made = CreateNamespace(attributes, boundary, alias);
    calls.racer = std::make_unique<Holder>(true);
    return made;
}

// The boundary is the Administrators group at the High integrity level, for making and for opening:
// an administrator's code at medium integrity can neither make the namespace first nor open ours.
TEST(MachineWideMutexNamespace, TheBoundaryIsAdministratorsAtHighIntegrityToMakeAndToOpen) {
    const platform::PrivateNamespaceFunctions functions = StandIns();
    MadeByAnother();
    const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
    EXPECT_EQ(guard.GetState(), State::Held) << guard.Error();
    EXPECT_EQ(calls.alias, kName);
    EXPECT_EQ(calls.opened, kName);
    EXPECT_TRUE(calls.administratorsOnly);
    const std::vector<BYTE> administrators = platform::WellKnownSid(WinBuiltinAdministratorsSid);
    const std::vector<BYTE> high = platform::WellKnownSid(WinHighLabelSid);
    ASSERT_FALSE(high.empty());
    EXPECT_EQ(platform::SidText(high), "S-1-16-12288");
    EXPECT_EQ(calls.sidAtCreate, administrators);
    EXPECT_EQ(calls.labelAtCreate, high) << "made without the High label";
    EXPECT_EQ(calls.sidAtOpen, administrators);
    EXPECT_EQ(calls.labelAtOpen, high) << "opened without the High label";
    EXPECT_FALSE(calls.boundaryDeletedBeforeOpen);
    EXPECT_TRUE(calls.boundaryDeleted);
}

// A namespace made already counts as another copy's run only while the mutex inside it is held:
// one that holds nothing, or a mutex nobody holds, is no reason to end with 1618, and is taken. The
// Global\ name any user may make is never used.
TEST(MachineWideMutexNamespace, OnlyAMutexHeldInsideTheNamespaceMeansAnotherHolder) {
    struct Case {
        const char* what;
        Inside inside;
        State state;
    };
    const Case cases[] = {
        {"nothing inside", Inside::Nothing, State::Held},
        {"a mutex nobody holds", Inside::AFreeMutex, State::Held},
        {"a mutex another holds", Inside::AHeldMutex, State::HeldElsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::PrivateNamespaceFunctions functions = StandIns();
        MadeByAnother();
        platform::MutexHandle free;
        if (c.inside == Inside::AFreeMutex) {
            free.reset(::CreateMutexW(nullptr, FALSE, (kName + L"\\held").c_str()));
            ASSERT_TRUE(free);
        }
        Holder holder(c.inside == Inside::AHeldMutex);
        if (c.inside == Inside::AHeldMutex) {
            ASSERT_TRUE(holder.Holding());
        }
        {
            const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
            EXPECT_EQ(guard.GetState(), c.state) << guard.Error();
            EXPECT_FALSE(platform::MutexHandle(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + kName).c_str())));
        }
        // Not this start's to destroy: it only opened the namespace.
        EXPECT_EQ(calls.closedWith, std::vector<ULONG>{0});
    }
}

// The holder's window is read from inside the namespace by the next start, never from the record in
// Global\ that any user may have made.
TEST(MachineWideMutexNamespace, TheNextStartReadsTheHoldersWindowInsideTheNamespace) {
    const platform::MutexHandle squattedRecord(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                                    16, (L"Global\\" + kName + L"-window").c_str()));
    ASSERT_TRUE(squattedRecord);
    void* view = ::MapViewOfFile(squattedRecord.get(), FILE_MAP_WRITE, 0, 0, 16);
    ASSERT_NE(view, nullptr);
    static_cast<DWORD*>(view)[0] = 99;
    static_cast<ULONGLONG*>(view)[1] = reinterpret_cast<ULONG_PTR>(::GetDesktopWindow());
    ::UnmapViewOfFile(view);

    const platform::PrivateNamespaceFunctions functions = StandIns();
    MachineWideMutex holder = MachineWideMutex::Take(kName, functions);
    ASSERT_EQ(holder.GetState(), State::Held) << holder.Error();
    ASSERT_TRUE(holder.Publish({::GetCurrentProcessId(), ::GetDesktopWindow()}));
    const auto read = std::async(std::launch::async, [&] {
                          const MachineWideMutex second = MachineWideMutex::Take(kName, functions);
                          EXPECT_EQ(second.GetState(), State::HeldElsewhere);
                          return second.ReadPublished();
                      }).get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->processId, ::GetCurrentProcessId());
}

// A namespace that is there but will not open with this boundary (its maker's security shuts us out)
// fails the guard, closed: not 1618, which would let whoever made it keep every run away, and no run
// either, which could meet another. A refused namespace is no reason to fall back on a name any user
// can make first.
TEST(MachineWideMutexNamespace, ANamespaceThatCannotBeMadeOrOpenedFailsClosed) {
    struct Case {
        const char* what;
        bool madeByAnother;
        DWORD refuseCreate, refuseOpen;
    };
    const Case cases[] = {
        {"made by another, not opened", true, 0, ERROR_ACCESS_DENIED},
        {"not made", false, ERROR_ACCESS_DENIED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const platform::PrivateNamespaceFunctions functions = StandIns();
        if (c.madeByAnother)
            MadeByAnother();
        calls.refuseCreate = c.refuseCreate;
        calls.refuseOpen = c.refuseOpen;
        const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
        EXPECT_EQ(guard.GetState(), State::Failed);
        EXPECT_EQ(guard.Error(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_FALSE(guard.ReadPublished());
        EXPECT_FALSE(platform::MutexHandle(::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + kName).c_str())));
    }
}

// The namespace made is this holder's until it ends, and goes with it, so the next run can make it.
// One whose maker ended between the two calls is made again.
TEST(MachineWideMutexNamespace, TheMadeNamespaceGoesWithItsHolder) {
    for (const bool goneBeforeOpen : {false, true}) {
        SCOPED_TRACE(goneBeforeOpen ? "made again after its maker ended" : "made at once");
        const platform::PrivateNamespaceFunctions functions = StandIns();
        if (goneBeforeOpen) {
            MadeByAnother();
            calls.goneBeforeOpen = true;
        }
        {
            const MachineWideMutex guard = MachineWideMutex::Take(kName, functions);
            EXPECT_EQ(guard.GetState(), State::Held) << guard.Error();
            EXPECT_TRUE(calls.closedWith.empty()) << "let go while held";
        }
        EXPECT_EQ(calls.closedWith, std::vector<ULONG>{0x1}) << "PRIVATE_NAMESPACE_FLAG_DESTROY";
        EXPECT_FALSE(platform::EventHandle(ObjectDirectory(kName, false))) << "the namespace outlived its holder";
    }
}

// A maker whose mutex another copy took first (between making the namespace and making the mutex)
// lets the namespace go without destroying it: the other copy's guard stays where the next start
// looks.
TEST(MachineWideMutexNamespace, AMakerThatDoesNotHoldTheGuardLeavesTheNamespace) {
    platform::PrivateNamespaceFunctions racing = StandIns();
    racing.createNamespace = CreateNamespaceThenLoseTheRace;
    {
        const MachineWideMutex guard = MachineWideMutex::Take(kName, racing);
        EXPECT_EQ(guard.GetState(), State::HeldElsewhere);
    }
    EXPECT_EQ(calls.closedWith, std::vector<ULONG>{0});
    ASSERT_TRUE(calls.racer);
    EXPECT_TRUE(calls.racer->Holding());
    calls.racer.reset();
}

} // namespace
