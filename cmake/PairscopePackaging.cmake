# Release packages of the Windows build, made by CPack's ZIP generator (scripts/package
# runs it; tests/package checks what it makes). Two packages, one per component:
#   Pairscope-<version>-<arch>.zip            Pairscope.exe and README.txt
#   Pairscope-simulator-<version>-<arch>.zip  the simulated quelt_CAM.dll and
#                                             README-simulator.txt
# and SHA256SUMS beside them. <version> is the project's one version, <arch> win32 for
# the 32-bit build and win64 for the 64-bit one. The zips hold their files at the top,
# with no folder of their own: Windows' "Extract All" makes the folder, and both zips
# unpacked into one folder put the simulator beside Pairscope.exe, as its README says.
if(NOT TARGET Pairscope OR NOT TARGET quelt_CAM)
  return()
endif()

if(PAIRSCOPE_ARCH STREQUAL "win64")
  set(PAIRSCOPE_BITS 64)
  set(PAIRSCOPE_OTHER_BITS 32)
else()
  set(PAIRSCOPE_BITS 32)
  set(PAIRSCOPE_OTHER_BITS 64)
endif()
set(PAIRSCOPE_PACKAGE_APP Pairscope-${PROJECT_VERSION}-${PAIRSCOPE_ARCH})
set(PAIRSCOPE_PACKAGE_SIM Pairscope-simulator-${PROJECT_VERSION}-${PAIRSCOPE_ARCH})

# The READMEs are for Notepad: Windows line ends, the version filled in.
set(readme_dir ${PROJECT_BINARY_DIR}/packaging)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.txt.in ${readme_dir}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/packaging/README-simulator.txt.in
               ${readme_dir}/README-simulator.txt @ONLY NEWLINE_STYLE CRLF)

install(TARGETS Pairscope RUNTIME DESTINATION . COMPONENT application)
install(FILES ${readme_dir}/README.txt DESTINATION . COMPONENT application)
# A MODULE library installs as LIBRARY, also on Windows.
install(TARGETS quelt_CAM LIBRARY DESTINATION . COMPONENT simulator)
install(FILES ${readme_dir}/README-simulator.txt DESTINATION . COMPONENT simulator)

# Installing or packaging builds nothing by itself: scripts/package builds the two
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
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PairscopeChecksums.cmake)
include(CPack)
