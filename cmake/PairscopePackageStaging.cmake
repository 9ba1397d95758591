# Run by CPack before it stages the files (CPACK_INSTALL_SCRIPTS), in CPack's own
# process, whose environment the staging's strip and the zipping then see: what strip,
# CPack and libarchive would otherwise take from the machine, the folder or the clock
# into the zips. Tried with CMake 3.25, binutils 2.40 and libarchive 3.6
# (the test package_reproducible, tests/package/check_reproducible.py, checks the
# result on every run):
#
# - The PE header's TimeDateStamp. The linker leaves it zero, but strip
#   (CPACK_STRIP_FILES) writes a new one, the current time, unless SOURCE_DATE_EPOCH
#   is set: then it writes that, and strip has no switch to keep the zero.
# - The zip entries' times. Each entry carries the file's modification time (as a DOS
#   time) and, in Info-ZIP's extended-timestamp field, its modification, access and
#   change times. A file's change time cannot be set, so touching the staged files
#   would not be enough; but CPack gives every entry SOURCE_DATE_EPOCH as all of these
#   times when the variable is in its environment as it adds the files.
#   The value is the one cmake/PairscopePackaging.cmake chose at configure time (the
#   commit's time by default).
# - Time zone. A DOS time is local time: libarchive converts with localtime_r, which
#   reads TZ the first time it converts, after this script (nothing in CPack converts
#   a time before). UTC makes the entries' times the same bytes in every zone.
# - Permissions. The install rules set them explicitly (rwxr-xr-x for the program and
#   the DLL, rw-r--r-- for the text files), whatever the umask; the strip step keeps
#   them.
# - Order. CPack adds each component's files sorted by name (byte order), not in the
#   order of the folder's listing.
# - Owner. Info-ZIP's "ux" field records the files' uid and gid, and no CPack setting
#   of this CMake version changes them: cmake/PairscopeChecksums.cmake normalises them
#   (to root's 0 and 0) once the zips are written.
if(NOT CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no SOURCE_DATE_EPOCH for the package (CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH)")
endif()
set(ENV{SOURCE_DATE_EPOCH} ${CPACK_PAIRSCOPE_SOURCE_DATE_EPOCH})
set(ENV{TZ} UTC0)

