# Cross build for 64-bit x86 Windows with mingw-w64 (posix thread model, so that
# std::thread and std::mutex work). Tests run through the 64-bit Wine loader, named
# outright: Debian's `wine` command picks the 32-bit loader whenever wine32 is
# installed, and that one cannot start on a machine that cannot execute 32-bit code.
# WINELOADER makes the processes a test starts use the same loader.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(PAIRSCOPE_WINE64_LOADER /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINELOADER=${PAIRSCOPE_WINE64_LOADER} ${PAIRSCOPE_WINE64_LOADER})
