# Release packages of the Windows build, made by CPack's ZIP generator (scripts/package
# runs it; tests/package checks what it makes): two packages, one per component, the
# program's (Pairscope-<version>-<arch>.zip) and the simulator's
# (Pairscope-simulator-<version>-<arch>.zip), and SHA256SUMS beside them. The install
# rules below decide what each holds; docs/releasing.md lists it for readers. <version>
# is the project's one version, <arch> win32 for the 32-bit build and win64 for the
# 64-bit one. The zips hold their files at the top,
# with no folder of their own: Windows' "Extract All" makes the folder, and both zips
# unpacked into one folder put the simulator beside Pairscope.exe, as its README says.
if(NOT TARGET Pairscope OR NOT TARGET PairscopeCheck OR NOT TARGET quelt_CAM)
  return()
endif()

if(PAIRSCOPE_ARCH STREQUAL "win64")
  set(PAIRSCOPE_BITS 64)
  set(PAIRSCOPE_OTHER_BITS 32)
  set(PAIRSCOPE_OTHER_ARCH win32)
  set(PAIRSCOPE_WINDOWS_KINDS "64-bit Windows only")
else()
  set(PAIRSCOPE_BITS 32)
  set(PAIRSCOPE_OTHER_BITS 64)
  set(PAIRSCOPE_OTHER_ARCH win64)
  set(PAIRSCOPE_WINDOWS_KINDS "32-bit or 64-bit Windows")
endif()
set(PAIRSCOPE_PACKAGE_APP Pairscope-${PROJECT_VERSION}-${PAIRSCOPE_ARCH})
set(PAIRSCOPE_PACKAGE_SIM Pairscope-simulator-${PROJECT_VERSION}-${PAIRSCOPE_ARCH})

# The READMEs are for Notepad: Windows line ends, the version filled in.
set(readme_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${readme_dir}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-simulator.txt.in
               ${readme_dir}/README-simulator.txt @ONLY NEWLINE_STYLE CRLF)

# ---- What the release is made from ---------------------------------------------
# The time every zip entry and the released (stripped) PE headers carry:
# SOURCE_DATE_EPOCH when it is set (the convention of the reproducible-builds tools),
# else the commit's time when the sources are a git checkout of their own, else
# 1980-01-01 00:00:00 UTC (315532800), the earliest time a zip entry can hold. Never
# the time of the build: the same commit gives the same zips.
set(PAIRSCOPE_SOURCE_COMMIT "")
find_program(PAIRSCOPE_GIT git)
if(PAIRSCOPE_GIT)
  execute_process(COMMAND ${PAIRSCOPE_GIT} rev-parse --show-toplevel
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE _toplevel OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE _not_git ERROR_QUIET)
  # Only the project's own repository: sources unpacked inside another checkout
  # must not take that one's commit. (git names the folder with links resolved.)
  file(REAL_PATH "${PROJECT_SOURCE_DIR}" _source_real)
  if(NOT _not_git AND EXISTS "${_toplevel}")
    file(REAL_PATH "${_toplevel}" _toplevel)
  endif()
  if(NOT _not_git AND _toplevel STREQUAL _source_real)
    execute_process(COMMAND ${PAIRSCOPE_GIT} log -1 --format=%H%n%ct HEAD
                    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                    OUTPUT_VARIABLE _head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "\n" ";" _head "${_head}")
    list(LENGTH _head _fields)
    if(_fields EQUAL 2)
      list(GET _head 0 PAIRSCOPE_SOURCE_COMMIT)
      list(GET _head 1 _commit_time)
    endif()
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
  set(PAIRSCOPE_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
elseif(_commit_time)
  set(PAIRSCOPE_SOURCE_DATE_EPOCH ${_commit_time})
else()
  set(PAIRSCOPE_SOURCE_DATE_EPOCH 315532800)
endif()
if(NOT PAIRSCOPE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is \"${PAIRSCOPE_SOURCE_DATE_EPOCH}\", not a count of seconds")
endif()

# BUILDINFO.txt, in the program's zip: the commit and the Debian packages whose
# versions decide the released bytes (compiler and its runtime libraries, binutils, the
# mingw-w64 headers and import libraries, CMake and the libarchive that writes the
# zips, strip-nondeterminism and the Archive::Zip that rewrite them, and osslsigncode,
# which writes a signed release's signatures). Nothing in it depends on the machine,
# the folder or the time of the build.
set(PAIRSCOPE_TOOLCHAIN_PACKAGES
  g++-mingw-w64-${PAIRSCOPE_DEB_ARCH}-posix gcc-mingw-w64-${PAIRSCOPE_DEB_ARCH}-posix
  gcc-mingw-w64-${PAIRSCOPE_DEB_ARCH}-posix-runtime binutils-mingw-w64-${PAIRSCOPE_DEB_ARCH}
  mingw-w64-${PAIRSCOPE_DEB_ARCH}-dev cmake libarchive13
  libfile-stripnondeterminism-perl libarchive-zip-perl osslsigncode)
set(_toolchain "")
find_program(PAIRSCOPE_DPKG_QUERY dpkg-query)
foreach(package IN LISTS PAIRSCOPE_TOOLCHAIN_PACKAGES)
  set(_version "")
  if(PAIRSCOPE_DPKG_QUERY)
    execute_process(COMMAND ${PAIRSCOPE_DPKG_QUERY} -W -f=\${Version} ${package}
                    OUTPUT_VARIABLE _version RESULT_VARIABLE _missing ERROR_QUIET)
    if(_missing)
      set(_version "")
    endif()
  endif()
  if(_version STREQUAL "")
    set(_version "(not a Debian package here)")
  endif()
  string(APPEND _toolchain "  ${package} ${_version}\n")
endforeach()
if(PAIRSCOPE_SOURCE_COMMIT STREQUAL "")
  set(_commit "(not built from a git checkout)")
else()
  set(_commit ${PAIRSCOPE_SOURCE_COMMIT})
endif()
set(PAIRSCOPE_BUILDINFO "\
Pairscope ${PROJECT_VERSION} (${PAIRSCOPE_ARCH}), built for ${PAIRSCOPE_MIN_WINDOWS_NAME} (${PAIRSCOPE_MIN_WINDOWS}) or later

Source commit: ${_commit}
SOURCE_DATE_EPOCH: ${PAIRSCOPE_SOURCE_DATE_EPOCH}
Built with these Debian packages:
${_toolchain}
To rebuild this release, check out the commit and run
  bash scripts/package ${PAIRSCOPE_ARCH}
on a Debian machine with these package versions (bash scripts/install-deps installs
them); the files in build/package/ then match SHA256SUMS byte for byte.
")
file(CONFIGURE OUTPUT ${readme_dir}/BUILDINFO.txt CONTENT "${PAIRSCOPE_BUILDINFO}" @ONLY
     NEWLINE_STYLE CRLF)

install(TARGETS Pairscope PairscopeCheck RUNTIME DESTINATION . COMPONENT application)
install(FILES ${readme_dir}/README.txt ${readme_dir}/BUILDINFO.txt
        DESTINATION . COMPONENT application)
# A MODULE library installs as LIBRARY, also on Windows.
install(TARGETS quelt_CAM LIBRARY DESTINATION . COMPONENT simulator)
install(FILES ${readme_dir}/README-simulator.txt DESTINATION . COMPONENT simulator)

# Installing or packaging builds nothing by itself: scripts/package builds the three
# targets first, and the test programs are no part of a package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Pairscope)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Pairscope: a two-pane depth camera viewer")
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL application simulator)
set(CPACK_COMPONENTS_GROUPING IGNORE)
set(CPACK_ARCHIVE_APPLICATION_FILE_NAME ${PAIRSCOPE_PACKAGE_APP})
set(CPACK_ARCHIVE_SIMULATOR_FILE_NAME ${PAIRSCOPE_PACKAGE_SIM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
# No symbol tables in what users download; the build tree keeps its own copies.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
# Run by CPack before it stages the files (and so before it strips and zips them):
# the time and zone that strip and the zip entries take, and what else would make two
# packagings of one build differ.
set(CPACK_INSTALL_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PairscopePackageStaging.cmake)
set(CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH ${PAIRSCOPE_SOURCE_DATE_EPOCH})
set(CPACK_PAIRSCOPE_ARCH ${PAIRSCOPE_ARCH})
# Run after the staging's strip and before the zipping: signs the three binaries when the
# environment names a key (scripts/package; docs/releasing.md, "Signing a release").
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PairscopeSigning.cmake)
# Run once the zips are made: normalises them and writes SHA256SUMS.
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PairscopeChecksums.cmake)
include(CPack)
