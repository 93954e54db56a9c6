# Cross compiling for Windows with mingw-w64 (x86_64). The -posix variants: GoogleTest needs std::mutex.
set(UNTSAL_TRIPLET x86_64-w64-mingw32)
set(UNTSAL_PROCESSOR AMD64)
set(UNTSAL_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
