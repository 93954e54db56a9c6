# Cross compiling for Windows with mingw-w64 (i686), -posix thread model: the tests of the shipped
# 32-bit program and their helpers (GoogleTest needs std::mutex). The program itself keeps the -win32
# toolchain.
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-i686-w64-mingw32.cmake)
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
