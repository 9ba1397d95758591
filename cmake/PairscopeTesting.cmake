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
# natively, a few times that under TSan or Wine on a busy machine). They are base
# values: PAIRSCOPE_TIME_SCALE, read by ctest when it runs (pairscope_scale_test_timeouts
# below), by the test programs' waits and by the test scripts, multiplies them all.
set(PAIRSCOPE_TEST_TIMEOUT 180 CACHE STRING "Default ctest timeout of a native test program, in seconds")
set(PAIRSCOPE_WINE_TEST_TIMEOUT 300 CACHE STRING "Default ctest timeout of a test program run under Wine, in seconds")

if(WIN32 AND NOT CMAKE_HOST_WIN32)
  # The Python of the Windows build's checks (PE facts, packages, panes): Debian's own
  # before any wrapper on the PATH, since a version manager's shim costs many seconds
  # per start in the emulated machine.
  find_program(PAIRSCOPE_PYTHON3 NAMES python3 HINTS /usr/bin)
  # Windows test programs run through Wine in the environment that the fixture "wine"
  # (tests wine_start and wine_stop, scripts/wine-session) sets up and ends, so that
  # `ctest --preset win32` or `win64` works on its own after a build.
  set(PAIRSCOPE_WINE_SESSION ${CMAKE_BINARY_DIR}/wine-session)
  set(PAIRSCOPE_WINE_SESSION_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/wine-session)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      bash ${PAIRSCOPE_WINE_SESSION_SCRIPT} run ${PAIRSCOPE_WINE_SESSION} ${PAIRSCOPE_ARCH})
  # Wine's heap policy is made in scripts/wine-env.sh: what its heap reports look like
  # is read from there, so that ctest and the scripts that start programs themselves
  # fail on the same lines.
  set(_wine_env ${PROJECT_SOURCE_DIR}/scripts/wine-env.sh)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_wine_env})
  file(STRINGS ${_wine_env} _pattern REGEX "^PAIRSCOPE_HEAP_REPORT_PATTERN='[^']+'$")
  string(REGEX REPLACE "^PAIRSCOPE_HEAP_REPORT_PATTERN='([^']+)'$" "\\1" PAIRSCOPE_HEAP_REPORT_PATTERN "${_pattern}")
  if(NOT PAIRSCOPE_HEAP_REPORT_PATTERN)
    message(FATAL_ERROR "scripts/wine-env.sh sets no PAIRSCOPE_HEAP_REPORT_PATTERN='...'")
  endif()
endif()

# pairscope_test_timeout(NAME SECONDS): the test's ctest timeout, scaled at run time.
function(pairscope_test_timeout name seconds)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${seconds})
  set_property(GLOBAL APPEND PROPERTY PAIRSCOPE_TEST_TIMEOUTS "${name}=${seconds}")
endfunction()

# pairscope_uses_wine(NAME...): the tests run Windows programs under Wine, in the
# fixture's environment, one at a time on its desktop unless they run alone anyway.
function(pairscope_uses_wine)
  if(NOT PAIRSCOPE_WINE_SESSION)
    return()
  endif()
  # Heap damage that Wine's heap checking reports on its heap channel fails the test
  # whose output shows it (the scripts that start programs themselves scan their output
  # for the same pattern).
  set_tests_properties(${ARGN} PROPERTIES FIXTURES_REQUIRED wine
    FAIL_REGULAR_EXPRESSION "${PAIRSCOPE_HEAP_REPORT_PATTERN}")
endfunction()

# pairscope_add_e2e(NAME SCRIPT script [ARGS arg...] [LABELS label...] TIMEOUT seconds)
# A bash script that drives the real Pairscope.exe under Wine from outside, on
# tests/e2e/drive.sh: it gets first the six arguments every such script takes (the
# program, the driver, the checkout, the build, the architecture, the Python of the
# checks), then ARGS. Alone on the display: the driver finds the dialog by its caption and
# controls and reads the panes from the screen, which another test's windows could share
# or cover. LABELS are e2e unless given; each such test has wine too.
function(pairscope_add_e2e name)
  cmake_parse_arguments(T "" "SCRIPT;TIMEOUT" "ARGS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS e2e)
  endif()
  add_test(NAME ${name}
    COMMAND bash ${T_SCRIPT} $<TARGET_FILE:Pairscope> $<TARGET_FILE:pairscope_driver>
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR} ${PAIRSCOPE_ARCH} ${PAIRSCOPE_PYTHON3} ${T_ARGS})
  set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE LABELS "${T_LABELS};wine")
  pairscope_test_timeout(${name} ${T_TIMEOUT})
  pairscope_uses_wine(${name})
endfunction()

# pairscope_add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...] [TIMEOUT seconds])
# One test program is one CTest test: under Wine each process costs seconds, so a
# program holds all the cases of its area rather than one process per case.
function(pairscope_add_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # tests/support: what test programs share (the fixtures' common base, the waits).
  target_link_libraries(${name} PRIVATE ${T_LIBS} pairscope_test_support GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  if(T_TIMEOUT)
    set(timeout ${T_TIMEOUT})
  elseif(WIN32)
    set(timeout ${PAIRSCOPE_WINE_TEST_TIMEOUT})
  else()
    set(timeout ${PAIRSCOPE_TEST_TIMEOUT})
  endif()
  pairscope_test_timeout(${name} ${timeout})
  set(labels ${T_LABELS})
  if(WIN32)
    list(APPEND labels wine)
  endif()
  if(labels)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}")
  endif()
  if(WIN32)
    pairscope_uses_wine(${name})
    # Under Wine every test program shares one desktop: a window or message box of one
    # program can take the focus, and with it the keys, that another one is driving.
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK wine_desktop)
  endif()
endfunction()

# pairscope_add_wine_fixture(): the tests that set up and end the Wine environment.
function(pairscope_add_wine_fixture)
  if(NOT PAIRSCOPE_WINE_SESSION)
    return()
  endif()
  # Wine's heap checking (every heap validated at each allocation and free) is on for
  # every program of the build but these, which run with the heap channel's checks of
  # each free only (scripts/wine-env.sh, docs/testing.md): the simulator's, the SIMD and
  # the PE reader's tests allocate thousands of blocks, and whole-heap validation made
  # them 12, 60 and 300 times slower (hours in the emulated machine; their code is
  # portable and runs under AddressSanitizer natively); the dialog's tests hold closes
  # to deadlines that it broke (the same dialog runs checked in the end-to-end tests).
  set(PAIRSCOPE_HEAP_UNCHECKED_PROGRAMS app_win32_test.exe sim_test.exe simd_gray_expand_test.exe
      inspect_test.exe)
  add_test(NAME wine_start
    COMMAND bash ${PAIRSCOPE_WINE_SESSION_SCRIPT} start ${PAIRSCOPE_WINE_SESSION} ${PAIRSCOPE_ARCH}
            ${CMAKE_BINARY_DIR} ${PAIRSCOPE_HEAP_UNCHECKED_PROGRAMS})
  add_test(NAME wine_stop
    COMMAND bash ${PAIRSCOPE_WINE_SESSION_SCRIPT} stop ${PAIRSCOPE_WINE_SESSION})
  set_tests_properties(wine_start PROPERTIES FIXTURES_SETUP wine LABELS wine)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine LABELS wine)
  # Making a prefix takes minutes in the emulated machine, and a second run waits
  # (at most ten minutes) for one that holds the kept prefix.
  pairscope_test_timeout(wine_start 1200)
  pairscope_test_timeout(wine_stop 120)
endfunction()

# pairscope_scale_test_timeouts(): called in a directory after every other test
# directory. Writes a file that ctest reads there, after all tests are known, which
# multiplies each recorded timeout by PAIRSCOPE_TIME_SCALE (a whole number, 1 when
# unset) from the environment ctest runs in.
function(pairscope_scale_test_timeouts)
  get_property(timeouts GLOBAL PROPERTY PAIRSCOPE_TEST_TIMEOUTS)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/scale_timeouts.cmake)
  set(text "# Written by pairscope_scale_test_timeouts (cmake/PairscopeTesting.cmake).\n")
  string(APPEND text "set(_scale 1)\n")
  string(APPEND text "if(\"\$ENV{PAIRSCOPE_TIME_SCALE}\" MATCHES \"^[1-9][0-9]*$\")\n")
  string(APPEND text "  set(_scale \$ENV{PAIRSCOPE_TIME_SCALE})\n")
  string(APPEND text "elseif(NOT \"\$ENV{PAIRSCOPE_TIME_SCALE}\" STREQUAL \"\")\n")
  string(APPEND text "  message(FATAL_ERROR \"PAIRSCOPE_TIME_SCALE must be a whole number from 1 up\")\n")
  string(APPEND text "endif()\n")
  string(APPEND text "if(_scale GREATER 1)\n")
  foreach(entry ${timeouts})
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 name)
    list(GET pair 1 seconds)
    string(APPEND text "  math(EXPR _t \"${seconds} * \${_scale}\")\n")
    string(APPEND text "  set_tests_properties(${name} PROPERTIES TIMEOUT \${_t})\n")
  endforeach()
  string(APPEND text "endif()\n")
  file(WRITE ${file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
