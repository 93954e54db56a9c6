# Cross compiling for Windows with mingw-w64 (i686), for the shipped program only. The -win32 thread
# model: the program has one thread, and the -posix runtime links winpthread in for the runtime's own
# locks (about 30 KB). The 64-bit build keeps -posix: GoogleTest needs std::mutex.
set(UNTSAL_TRIPLET i686-w64-mingw32)
set(UNTSAL_PROCESSOR X86)
set(UNTSAL_THREADS win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
