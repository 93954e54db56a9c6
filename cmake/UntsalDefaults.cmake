# Compile and link settings every target of ours shares.

# Sources are UTF-8; every string literal becomes code page 949 bytes for the ANSI Windows functions.
# //TRANSLIT because libstdc++'s <chrono> holds a literal micro sign, which code page 949 lacks; every
# Korean syllable is in code page 949, so our own texts are never transliterated.
set(UNTSAL_CHARSET_FLAGS -finput-charset=UTF-8 -fexec-charset=CP949//TRANSLIT)

function(untsal_defaults target)
    target_compile_options(${target} PRIVATE
        $<$<COMPILE_LANGUAGE:CXX,C>:${UNTSAL_CHARSET_FLAGS} -Wall -Wextra -Werror -Wshadow -Wconversion
            -ffunction-sections -fdata-sections
            # No build folder in the output: builds of one commit in different folders are the same.
            -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX STRICT)
    # The shipped program (the -win32 toolchain) has one thread: its function-local statics need no
    # lock, and without one the runtime's guard and its once-lock are not linked in. 32-bit Windows
    # keeps a thread's stack aligned to 4 bytes only (a window procedure is entered so), so keeping
    # it at 16 between our own calls buys nothing; no code here needs more than 4 (no SSE on i686).
    if(UNTSAL_THREADS STREQUAL "win32")
        target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-fno-threadsafe-statics>
            $<$<COMPILE_LANGUAGE:CXX,C>:-mpreferred-stack-boundary=2>)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" OR type STREQUAL "SHARED_LIBRARY")
        # No mingw runtime DLLs beside the program. No link time in the file, so that two builds of
        # one commit are the same bytes.
        target_link_options(${target} PRIVATE -static -Wl,--gc-sections -Wl,--no-insert-timestamp)
        # A 32-bit DLL exports its stdcall functions by their plain names (DllRegisterServer, not
        # DllRegisterServer@0), as GetProcAddress and regsvr32 ask for them.
        if(type STREQUAL "SHARED_LIBRARY" AND CMAKE_SIZEOF_VOID_P EQUAL 4)
            target_link_options(${target} PRIVATE -Wl,--kill-at)
        endif()
        # The shipped 32-bit build links with link-time optimisation. In a 32-bit program the linker
        # keeps every function that has unwind data, whether used or not, so only the compiler can
        # leave unused code out. One partition: with several, GCC 12 for mingw stops with an
        # internal error (binds_to_current_def_p).
        if(CMAKE_INTERPROCEDURAL_OPTIMIZATION)
            target_link_options(${target} PRIVATE -flto-partition=one)
        endif()
    endif()
endfunction()
