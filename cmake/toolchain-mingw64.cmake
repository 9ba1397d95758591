# Cross build for 64-bit x86 Windows with mingw-w64 (posix thread model). Tests run
# through the 64-bit Wine loader, named outright: Debian's `wine` command picks the
# 32-bit loader whenever wine32 is installed, and that one cannot start on a machine
# that cannot execute 32-bit code. WINELOADER makes the processes a test starts use the
# same loader.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
set(PAIRSCOPE_WINE64_LOADER /usr/lib/wine/wine64)
set(CMAKE_CROSSCOMPILING_EMULATOR env WINELOADER=${PAIRSCOPE_WINE64_LOADER} ${PAIRSCOPE_WINE64_LOADER})
