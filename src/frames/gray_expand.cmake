# The gray expansion behind frames::ExpandGrayToBgr24: a portable loop and SSSE3 and
# AVX2 paths, one picked at run time by what the processor supports. It is its own
# small library so that the tests and benchmarks of the paths need nothing else.
#
# Only the path files get the wider instruction sets (per-file flags), so the rest of
# the program, and the processor check that runs first, stays baseline x86 code. MSVC
# needs no flag: its SSSE3 and AVX2 intrinsics are always available.
add_library(pairscope_gray_expand STATIC
  ${CMAKE_CURRENT_LIST_DIR}/gray_expand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gray_expand_ssse3.cpp
  ${CMAKE_CURRENT_LIST_DIR}/gray_expand_avx2.cpp)
target_include_directories(pairscope_gray_expand PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "MSVC")
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-mssse3 PAIRSCOPE_CXX_HAS_MSSSE3)
  check_cxx_compiler_flag(-mavx2 PAIRSCOPE_CXX_HAS_MAVX2)
  if(PAIRSCOPE_CXX_HAS_MSSSE3)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/gray_expand_ssse3.cpp
      PROPERTIES COMPILE_OPTIONS -mssse3)
  endif()
  if(PAIRSCOPE_CXX_HAS_MAVX2)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/gray_expand_avx2.cpp
      PROPERTIES COMPILE_OPTIONS -mavx2)
  endif()
endif()

target_link_libraries(pairscope_frames PUBLIC pairscope_gray_expand)
