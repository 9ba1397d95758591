# GoogleTest is built from Debian's source package in every build (native with the
# sanitizer flags of the preset, and with the cross compiler for win32), so that the
# test framework is instrumented and linked the same way as the code it tests.
if(PAIRSCOPE_BUILD_TESTS)
  set(PAIRSCOPE_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest source tree")
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)  # same static runtime as ours under MSVC
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(${PAIRSCOPE_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
  if(WIN32 AND NOT MSVC)
    # googletest's own sources warn under mingw; they are not ours to fix.
    foreach(t gtest gtest_main gmock gmock_main)
      if(TARGET ${t})
        target_compile_options(${t} PRIVATE -w)
      endif()
    endforeach()
  endif()
endif()

# Every test has a timeout, so a hang fails with the test's name within minutes instead
# of holding CI until its own limit. Generous beside what the programs take (seconds
# natively, a few times that under TSan or Wine on a busy machine).
set(PAIRSCOPE_TEST_TIMEOUT 180 CACHE STRING "Default ctest timeout of a native test program, in seconds")
set(PAIRSCOPE_WINE_TEST_TIMEOUT 300 CACHE STRING "Default ctest timeout of a test program run under Wine, in seconds")

# pairscope_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT seconds])
# One test program is one CTest test: under Wine each process costs seconds, so a
# program holds all the cases of its area rather than one process per case.
function(pairscope_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  # tests/support: what test programs share (the fixtures' common base).
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  elseif(WIN32)
    set(timeout ${PAIRSCOPE_WINE_TEST_TIMEOUT})
  else()
    set(timeout ${PAIRSCOPE_TEST_TIMEOUT})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout})
  set(labels ${T_LABELS})
  if(WIN32)
    list(APPEND labels wine)
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(WIN32)
    # Under Wine every test program shares one desktop: a window or message box of one
    # program can take the focus, and with it the keys, that another one is driving.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endfunction()
