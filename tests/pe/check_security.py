#!/usr/bin/env python3
"""Checks the security properties of a built program or DLL that binary analysers
(BinSkim, winchecksec) check, and prints them as a table of rule and result:

  DYNAMIC_BASE           ASLR: the flag, and base relocations to move the image with
  NX_COMPAT              DEP: the image runs with its data not executable
  NO_SEH                 (32-bit) the system runs no SEH handler inside the image, unless
                         the image holds the stack-checked call, whose handler it must run
  HIGH_ENTROPY_VA        (64-bit) ASLR over the whole 64-bit address space
  TERMINAL_SERVER_AWARE  (programs) Remote Desktop runs it without a compatibility layer
  NO_WRITABLE_CODE       no section both writable and executable
  NO_SHARED_WRITABLE     no writable section shared between processes
  STACK_PROTECTOR        code calls __stack_chk_fail (GCC's -fstack-protector)

    check_security.py [--machine i386|amd64] [--symbols-from UNSTRIPPED] FILE

A row that does not apply to the file's kind reads "n/a". STACK_PROTECTOR reads the
COFF symbol table to find __stack_chk_fail and counts the direct calls to it (E8 rel32
at any byte of an executable section, so a false count is possible in principle but
needs four bytes to name that one address by chance): the canary check of every
protected function ends in such a call, and libssp's own code makes none but the one
in __stack_chk_fail_local, which is not counted (its fortified functions fail through
__chk_fail). A stripped file has no symbol table: with
--symbols-from, the row reads the symbols of the unstripped file it was stripped from,
after checking that every executable section holds the same bytes in both.

Prints one PROBLEM line per failing row; exits 0 when every row passes, 1 otherwise,
2 when a file cannot be read as a PE.
"""
import os
import struct
import sys

# No __pycache__ beside the sources: the tree stays as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_pe  # noqa: E402  (how the PE checks read a file)

# IMAGE_OPTIONAL_HEADER.DllCharacteristics
HIGH_ENTROPY_VA = 0x0020
DYNAMIC_BASE = 0x0040
NX_COMPAT = 0x0100
NO_SEH = 0x0400
TERMINAL_SERVER_AWARE = 0x8000
# IMAGE_FILE_HEADER.Characteristics
FILE_DLL = 0x2000
# IMAGE_SECTION_HEADER.Characteristics
SCN_MEM_SHARED = 0x10000000
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
BASE_RELOCATION_DIRECTORY = 5


def flag_row(pe, rule, flag):
    value = pe.OPTIONAL_HEADER.DllCharacteristics
    if value & flag:
        return rule, True, "set in DllCharacteristics 0x%04x" % value
    return rule, False, "DllCharacteristics 0x%04x lacks 0x%04x" % (value, flag)


# The stack-checked call's registration (src/platform/win32/library_call_x86.S): push
# fs:[0], then mov fs:[0], esp. check_no_seh.py shows that it is the only one.
CALL_REGISTRATION = bytes.fromhex("64ff3500000000" "64892500000000")


def no_seh_row(pe):
    rule, ok, detail = flag_row(pe, "NO_SEH", NO_SEH)
    if ok:
        return rule, ok, detail
    places = sum(section.get_data().count(CALL_REGISTRATION) for section in pe.sections
                 if section.Characteristics & SCN_MEM_EXECUTE)
    if places == 1:
        return rule, True, "not set: the image holds the stack-checked call's handler registration (%s)" % detail
    return rule, False, detail


def code_sections(pe):
    return [(name, pe.__data__[rawptr:rawptr + rawsize])
            for name, flags, _, rawptr, rawsize in check_pe.sections(pe) if flags & SCN_MEM_EXECUTE]


def stack_protector_row(pe, unstripped):
    rule = "STACK_PROTECTOR"
    symbols_of = pe
    if not check_pe.symbols(pe):
        if unstripped is None:
            return rule, False, "no symbol table (stripped): give --symbols-from the unstripped file"
        if code_sections(unstripped) != code_sections(pe):
            return rule, False, "the code differs from the unstripped file given with --symbols-from"
        symbols_of = unstripped
    symbols = check_pe.symbols(symbols_of)
    # The 32-bit ABI prefixes C names with an underscore; the 64-bit one does not.
    prefix = "_" if pe.OPTIONAL_HEADER.Magic == check_pe.PE32_MAGIC else ""
    fail = symbols.get(prefix + "__stack_chk_fail")
    if fail is None or prefix + "__stack_chk_guard" not in symbols:
        return rule, False, "__stack_chk_fail or __stack_chk_guard is not linked in"
    # libssp's __stack_chk_fail_local (for position-independent 32-bit code) is a
    # two-instruction call of __stack_chk_fail: its call is not a protected function's.
    local = symbols.get(prefix + "__stack_chk_fail_local")
    calls = 0
    for name, flags, vaddr, rawptr, rawsize in check_pe.sections(pe):
        if not flags & SCN_MEM_EXECUTE:
            continue
        code = pe.__data__[rawptr:rawptr + rawsize]
        at = code.find(b"\xe8")
        while 0 <= at <= len(code) - 5:
            site = vaddr + at
            if site + 5 + struct.unpack_from("<i", code, at + 1)[0] == fail and not (
                    local is not None and local <= site < local + 16):
                calls += 1
            at = code.find(b"\xe8", at + 1)
    if not calls:
        return rule, False, "__stack_chk_fail is linked in but no code calls it"
    return rule, True, "%d calls to __stack_chk_fail%s" % (
        calls, " (symbols of the unstripped file)" if symbols_of is not pe else "")


def rows(pe, unstripped=None):
    """The table's rows as (rule, passed or None when it does not apply, detail)."""
    wide = pe.OPTIONAL_HEADER.Magic == check_pe.PE32_PLUS_MAGIC
    program = not pe.FILE_HEADER.Characteristics & FILE_DLL
    directories = pe.OPTIONAL_HEADER.DATA_DIRECTORY
    relocations = directories[BASE_RELOCATION_DIRECTORY] if len(directories) > BASE_RELOCATION_DIRECTORY else None
    rva, size = (relocations.VirtualAddress, relocations.Size) if relocations else (0, 0)
    rule, ok, detail = flag_row(pe, "DYNAMIC_BASE", DYNAMIC_BASE)
    if ok and not (rva and size):
        ok, detail = False, "the flag is set but the image has no base relocations (.reloc)"
    elif ok:
        detail += ", relocations %d bytes" % size
    table = [(rule, ok, detail), flag_row(pe, "NX_COMPAT", NX_COMPAT)]
    table.append(no_seh_row(pe) if not wide
                 else ("NO_SEH", None, "64-bit: handlers are in .pdata, not on the stack"))
    table.append(flag_row(pe, "HIGH_ENTROPY_VA", HIGH_ENTROPY_VA) if wide
                 else ("HIGH_ENTROPY_VA", None, "32-bit"))
    table.append(flag_row(pe, "TERMINAL_SERVER_AWARE", TERMINAL_SERVER_AWARE) if program
                 else ("TERMINAL_SERVER_AWARE", None, "a DLL: the loader reads it from the program"))
    for rule, both, what in (("NO_WRITABLE_CODE", SCN_MEM_WRITE | SCN_MEM_EXECUTE, "writable and executable"),
                             ("NO_SHARED_WRITABLE", SCN_MEM_WRITE | SCN_MEM_SHARED, "writable and shared")):
        bad = [name for name, flags, _, _, _ in check_pe.sections(pe) if flags & both == both]
        table.append((rule, not bad, "section %s is %s" % (", ".join(bad), what) if bad
                      else "%d sections, none %s" % (len(pe.sections), what)))
    table.append(stack_protector_row(pe, unstripped))
    return table


def check(path, architecture, unstripped_path):
    pe = check_pe.load(path)
    machine, magic = check_pe.ARCHITECTURES[architecture][:2]
    if pe.FILE_HEADER.Machine != machine or pe.OPTIONAL_HEADER.Magic != magic:
        return ["%s: machine 0x%x, not %s" % (path, pe.FILE_HEADER.Machine, architecture)]
    unstripped = check_pe.load(unstripped_path) if unstripped_path else None
    table = rows(pe, unstripped)
    print("%s (%s, %s)" % (path, architecture, "DLL" if pe.FILE_HEADER.Characteristics & FILE_DLL else "program"))
    width = max(len(rule) for rule, _, _ in table)
    for rule, ok, detail in table:
        print("  %-*s  %-4s  %s" % (width, rule, "n/a" if ok is None else "pass" if ok else "FAIL", detail))
    return ["%s: %s: %s" % (os.path.basename(path), rule, detail) for rule, ok, detail in table if ok is False]


def main(argv):
    args = argv[1:]
    architecture = "i386"
    unstripped = None
    while len(args) > 1 and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--machine" and args[0] in check_pe.ARCHITECTURES:
            architecture = args.pop(0)
        elif option == "--symbols-from":
            unstripped = args.pop(0)
        else:
            args = []
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    return check_pe.run_checks(args, lambda path: check(path, architecture, unstripped))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
