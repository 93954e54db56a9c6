// A mutex that one process of the whole machine holds at a time, across sessions and accounts, and
// that no user without administrator rights can make first.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <optional>
#include <string>
#include <utility>

namespace platform {

// The private-namespace functions of kernel32 (Windows Vista on), bound by name: Wine has none of
// them but CreateBoundaryDescriptorW (which makes nothing), and a program importing them would not
// start there. Tests put in their own. AddIntegrityLabelToBoundaryDescriptor came with Windows 7:
// without it (Vista) the boundary holds the Administrators group alone.
struct PrivateNamespaceFunctions {
    HANDLE(WINAPI* createBoundary)(LPCWSTR, ULONG) = nullptr;
    BOOL(WINAPI* addSid)(HANDLE*, PSID) = nullptr;
    BOOL(WINAPI* addIntegrityLabel)(HANDLE*, PSID) = nullptr;
    VOID(WINAPI* deleteBoundary)(HANDLE) = nullptr;
    HANDLE(WINAPI* createNamespace)(LPSECURITY_ATTRIBUTES, LPVOID, LPCWSTR) = nullptr;
    HANDLE(WINAPI* openNamespace)(LPVOID, LPCWSTR) = nullptr;
    BOOLEAN(WINAPI* closeNamespace)(HANDLE, ULONG) = nullptr;

    bool Complete() const {
        return createBoundary != nullptr && addSid != nullptr && deleteBoundary != nullptr &&
               createNamespace != nullptr && openNamespace != nullptr && closeNamespace != nullptr;
    }
};
// kernel32's own; incomplete where the system has no private namespaces.
PrivateNamespaceFunctions SystemPrivateNamespaceFunctions();

// What the holder tells the processes that find the mutex held: its process and its window.
struct PublishedWindow {
    DWORD processId = 0;
    HWND window = nullptr;
};

class MachineWideMutex {
public:
    enum class State {
        Held,          // this thread owns it until the object ends
        HeldElsewhere, // another process has it
        Failed,        // it could not be made or opened (Error: why)
    };

    // Takes the mutex called name, at once or not at all. Where the system has private namespaces,
    // it lives in a namespace called name whose boundary is the Administrators group at the High
    // integrity level, made with only SYSTEM and Administrators let in. Windows makes or opens such a
    // namespace only for a caller whose token holds that group and that level, so neither an ordinary
    // user nor an administrator's code at medium integrity can make it first. A process that finds it
    // made (ERROR_ALREADY_EXISTS) opens it; the mutex inside it, not the namespace, tells whether
    // another copy runs: held there means held elsewhere, and one that is free or not there yet is
    // taken. A namespace that is there but cannot be opened with this boundary fails the guard: it is
    // not ours to trust, and without it two runs could meet.
    // Where the system has none, it is the mutex Global\<name>, made with the same security: that one
    // a user could make first, but such systems (Windows XP, Wine) are not where the program is
    // deployed.
    static MachineWideMutex Take(const std::wstring& name);
    static MachineWideMutex Take(const std::wstring& name, const PrivateNamespaceFunctions& functions);

    MachineWideMutex(MachineWideMutex&&) noexcept = default;
    MachineWideMutex& operator=(MachineWideMutex&&) = delete;
    MachineWideMutex(const MachineWideMutex&) = delete;
    MachineWideMutex& operator=(const MachineWideMutex&) = delete;

    State GetState() const { return state_; }
    DWORD Error() const { return error_; }

    // The holder publishes its window beside the mutex, in the same namespace (where there is none,
    // as Global\<name>-window), made with the same administrators-only security and kept until the
    // holder ends. False when this object does not hold the mutex, or the name was made already by
    // somebody else (then nothing is written: what is there is not ours).
    bool Publish(const PublishedWindow& published);
    // What the holder published, read by a process that found the mutex held elsewhere; nothing when
    // it published nothing (yet) or it cannot be read.
    std::optional<PublishedWindow> ReadPublished() const;

private:
    MachineWideMutex() = default;
    void TakeMutex(const std::wstring& fullName, SECURITY_ATTRIBUTES* security);
    std::wstring PublishedName() const;

    // A private namespace, closed with ClosePrivateNamespace as bound; destroyed with the handle
    // (PRIVATE_NAMESPACE_FLAG_DESTROY) when this object made it and holds the guard in it.
    class Namespace {
    public:
        Namespace() noexcept = default;
        Namespace(HANDLE handle, BOOLEAN(WINAPI* close)(HANDLE, ULONG)) noexcept : handle_(handle), close_(close) {}
        Namespace(Namespace&& other) noexcept
            : handle_(std::exchange(other.handle_, nullptr)), close_(other.close_), flags_(other.flags_) {}
        Namespace& operator=(Namespace&& other) noexcept {
            std::swap(handle_, other.handle_);
            std::swap(close_, other.close_);
            std::swap(flags_, other.flags_);
            return *this;
        }
        ~Namespace() {
            if (handle_ != nullptr)
                close_(handle_, flags_);
        }
        explicit operator bool() const noexcept { return handle_ != nullptr; }
        void DestroyAtClose(bool destroy) noexcept { flags_ = destroy ? 0x1 : 0; }

    private:
        HANDLE handle_ = nullptr;
        BOOLEAN(WINAPI* close_)(HANDLE, ULONG) = nullptr;
        ULONG flags_ = 0;
    };
    // Held: ReleaseMutex when it ends, before the mutex's own handle closes.
    using Ownership = UniqueHandle<NullIsEmpty<HANDLE, ::ReleaseMutex>>;

    State state_ = State::Failed;
    DWORD error_ = 0;
    std::wstring name_;
    bool namespaced_ = false; // the system has private namespaces: the Global\ names are never used
    // Declared in the order they are let go in reverse: the published window, the guard, the mutex, the
    // namespace last.
    Namespace namespace_;
    MutexHandle mutex_;
    Ownership held_;
    MappingHandle published_; // the holder's file mapping
};

} // namespace platform
