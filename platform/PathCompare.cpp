#include "platform/PathCompare.h"

#include "platform/BindByName.h"

#include <windows.h>

namespace platform {

namespace {

using CompareOrdinalFunction = int(WINAPI*)(LPCWCH, int, LPCWCH, int, BOOL);

// Looked up by name: kernel32 has it from Windows Vista on, and the program must still start on
// older systems.
CompareOrdinalFunction CompareOrdinal() {
    static const CompareOrdinalFunction bound = [] {
        CompareOrdinalFunction function = nullptr;
        if (const HMODULE kernel = ::GetModuleHandleA("kernel32.dll"))
            BindByName(kernel, "CompareStringOrdinal", function);
        return function;
    }();
    return bound;
}

} // namespace

bool SamePath(const std::wstring& left, const std::wstring& right) {
    const CompareOrdinalFunction compare = CompareOrdinal();
    return compare != nullptr && compare(left.data(), static_cast<int>(left.size()), right.data(),
                                         static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

} // namespace platform
