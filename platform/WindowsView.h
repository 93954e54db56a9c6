// Which Windows the program runs on, as far as the places of installed programs depend on it: a
// 32-bit program on 64-bit Windows sees a System folder and a part of HKEY_LOCAL_MACHINE\Software that
// the system redirects to their 32-bit halves.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// True on 64-bit Windows, whichever build asks.
bool IsWindows64();
// True for a 32-bit program on 64-bit Windows, whose System folder and machine registry are redirected.
bool RunsRedirected();
// The 32-bit System folder of 64-bit Windows (SysWOW64), without a trailing backslash; "" on 32-bit
// Windows.
std::string SystemWow64Folder();
// The text of a REG_SZ or REG_EXPAND_SZ value of HKEY_LOCAL_MACHINE in the given registry view
// (KEY_WOW64_32KEY, KEY_WOW64_64KEY, or 0 for the program's own), unexpanded; "" when it cannot be read.
std::string MachineText(const std::string& key, const std::string& name, REGSAM view);

// While it lives, the calling thread's file names are not redirected: a 32-bit program on 64-bit
// Windows reaches the real System32 by that name, and SysWOW64 by its own. Only around the walks of the
// System folders, by their real paths: a library loaded meanwhile would come from the wrong folder.
// Nothing changes for a 64-bit program or on 32-bit Windows.
class NativeFileSystemScope {
public:
    NativeFileSystemScope();
    ~NativeFileSystemScope();
    NativeFileSystemScope(const NativeFileSystemScope&) = delete;
    NativeFileSystemScope& operator=(const NativeFileSystemScope&) = delete;

    // False when the names stay redirected: the system refused to turn redirection off, and System32
    // still leads to SysWOW64.
    bool NamesAreReal() const { return !redirected_ || disabled_; }

private:
    void* previous_ = nullptr;
    bool redirected_ = false;
    bool disabled_ = false;
};

} // namespace platform
