// Owners for the handles the program opens: one move-only type per kind, each knowing its own
// empty value, so every handle is released on every path, errors included.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <type_traits>
#include <utility>

namespace platform {

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() noexcept = default;
    explicit UniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~UniqueHandle() { reset(); }

    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    Handle get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return !Traits::IsEmpty(handle_); }

    Handle release() noexcept { return std::exchange(handle_, Traits::Empty()); }
    void reset(Handle handle = Traits::Empty()) noexcept {
        Handle old = std::exchange(handle_, handle);
        if (!Traits::IsEmpty(old))
            Traits::Close(old);
    }
    // For out-parameters: releases what is held and hands out the slot.
    Handle* put() noexcept {
        reset();
        return &handle_;
    }

private:
    Handle handle_ = Traits::Empty();
};

// A kind whose empty value is null: most handles.
template <typename HandleType, auto Release>
struct NullIsEmpty {
    using Handle = HandleType;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { Release(h); }
};

// A kind whose calls fail with INVALID_HANDLE_VALUE instead of null. Null is never a valid handle
// of these kinds either, and is not closed.
template <auto Release>
struct InvalidIsEmpty {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Handle h) noexcept { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Handle h) noexcept { Release(h); }
};

inline void ReleaseScreenDc(HDC dc) noexcept {
    ::ReleaseDC(nullptr, dc);
}
inline void ReleaseLocal(char* memory) noexcept {
    ::LocalFree(memory);
}

// FindFirstFileA gives INVALID_HANDLE_VALUE when nothing matches.
using FindHandle = UniqueHandle<InvalidIsEmpty<::FindClose>>;
// Item lists come from the shell's allocator and go back to it.
using ItemIdList = UniqueHandle<NullIsEmpty<LPITEMIDLIST, ::CoTaskMemFree>>;
using ProcessHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
using ThreadHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
using EventHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
using MutexHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
using JobHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
// CreateFileA gives INVALID_HANDLE_VALUE on failure.
using FileHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
// A process snapshot fails with INVALID_HANDLE_VALUE; when the snapshot function cannot be bound we
// hand out null instead.
using SnapshotHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
using RegistryKey = UniqueHandle<NullIsEmpty<HKEY, ::RegCloseKey>>;
// An event log source (RegisterEventSourceW).
using EventSourceHandle = UniqueHandle<NullIsEmpty<HANDLE, ::DeregisterEventSource>>;
// An access token (OpenProcessToken).
using TokenHandle = UniqueHandle<NullIsEmpty<HANDLE, ::CloseHandle>>;
// Memory a Windows function allocated with LocalAlloc for its caller (ConvertSidToStringSidA).
using LocalText = UniqueHandle<NullIsEmpty<char*, ReleaseLocal>>;
using ModuleHandle = UniqueHandle<NullIsEmpty<HMODULE, ::FreeLibrary>>;
// GDI objects the program creates (fonts, bitmaps, brushes) go back through DeleteObject. Stock
// objects and shared icons are never put in one.
using FontHandle = UniqueHandle<NullIsEmpty<HFONT, ::DeleteObject>>;
using BitmapHandle = UniqueHandle<NullIsEmpty<HBITMAP, ::DeleteObject>>;
using BrushHandle = UniqueHandle<NullIsEmpty<HBRUSH, ::DeleteObject>>;
// A device context made by CreateCompatibleDC.
using MemoryDC = UniqueHandle<NullIsEmpty<HDC, ::DeleteDC>>;
// The screen's device context, GetDC(nullptr).
using ScreenDC = UniqueHandle<NullIsEmpty<HDC, ReleaseScreenDc>>;
// A window. DestroyWindow works only on the thread that created the window, so an owner lives on
// that thread.
using WindowHandle = UniqueHandle<NullIsEmpty<HWND, ::DestroyWindow>>;

// How a hive is unloaded: RegUnLoadKeyA, or a stand-in that tests give.
using HiveUnloader = LONG(WINAPI*)(HKEY, LPCSTR);

// Unloads the hive loaded below HKEY_USERS under name, with the privileges that takes enabled for the
// call (Accounts.cpp). Windows refuses while any key of the hive is open, in any process (the user
// profile service or an antivirus may hold one for a moment): a refusal for sharing or access is tried
// again a few times over about a second. ERROR_SUCCESS when the hive is unloaded; otherwise the error
// that keeps it loaded, and a user whose hive stays loaded logs on with a temporary profile.
LONG UnloadHive(const std::string& name, HiveUnloader unload = ::RegUnLoadKeyA) noexcept;
// Tells, through NoteFailure (Accounts.h), that the hive name stays loaded with error: for an unload
// that has no caller to report to.
void NoteHiveStaysLoaded(const std::string& name, LONG error) noexcept;

// A user's hive file loaded below HKEY_USERS under a name of ours (LoadHive in Accounts.h), with its
// root key open. Unload() closes the root and unloads the hive and tells whether it went; an owner
// that ends, or is given another hive, still holding one unloads it too, on every path, and a hive
// that stays loaded then is told through NoteHiveStaysLoaded. Either way the owner is empty
// afterwards: a hive that stays loaded is reported once.
class LoadedHive {
public:
    LoadedHive() noexcept = default;
    LoadedHive(std::string name, RegistryKey root, HiveUnloader unload = ::RegUnLoadKeyA) noexcept
        : name_(std::move(name)), root_(std::move(root)), unload_(unload) {}
    ~LoadedHive() { UnloadOrNote(); }

    LoadedHive(LoadedHive&& other) noexcept
        : name_(std::move(other.name_)), root_(std::move(other.root_)), unload_(other.unload_) {
        other.name_.clear();
    }
    LoadedHive& operator=(LoadedHive&& other) noexcept {
        if (this != &other) {
            UnloadOrNote();
            name_ = std::move(other.name_);
            root_ = std::move(other.root_);
            unload_ = other.unload_;
            other.name_.clear();
        }
        return *this;
    }
    LoadedHive(const LoadedHive&) = delete;
    LoadedHive& operator=(const LoadedHive&) = delete;

    HKEY get() const noexcept { return root_.get(); }
    const std::string& Name() const noexcept { return name_; }
    explicit operator bool() const noexcept { return !name_.empty(); }

    // ERROR_SUCCESS when the hive is unloaded now, or none was held; otherwise the error that keeps it
    // loaded.
    LONG Unload() noexcept {
        root_.reset();
        if (name_.empty())
            return ERROR_SUCCESS;
        return UnloadHive(std::exchange(name_, std::string()), unload_);
    }

private:
    void UnloadOrNote() noexcept {
        const std::string name = name_;
        if (const LONG unloaded = Unload(); unloaded != ERROR_SUCCESS)
            NoteHiveStaysLoaded(name, unloaded);
    }

    std::string name_;
    RegistryKey root_;
    HiveUnloader unload_ = ::RegUnLoadKeyA;
};

// Every owner is one UniqueHandle: movable, never copied.
static_assert(!std::is_copy_constructible_v<FindHandle> && !std::is_copy_assignable_v<FindHandle>);
static_assert(std::is_nothrow_move_constructible_v<FindHandle> && std::is_nothrow_move_assignable_v<FindHandle>);
static_assert(!std::is_copy_constructible_v<RegistryKey> && std::is_nothrow_move_constructible_v<RegistryKey>);
static_assert(!std::is_copy_constructible_v<LoadedHive> && std::is_nothrow_move_constructible_v<LoadedHive>);

} // namespace platform
