// Owners for the handles the program opens: one move-only type per kind, each knowing its own
// empty value, so every handle is released on every path, errors included.
#pragma once

#include <windows.h>
#include <shlobj.h>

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

// FindFirstFileA gives INVALID_HANDLE_VALUE, not null, when nothing matches.
struct FindHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Handle h) noexcept { return h == INVALID_HANDLE_VALUE; }
    static void Close(Handle h) noexcept { ::FindClose(h); }
};
using FindHandle = UniqueHandle<FindHandleTraits>;

// Item lists come from the shell's allocator and go back to it.
struct ItemIdListTraits {
    using Handle = LPITEMIDLIST;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::CoTaskMemFree(h); }
};
using ItemIdList = UniqueHandle<ItemIdListTraits>;

// Process, thread and event handles: null when absent.
struct KernelHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};
using ProcessHandle = UniqueHandle<KernelHandleTraits>;
using ThreadHandle = UniqueHandle<KernelHandleTraits>;
using EventHandle = UniqueHandle<KernelHandleTraits>;

// CreateFileA gives INVALID_HANDLE_VALUE on failure.
struct FileHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Handle h) noexcept { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};
using FileHandle = UniqueHandle<FileHandleTraits>;

// A process snapshot fails with INVALID_HANDLE_VALUE; when the snapshot function cannot be bound we
// hand out null instead. Neither is closed.
struct SnapshotHandleTraits {
    using Handle = HANDLE;
    static Handle Empty() noexcept { return INVALID_HANDLE_VALUE; }
    static bool IsEmpty(Handle h) noexcept { return h == INVALID_HANDLE_VALUE || h == nullptr; }
    static void Close(Handle h) noexcept { ::CloseHandle(h); }
};
using SnapshotHandle = UniqueHandle<SnapshotHandleTraits>;

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::RegCloseKey(h); }
};
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

struct ModuleHandleTraits {
    using Handle = HMODULE;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::FreeLibrary(h); }
};
using ModuleHandle = UniqueHandle<ModuleHandleTraits>;

// GDI objects the program creates (fonts, bitmaps, brushes) go back through DeleteObject. Stock
// objects and shared icons are never put in one.
template <typename GdiHandle>
struct GdiObjectTraits {
    using Handle = GdiHandle;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::DeleteObject(h); }
};
using FontHandle = UniqueHandle<GdiObjectTraits<HFONT>>;
using BitmapHandle = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using BrushHandle = UniqueHandle<GdiObjectTraits<HBRUSH>>;

// A device context made by CreateCompatibleDC.
struct MemoryDcTraits {
    using Handle = HDC;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::DeleteDC(h); }
};
using MemoryDC = UniqueHandle<MemoryDcTraits>;

// The screen's device context, GetDC(nullptr); it goes back with ReleaseDC(nullptr, ...).
struct ScreenDcTraits {
    using Handle = HDC;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::ReleaseDC(nullptr, h); }
};
using ScreenDC = UniqueHandle<ScreenDcTraits>;

// A window. DestroyWindow works only on the thread that created the window, so an owner lives on
// that thread.
struct WindowHandleTraits {
    using Handle = HWND;
    static Handle Empty() noexcept { return nullptr; }
    static bool IsEmpty(Handle h) noexcept { return h == nullptr; }
    static void Close(Handle h) noexcept { ::DestroyWindow(h); }
};
using WindowHandle = UniqueHandle<WindowHandleTraits>;

static_assert(!std::is_copy_constructible_v<FindHandle> && !std::is_copy_assignable_v<FindHandle>);
static_assert(std::is_nothrow_move_constructible_v<FindHandle> && std::is_nothrow_move_assignable_v<FindHandle>);
static_assert(!std::is_copy_constructible_v<ItemIdList> && std::is_nothrow_move_constructible_v<ItemIdList>);
static_assert(!std::is_copy_constructible_v<ProcessHandle> && std::is_nothrow_move_constructible_v<ProcessHandle>);
static_assert(!std::is_copy_constructible_v<FileHandle> && std::is_nothrow_move_constructible_v<FileHandle>);
static_assert(!std::is_copy_constructible_v<SnapshotHandle> && std::is_nothrow_move_constructible_v<SnapshotHandle>);
static_assert(!std::is_copy_constructible_v<RegistryKey> && std::is_nothrow_move_constructible_v<RegistryKey>);
static_assert(!std::is_copy_constructible_v<ModuleHandle> && std::is_nothrow_move_constructible_v<ModuleHandle>);
static_assert(!std::is_copy_constructible_v<FontHandle> && std::is_nothrow_move_constructible_v<FontHandle>);
static_assert(!std::is_copy_constructible_v<BitmapHandle> && std::is_nothrow_move_constructible_v<BitmapHandle>);
static_assert(!std::is_copy_constructible_v<BrushHandle> && std::is_nothrow_move_constructible_v<BrushHandle>);
static_assert(!std::is_copy_constructible_v<MemoryDC> && std::is_nothrow_move_constructible_v<MemoryDC>);
static_assert(!std::is_copy_constructible_v<ScreenDC> && std::is_nothrow_move_constructible_v<ScreenDC>);
static_assert(!std::is_copy_constructible_v<WindowHandle> && std::is_nothrow_move_constructible_v<WindowHandle>);

} // namespace platform
