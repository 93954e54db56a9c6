// A mutex that one process of the whole machine holds at a time, across sessions and accounts, and
// that no user without administrator rights can make first.
#pragma once

#include <windows.h>

#include "platform/Handles.h"

#include <optional>
#include <string>

namespace platform {

// The private-namespace functions of kernel32 (Windows Vista on), bound by name: Wine has none of
// them but CreateBoundaryDescriptorW (which makes nothing), and a program importing them would not
// start there. Tests put in their own.
struct PrivateNamespaceFunctions {
    HANDLE(WINAPI* createBoundary)(LPCWSTR, ULONG) = nullptr;
    BOOL(WINAPI* addSid)(HANDLE*, PSID) = nullptr;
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
    // it lives in a namespace called name whose boundary is the Administrators group, made with
    // only SYSTEM and Administrators let in. Windows makes such a namespace only for a caller whose
    // token holds that group, so no ordinary user can make it first and hold the name; a second
    // process of ours finds it made (ERROR_ALREADY_EXISTS) and the namespace's maker is the holder.
    // Where the system has none, it is the mutex Global\<name>, made with the same security: that one
    // a user could make first, but such systems (Windows XP, Wine) are not where the program is
    // deployed. A process that finds the namespace made opens it, to read what the holder published.
    static MachineWideMutex Take(const std::wstring& name);
    static MachineWideMutex Take(const std::wstring& name, const PrivateNamespaceFunctions& functions);

    MachineWideMutex(MachineWideMutex&& other) noexcept;
    MachineWideMutex& operator=(MachineWideMutex&&) = delete;
    MachineWideMutex(const MachineWideMutex&) = delete;
    MachineWideMutex& operator=(const MachineWideMutex&) = delete;
    ~MachineWideMutex();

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

    State state_ = State::Failed;
    DWORD error_ = 0;
    std::wstring name_;
    MutexHandle mutex_;
    MutexHandle published_; // the holder's file mapping (a plain kernel handle, as the mutex's)
    HANDLE namespace_ = nullptr;
    bool namespaced_ = false; // the system has private namespaces: the Global\ names are never used
    bool madeNamespace_ = false;
    BOOLEAN(WINAPI* closeNamespace_)(HANDLE, ULONG) = nullptr;
};

} // namespace platform
