# What makes two builds of one commit give the same bytes, whatever folder they are
# made in and whenever: the mingw-w64 build's compile and link options. (The zips'
# side is cmake/PairscopePackageStaging.cmake, run by CPack.)
#
# - __FILE__ (in assertions and the test framework's messages) and any debug
#   information carry the absolute paths of the sources and of the build folder: map
#   both to relative ones. GCC tries the map given last first, so the build folder,
#   which may lie inside the source folder, is listed after it.
# - mingw-w64's ld writes the link time into the PE header's TimeDateStamp (and into
#   a DLL's export directory). Nothing reads it to load the program; leave it zero.
#   strip (CPack's CPACK_STRIP_FILES) keeps the zero.
add_compile_options(
  -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
  -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
add_link_options(-Wl,--no-insert-timestamp)
