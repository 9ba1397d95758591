# Cross build for 32-bit x86 Windows with mingw-w64 (posix thread model). Tests run
# through Wine (cmake/PairscopeTesting.cmake and scripts/wine-session name the loader).
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw-common.cmake)
