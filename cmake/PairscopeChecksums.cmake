# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS), which at this
# point still lie in its staging folder (CPACK_PACKAGE_FILES) and are copied to the
# package folder afterwards. Writes the package folder's SHA256SUMS: one
# "<sha256>  <file name>" line per zip, sorted by name, in the format `sha256sum -c`
# reads. Zips already in the folder from another run (the other architecture's, say)
# are listed too, so one SHA256SUMS covers every zip there.
if(NOT CPACK_PACKAGE_DIRECTORY OR NOT IS_DIRECTORY "${CPACK_PACKAGE_DIRECTORY}")
  message(FATAL_ERROR "no package folder")
endif()
set(names "")
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${made}" NAME)
  list(APPEND names "${name}")
  set(path_${name} "${made}")
endforeach()
file(GLOB present RELATIVE "${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_DIRECTORY}/*.zip")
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
