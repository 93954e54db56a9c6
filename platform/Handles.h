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
// CreateFileA gives INVALID_HANDLE_VALUE on failure.
using FileHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
// A process snapshot fails with INVALID_HANDLE_VALUE; when the snapshot function cannot be bound we
// hand out null instead.
using SnapshotHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
using RegistryKey = UniqueHandle<NullIsEmpty<HKEY, ::RegCloseKey>>;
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

// Unloads the hive loaded below HKEY_USERS under name, with the privileges that takes enabled for the
// call (Accounts.cpp). The hive's open keys must be closed first, or Windows refuses.
void UnloadHive(const std::string& name) noexcept;

// A user's hive file loaded below HKEY_USERS under a name of ours (LoadHive in Accounts.h), with its
// root key open. When the owner ends, the root is closed and the hive unloaded, so a user who logs on
// later gets their hive and their file back.
class LoadedHive {
public:
    LoadedHive() noexcept = default;
    LoadedHive(std::string name, RegistryKey root) noexcept : name_(std::move(name)), root_(std::move(root)) {}
    ~LoadedHive() { reset(); }

    LoadedHive(LoadedHive&& other) noexcept : name_(std::move(other.name_)), root_(std::move(other.root_)) {
        other.name_.clear();
    }
    LoadedHive& operator=(LoadedHive&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::move(other.name_);
            root_ = std::move(other.root_);
            other.name_.clear();
        }
        return *this;
    }
    LoadedHive(const LoadedHive&) = delete;
    LoadedHive& operator=(const LoadedHive&) = delete;

    HKEY get() const noexcept { return root_.get(); }
    const std::string& Name() const noexcept { return name_; }
    explicit operator bool() const noexcept { return !name_.empty(); }

    void reset() noexcept {
        root_.reset();
        if (!name_.empty())
            UnloadHive(std::exchange(name_, std::string()));
    }

private:
    std::string name_;
    RegistryKey root_;
};

// Every owner is one UniqueHandle: movable, never copied.
static_assert(!std::is_copy_constructible_v<FindHandle> && !std::is_copy_assignable_v<FindHandle>);
static_assert(std::is_nothrow_move_constructible_v<FindHandle> && std::is_nothrow_move_assignable_v<FindHandle>);
static_assert(!std::is_copy_constructible_v<RegistryKey> && std::is_nothrow_move_constructible_v<RegistryKey>);
static_assert(!std::is_copy_constructible_v<LoadedHive> && std::is_nothrow_move_constructible_v<LoadedHive>);

} // namespace platform
