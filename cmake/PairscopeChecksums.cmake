# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS), which at this
# point still lie in its staging folder (CPACK_PACKAGE_FILES) and are copied to the
# package folder afterwards. Normalises the zips, then writes the package folder's
# SHA256SUMS: one "<sha256>  <file name>" line per zip, detached signature and
# SHA256SUMS-unsigned-<arch> (cmake/PairscopeSigning.cmake), sorted by name, in the
# format `sha256sum -c` reads. Files already in the folder from another run (the other
# architecture's, say) are listed too, so one SHA256SUMS covers every release file there.
if(NOT CPACK_PACKAGE_DIRECTORY OR NOT IS_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}")
  message(FATAL_ERROR "no package folder")
endif()

# Each zip entry's Info-ZIP "ux" field holds the uid and gid of the user who packaged
# it, and no CPack setting of CMake 3.25 changes them. Debian's strip-nondeterminism
# (what Debian's own reproducible builds use) sets them to 0 and every entry's times to
# SOURCE_DATE_EPOCH, so that a release made by any user has the bytes of one made as
# root. It rewrites the zip: the members' data stay as libarchive compressed them, and
# the local headers leave the sizes to the data descriptors that follow the data.
find_program(PAIRSCOPE_STRIP_NONDETERMINISM strip-nondeterminism)
if(NOT PAIRSCOPE_STRIP_NONDETERMINISM)
  message(FATAL_ERROR "strip-nondeterminism is not installed (bash scripts/install-deps): "
                      "without it the zips record the packaging user's ids")
endif()
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${PAIRSCOPE_STRIP_NONDETERMINISM} --type zip
                          --timestamp ${CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH} "${made}"
                  RESULT_VARIABLE failed OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "strip-nondeterminism ${made} failed:\n${said}")
  endif()
endforeach()
set(names "")
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${made}" NAME)
  list(APPEND names "${name}")
  set(path_${name} "${made}")
endforeach()
file(GLOB present RELATIVE "${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_DIRECTORY}/*.zip"
     "${CPACK_PACKAGE_DIRECTORY}/*.sig" "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS-unsigned-*")
foreach(name IN LISTS present)
  if(NOT name IN_LIST names)
    list(APPEND names "${name}")
    set(path_${name} "${CPACK_PACKAGE_DIRECTORY}/${name}")
  endif()
endforeach()
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 "${path_${name}}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
