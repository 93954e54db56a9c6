// Owners for the handles the program opens: one move-only type per kind, each knowing its own
// empty value, so every handle is released on every path, errors included.
#pragma once

#include <windows.h>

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

// A kernel object closed with CloseHandle whose calls fail with null; Kind keeps the kinds apart, so
// that a process handle is never given where a token is asked for.
template <typename Kind>
struct KernelObject : NullIsEmpty<HANDLE, ::CloseHandle> {};

inline void ReleaseScreenDc(HDC dc) noexcept {
    ::ReleaseDC(nullptr, dc);
}
template <typename T>
void ReleaseLocal(T* memory) noexcept {
    ::LocalFree(memory);
}
inline void UnmapView(void* view) noexcept {
    ::UnmapViewOfFile(view);
}

// FindFirstFileA gives INVALID_HANDLE_VALUE when nothing matches.
using FindHandle = UniqueHandle<InvalidIsEmpty<::FindClose>>;
using ProcessHandle = UniqueHandle<KernelObject<struct ProcessKind>>;
using ThreadHandle = UniqueHandle<KernelObject<struct ThreadKind>>;
using EventHandle = UniqueHandle<KernelObject<struct EventKind>>;
using MutexHandle = UniqueHandle<KernelObject<struct MutexKind>>;
using JobHandle = UniqueHandle<KernelObject<struct JobKind>>;
// An access token (OpenProcessToken, WTSQueryUserToken, DuplicateTokenEx).
using TokenHandle = UniqueHandle<KernelObject<struct TokenKind>>;
// A file mapping (CreateFileMappingW, OpenFileMappingW), and a view of one (MapViewOfFile).
using MappingHandle = UniqueHandle<KernelObject<struct MappingKind>>;
using MappedView = UniqueHandle<NullIsEmpty<void*, UnmapView>>;
// CreateFileA gives INVALID_HANDLE_VALUE on failure.
using FileHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
// A process snapshot fails with INVALID_HANDLE_VALUE; when the snapshot function cannot be bound we
// hand out null instead.
using SnapshotHandle = UniqueHandle<InvalidIsEmpty<::CloseHandle>>;
using RegistryKey = UniqueHandle<NullIsEmpty<HKEY, ::RegCloseKey>>;
// Memory a Windows function allocated with LocalAlloc for its caller (ConvertSidToStringSidA,
// ConvertStringSidToSidW, ConvertStringSecurityDescriptorToSecurityDescriptorW).
template <typename T>
using LocalPtr = UniqueHandle<NullIsEmpty<T*, ReleaseLocal<T>>>;
// An event log source (RegisterEventSourceW).
using EventSourceHandle = UniqueHandle<NullIsEmpty<HANDLE, ::DeregisterEventSource>>;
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

// Every owner is one UniqueHandle: movable, never copied.
static_assert(!std::is_copy_constructible_v<FindHandle> && !std::is_copy_assignable_v<FindHandle>);
static_assert(std::is_nothrow_move_constructible_v<FindHandle> && std::is_nothrow_move_assignable_v<FindHandle>);
static_assert(!std::is_copy_constructible_v<RegistryKey> && std::is_nothrow_move_constructible_v<RegistryKey>);
static_assert(!std::is_same_v<ProcessHandle, TokenHandle> && !std::is_same_v<MutexHandle, MappingHandle>);

} // namespace platform
