# Cross-builds vorel.dll, the 32-bit Windows library, with Debian's MinGW-w64
# (package g++-mingw-w64-i686-posix); the tests then run under Wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The posix thread model: GoogleTest does not build with the win32 one.
set(VOREL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${VOREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VOREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VOREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VOREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# At 32 bits GCC evaluates double expressions on the x87 unit, with more
# precision than a double holds; SSE2 arithmetic rounds each step to double,
# as the 64-bit build does.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
