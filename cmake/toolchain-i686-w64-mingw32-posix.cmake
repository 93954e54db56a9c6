# Cross compiling for Windows with mingw-w64 (i686), -posix thread model: the tests of the shipped
# 32-bit program and their helpers (GoogleTest needs std::mutex). The program itself keeps the -win32
# toolchain.
set(UNTSAL_TRIPLET i686-w64-mingw32)
set(UNTSAL_PROCESSOR X86)
set(UNTSAL_THREADS posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
