# Cross build for 64-bit x86 Windows with mingw-w64 (posix thread model). Tests run
# through the 64-bit Wine loader (cmake/PairscopeTesting.cmake and scripts/wine-session
# name it: Debian's `wine` command picks the 32-bit loader whenever wine32 is installed).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
