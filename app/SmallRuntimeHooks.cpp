// Replacements for a few hooks of the C++ runtime, linked into the program alone. Each one the
// static 32-bit runtime would otherwise pull in drags a large part of the library along, and none
// of it can be dropped by the linker (every function with unwind data is kept): together about
// 85 KB, in a program of 140 KB without them.
#include <cstdlib>
#include <cxxabi.h>
#include <exception>
#include <new>
#include <unwind.h>

namespace {

// What the standard string and containers throw for a size they cannot hold or a position out of
// range: a programming fault here, never a condition the program handles. The error box shows it
// as it shows every other error.
class RuntimeError : public std::exception {
public:
    explicit RuntimeError(const char* message) : message_(message) {}
    const char* what() const noexcept override { return message_; }

private:
    const char* message_; // the runtime's own literal
};

} // namespace

// The default handler writes the name of the uncaught exception to stderr, which a GUI program
// does not have, and needs the whole symbol demangler and printf for it.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
    std::abort();
}
} // namespace __gnu_cxx

// The runtime's own versions build std::length_error and its kin, whose messages are kept in the
// old copy-on-write string: its explicit instantiation, and through it the new string's, would be
// linked in whole.
namespace std {
void __throw_bad_alloc() {
    throw std::bad_alloc();
}
void __throw_bad_array_new_length() {
    throw std::bad_array_new_length();
}
void __throw_length_error(const char* message) {
    throw RuntimeError(message);
}
void __throw_logic_error(const char* message) {
    throw RuntimeError(message);
}
// The message is the format itself, its numbers left out.
void __throw_out_of_range_fmt(const char* format, ...) {
    throw RuntimeError(format);
}
} // namespace std

// The exceptions being handled and the count of those thrown and not yet caught: the C++ ABI keeps
// them per thread, and the runtime's own version reaches its copy through emulated thread-local
// storage (its key, lock and allocation code). The program has one thread, so one copy serves.
namespace __cxxabiv1 {
struct __cxa_eh_globals {
    void* caughtExceptions;
    unsigned int uncaughtExceptions;
};
extern "C" __cxa_eh_globals* __cxa_get_globals() noexcept {
    static __cxa_eh_globals globals;
    return &globals;
}
extern "C" __cxa_eh_globals* __cxa_get_globals_fast() noexcept {
    return __cxa_get_globals();
}
} // namespace __cxxabiv1

// Only where exceptions unwind by DWARF tables (the 32-bit build); the 64-bit build unwinds by
// Windows' own tables, with a personality routine of their own.
#if !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)
// Link-time optimisation gives functions whose only exception handling is cleanups (destructors run
// while an exception passes) the C language's personality routine instead of C++'s, and so links a
// second personality routine and its copy of the table reader. C++'s reads the same tables and runs
// the same cleanups; it is what these functions have when built without link-time optimisation.
extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                                    _Unwind_Context*);
extern "C" [[gnu::used]] _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                                  _Unwind_Exception_Class exceptionClass,
                                                                  _Unwind_Exception* exception,
                                                                  _Unwind_Context* context) {
    return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}
#endif
