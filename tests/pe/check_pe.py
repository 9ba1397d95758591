#!/usr/bin/env python3
"""Checks that a built program is what Pairscope ships: a PE for the GUI subsystem that
imports only system DLLs, so it runs from a folder of its own with no runtime DLL beside
it, built for the expected processor: the 32-bit program (PE32, machine i386) by
default, the 64-bit one (PE32+, machine AMD64) with --machine amd64.

    check_pe.py [--console] [--machine i386|amd64] [--manifest] FILE

--console expects the console subsystem instead (for the test programs). --manifest
also requires an application manifest (resource 1 of type 24) whose dependencies name
the same processor architecture as the file (x86 or amd64): a manifest for another
architecture is ignored by the loader. Prints what it found and one line per problem;
exits 0 when there is none, 1 otherwise (2 when the file cannot be read as a PE at all).

The other PE checks read files through load() here (Debian's python3-pefile).
"""
import re
import struct
import sys

import pefile

MACHINE_I386 = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"]
MACHINE_AMD64 = pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
PE32_MAGIC = pefile.OPTIONAL_HEADER_MAGIC_PE
PE32_PLUS_MAGIC = pefile.OPTIONAL_HEADER_MAGIC_PE_PLUS
SUBSYSTEM_GUI = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
SUBSYSTEM_CONSOLE = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]

# DLLs every Windows installation has; matched without regard to case.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll"}
SYSTEM_DLL_PATTERNS = [re.compile(r"api-ms-win-crt-[a-z0-9-]+-l\d+-\d+-\d+\.dll")]

# What each architecture's program is: machine, optional header magic and its name, and
# the manifest's name for it.
ARCHITECTURES = {
    "i386": (MACHINE_I386, PE32_MAGIC, "PE32", "x86"),
    "amd64": (MACHINE_AMD64, PE32_PLUS_MAGIC, "PE32+", "amd64"),
}
DIRECTORIES = [pefile.DIRECTORY_ENTRY[name] for name in (
    "IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT", "IMAGE_DIRECTORY_ENTRY_RESOURCE")]


def load(path):
    """The PE file at path with its import, delay-load import and resource directories
    read; raises pefile.PEFormatError for a file that is no PE."""
    with open(path, "rb") as f:
        pe = pefile.PE(data=f.read(), fast_load=True)
    if pe.OPTIONAL_HEADER.Magic in (PE32_MAGIC, PE32_PLUS_MAGIC):
        pe.parse_data_directories(directories=DIRECTORIES)
    return pe


def name(raw):
    return raw.decode("ascii", "replace") if raw is not None else ""


def is_system_dll(dll):
    lower = dll.lower()
    return lower in SYSTEM_DLLS or any(p.fullmatch(lower) for p in SYSTEM_DLL_PATTERNS)


def imported_dlls(pe):
    """The DLLs of the import table, then those of the delay-load table."""
    return [name(entry.dll) for attribute in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT")
            for entry in getattr(pe, attribute, [])]


def imported_functions(pe):
    """Every function of the import table as (DLL, name), the DLL in lower case; a
    function imported by number only is named "#<ordinal>"."""
    return [(name(entry.dll).lower(), name(imp.name) if imp.name is not None else "#%d" % imp.ordinal)
            for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) for imp in entry.imports]


def windows_versions(pe):
    """The Windows version the loader requires: operating system and subsystem."""
    o = pe.OPTIONAL_HEADER
    return ((o.MajorOperatingSystemVersion, o.MinorOperatingSystemVersion),
            (o.MajorSubsystemVersion, o.MinorSubsystemVersion))


def sections(pe):
    """Every section as (name, characteristics, virtual address, file offset, size in the
    file), for the checks of what the loader maps and how."""
    return [(s.Name.rstrip(b"\0").decode("ascii", "replace"), s.Characteristics, s.VirtualAddress,
             s.PointerToRawData, s.SizeOfRawData) for s in pe.sections]


def symbols(pe):
    """The COFF symbol table as {name: value}, the value relative to its section's start
    plus that section's virtual address (an RVA for symbols in a section); empty when
    the file has none (a stripped file). Names are as the linker wrote them (the 32-bit
    ABI puts an underscore before each C name). pefile does not read this table."""
    found = {}
    data, table, count = pe.__data__, pe.FILE_HEADER.PointerToSymbolTable, pe.FILE_HEADER.NumberOfSymbols
    if not table or not count:
        return found
    strings = table + 18 * count
    index = 0
    while index < count:
        raw, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", data, table + 18 * index)
        if raw[:4] == b"\0\0\0\0":
            start = strings + struct.unpack_from("<I", raw, 4)[0]
            raw = data[start:data.index(b"\0", start)]
        if 0 < section <= len(pe.sections):
            value += pe.sections[section - 1].VirtualAddress
        found[raw.rstrip(b"\0").decode("ascii", "replace")] = value
        index += 1 + aux
    return found


def resource(pe, type_id, name_id):
    """The bytes of the first language of resource name_id of type type_id, or None."""
    entries = getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None)
    for wanted in (type_id, name_id):
        found = next((e for e in (entries.entries if entries else []) if e.name is None and e.id == wanted), None)
        if found is None or not hasattr(found, "directory"):
            return None
        entries = found.directory
    languages = entries.entries
    if not languages or not hasattr(languages[0], "data"):
        return None  # a directory where the data entry should be
    data = languages[0].data.struct
    return pe.get_data(data.OffsetToData, data.Size)


def check_manifest(pe, want_architecture):
    manifest = resource(pe, RT_MANIFEST, 1)
    if manifest is None:
        return ["no application manifest (resource 1 of type 24)"]
    text = manifest.decode("utf-8", "replace")
    named = re.findall(r'processorArchitecture="([^"]*)"', text)
    print("manifest names processorArchitecture %s" % (", ".join(named) or "nowhere"))
    if not named:
        return ["the manifest names no processorArchitecture"]
    return ["the manifest names processorArchitecture \"%s\", not \"%s\"" % (a, want_architecture)
            for a in named if a not in (want_architecture, "*")]


def check(path, want_subsystem, architecture="i386", want_manifest=False):
    pe = load(path)
    machine, magic, magic_name, manifest_architecture = ARCHITECTURES[architecture]
    problems = []
    if pe.FILE_HEADER.Machine != machine:
        problems.append("machine is 0x%x, not %s (0x%x)" % (pe.FILE_HEADER.Machine, architecture, machine))
    if pe.OPTIONAL_HEADER.Magic != magic:
        problems.append("optional header magic is 0x%x, not %s (0x%x)" % (pe.OPTIONAL_HEADER.Magic, magic_name, magic))
        return problems
    subsystem = pe.OPTIONAL_HEADER.Subsystem
    if subsystem != want_subsystem:
        problems.append("subsystem is %d, not %d (%s)" % (
            subsystem, want_subsystem, "GUI" if want_subsystem == SUBSYSTEM_GUI else "console"))
    dlls = imported_dlls(pe)
    print("%s: machine 0x%x, subsystem %d, imports %s" % (path, pe.FILE_HEADER.Machine, subsystem, ", ".join(dlls)))
    for dll in dlls:
        if not is_system_dll(dll):
            problems.append("imports %s, which is not a system DLL" % dll)
    if want_manifest:
        problems += check_manifest(pe, manifest_architecture)
    return problems


def main(argv):
    args = argv[1:]
    want = SUBSYSTEM_GUI
    architecture = "i386"
    want_manifest = False
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--console":
            want = SUBSYSTEM_CONSOLE
        elif option == "--manifest":
            want_manifest = True
        elif option == "--machine" and args and args[0] in ARCHITECTURES:
            architecture = args.pop(0)
        else:
            args = []
            break
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    return run_checks(args, lambda path: check(path, want, architecture, want_manifest))


def run_checks(paths, check_one, unreadable="not a readable PE file"):
    """Runs check_one on each file and prints every problem it names. Answers the exit
    status: 0 without problems, 1 with, 2 when a file cannot be read (said as
    `unreadable`)."""
    problems = []
    for path in paths:
        try:
            problems += check_one(path)
        except (OSError, pefile.PEFormatError, struct.error, ValueError) as e:
            print("%s: %s: %s" % (path, unreadable, e))
            return 2
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
