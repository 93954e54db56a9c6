// Binding a Windows function by name at run time, for functions the program must not import when it
// is loaded.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Sets slot to the function name of module; false (and slot null) when the module lacks it.
// GetProcAddress hands out a generic function pointer; the detour through void* keeps the compiler
// from warning about the cast to the real signature.
template <typename Function>
bool BindByName(HMODULE module, const std::string& name, Function& slot) {
    const FARPROC address = ::GetProcAddress(module, name.c_str());
    slot = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
    return slot != nullptr;
}

} // namespace platform
