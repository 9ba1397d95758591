# What the mingw-w64 builds ask of the compiler and the linker so that the shipped
# PEs (Pairscope.exe and quelt_CAM.dll, and with them every test program) pass a
# binary analyser such as BinSkim or winchecksec. tests/pe/check_security.py reads
# each of these back from the built and from the released files.
#
# - The stack protector: a function with a local array or a local whose address is
#   taken checks a random canary before it returns, and ends the process through
#   __stack_chk_fail instead of returning into an overwritten return address. The
#   option goes to the link too: there the driver adds GCC's libssp (static, as the
#   rest of the runtime), which holds __stack_chk_fail and the canary; without it the
#   link has no __stack_chk_fail. libssp seeds the canary from CryptGenRandom, which
#   adds advapi32.dll's CryptAcquireContextA, CryptGenRandom and CryptReleaseContext
#   (Windows XP) to the imports, and reports a smashed stack through msvcrt's _open,
#   _write and _exit (tests/pe/imports_min_windows.tsv).
# - _FORTIFY_SOURCE=2: mingw-w64's headers then route memcpy, strcpy, sprintf and
#   their kin, where the compiler knows the destination's size, to libssp's __*_chk
#   versions, which end the process instead of writing past the end. It needs the
#   optimiser to know those sizes, so it is left out of unoptimised (Debug) builds,
#   where the headers would only warn.
add_compile_options(-fstack-protector-strong $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
add_link_options(-fstack-protector-strong)

# - --dynamicbase and --nxcompat: ld 2.40 sets both by default, and says so nowhere
#   in the build; stated here so that a toolchain with other defaults cannot drop
#   them. ASLR needs the base relocations: ld keeps .reloc with --dynamicbase, and so
#   does strip (the released files are stripped by CPack).
add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
if(PAIRSCOPE_ARCH STREQUAL "win64")
  # - --high-entropy-va: the 64-bit image may be placed anywhere in the 64-bit address
  #   space, not only below 4 GB, so its base is far harder to guess.
  add_link_options(-Wl,--high-entropy-va)
else()
  # - --no-seh: with the flag, the system refuses to run any handler inside the image
  #   that an attacker could plant on the stack; without it, and without a SafeSEH table
  #   (which GNU ld cannot write), any address in the image passes as a handler. It is
  #   set on every 32-bit image but the programs that hold the OS layer's call into a
  #   camera library (the stack-checked call of src/platform/win32/library_call_x86.S):
  #   its handler ends a call whose delay-load failed, and the system would refuse that
  #   handler in an image marked NO_SEH. The layer marks itself (the compatible
  #   interface property PAIRSCOPE_REGISTERS_SEH), so each program that links it drops
  #   the flag and every other image keeps it. The toolchain unwinds C++ exceptions with
  #   DWARF tables, so no other code registers a handler: tests/pe's check_no_seh.py
  #   disassembles the images and finds the call's registration as the only write to
  #   fs:[0], and none in an image with the flag.
  #   64-bit images have no such chain: their handlers are in the .pdata tables.
  add_link_options($<$<NOT:$<AND:$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>,$<BOOL:$<TARGET_PROPERTY:PAIRSCOPE_REGISTERS_SEH>>>>:-Wl,--no-seh>)
endif()
# - --tsaware, on programs only (the loader reads it from the process's executable and
#   ignores it in a DLL): the program writes no INI file into the Windows folder and
#   installs nothing, so a Remote Desktop server need not redirect its files or merge
#   its registry keys, and starts it without that compatibility layer.
add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-Wl,--tsaware>)
