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
"""
import re
import struct
import sys

MACHINE_I386 = 0x14C
MACHINE_AMD64 = 0x8664
PE32_MAGIC = 0x10B
PE32_PLUS_MAGIC = 0x20B
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

# DLLs every Windows installation has; matched without regard to case.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll"}
SYSTEM_DLL_PATTERNS = [re.compile(r"api-ms-win-crt-[a-z0-9-]+-l\d+-\d+-\d+\.dll")]

# What each architecture's program is: machine, optional header magic and its name, the
# offset of the data directories in the optional header, and the manifest's name for it.
ARCHITECTURES = {
    "i386": (MACHINE_I386, PE32_MAGIC, "PE32", 96, "x86"),
    "amd64": (MACHINE_AMD64, PE32_PLUS_MAGIC, "PE32+", 112, "amd64"),
}
RT_MANIFEST = 24


class NotPe(Exception):
    pass


def is_system_dll(name):
    lower = name.lower()
    return lower in SYSTEM_DLLS or any(p.fullmatch(lower) for p in SYSTEM_DLL_PATTERNS)


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ" or len(data) < 0x40:
            raise NotPe("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise NotPe("no PE signature")
        (self.machine, sections, _, self.symbol_table, self.symbol_count, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        # Header fields that a build could fill from its machine or clock, by offset.
        self.header_fields = {pe + 8: "TimeDateStamp", optional + 64: "CheckSum"}
        self.magic = struct.unpack_from("<H", data, optional)[0]
        layouts = {arch[1]: arch[3] for arch in ARCHITECTURES.values()}
        if self.magic not in layouts:
            # An optional header of another kind: report what we know and stop.
            self.subsystem = self.dll_characteristics = None
            self.os_version = self.subsystem_version = None
            self.directories = []
            self.sections = []
            self.section_table = []
            return
        # PE32+ drops BaseOfData and widens five fields to 64 bits: the same fields
        # up to the subsystem, then the directories 16 bytes further on.
        self.subsystem, self.dll_characteristics = struct.unpack_from("<HH", data, optional + 68)
        # The Windows version the loader requires, at the same place in both kinds.
        os_major, os_minor, _, _, sub_major, sub_minor = struct.unpack_from("<6H", data, optional + 40)
        self.os_version = (os_major, os_minor)
        self.subsystem_version = (sub_major, sub_minor)
        first = layouts[self.magic]
        count = struct.unpack_from("<I", data, optional + first - 4)[0]
        self.directories = [struct.unpack_from("<II", data, optional + first + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        self.section_names = []
        # Every section as (name, characteristics, virtual address, file offset, size in
        # the file), for the checks of what the loader maps and how.
        self.section_table = []
        for i in range(sections):
            name, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            name = name.rstrip(b"\0").decode("ascii", "replace")
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))
            self.section_names.append((name, rawptr, rawsize))
            self.section_table.append((name, flags, vaddr, rawptr, rawsize))
        self.headers_end = table + 40 * sections

    def offset(self, rva):
        for vaddr, size, rawptr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rawptr + rva - vaddr
        raise NotPe("address 0x%x lies in no section" % rva)

    def string(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_dlls(self):
        names = []
        rva, size = self.directory(1)  # import table: 20-byte descriptors, zero-terminated
        if rva and size:
            at = self.offset(rva)
            while True:
                descriptor = struct.unpack_from("<IIIII", self.data, at)
                if not any(descriptor):
                    break
                names.append(self.string(descriptor[3]))
                at += 20
        rva, size = self.directory(13)  # delay-load imports: 32-byte descriptors
        if rva and size:
            at = self.offset(rva)
            while True:
                descriptor = struct.unpack_from("<8I", self.data, at)
                if not any(descriptor):
                    break
                names.append(self.string(descriptor[1]))
                at += 32
        return names

    def imported_functions(self):
        """Every function of the import table as (DLL, name), the DLL in lower case; a
        function imported by number only is named "#<ordinal>"."""
        functions = []
        rva, size = self.directory(1)
        if not rva or not size:
            return functions
        # Each lookup entry is a pointer-sized word: an ordinal when its top bit is set,
        # otherwise the address of a 16-bit hint followed by the name.
        wide = self.magic == PE32_PLUS_MAGIC
        entry_format, entry_size, ordinal_bit = ("<Q", 8, 1 << 63) if wide else ("<I", 4, 1 << 31)
        at = self.offset(rva)
        while True:
            descriptor = struct.unpack_from("<IIIII", self.data, at)
            if not any(descriptor):
                break
            dll = self.string(descriptor[3]).lower()
            # The lookup table, or the address table when a linker left the former out.
            entry = self.offset(descriptor[0] or descriptor[4])
            while True:
                value = struct.unpack_from(entry_format, self.data, entry)[0]
                if not value:
                    break
                if value & ordinal_bit:
                    functions.append((dll, "#%d" % (value & 0xFFFF)))
                else:
                    functions.append((dll, self.string((value & 0x7FFFFFFF) + 2)))
                entry += entry_size
            at += 20
        return functions

    def symbols(self):
        """The COFF symbol table as {name: value}, the value relative to its section's
        start plus that section's virtual address (an RVA for symbols in a section);
        empty when the file has none (a stripped file). Names are as the linker wrote
        them (the 32-bit ABI puts an underscore before each C name)."""
        found = {}
        if not self.symbol_table or not self.symbol_count:
            return found
        strings = self.symbol_table + 18 * self.symbol_count
        index = 0
        while index < self.symbol_count:
            at = self.symbol_table + 18 * index
            raw, value, section, _, _, aux = struct.unpack_from("<8sIhHBB", self.data, at)
            if raw[:4] == b"\0\0\0\0":
                start = strings + struct.unpack_from("<I", raw, 4)[0]
                name = self.data[start:self.data.index(b"\0", start)]
            else:
                name = raw.rstrip(b"\0")
            if 0 < section <= len(self.section_table):
                value += self.section_table[section - 1][2]
            found[name.decode("ascii", "replace")] = value
            index += 1 + aux
        return found

    def region(self, offset):
        """What holds a file offset: a section's name, "headers" or "beyond the sections"."""
        if offset < self.headers_end:
            for start, field in self.header_fields.items():
                if start <= offset < start + 4:
                    return "headers (%s)" % field
            return "headers"
        for name, rawptr, rawsize in self.section_names:
            if rawptr <= offset < rawptr + rawsize:
                return "section %s" % name
        return "beyond the sections"

    def resource(self, type_id, name_id):
        """The bytes of the first language of resource name_id of type type_id, or None."""
        rva, size = self.directory(2)
        if not rva or not size:
            return None
        base = self.offset(rva)

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, base + at + 12)
            for i in range(named + ids):
                yield struct.unpack_from("<II", self.data, base + at + 16 + 8 * i)

        def find(at, wanted):
            for name, target in entries(at):
                if wanted is None or (not name & 0x80000000 and name == wanted):
                    return target
            return None

        at = 0
        for wanted in (type_id, name_id, None):  # type, name, then any language
            target = find(at, wanted)
            if target is None:
                return None
            at = target & 0x7FFFFFFF
        if target & 0x80000000:
            return None  # a directory where the data entry should be
        data_rva, data_size = struct.unpack_from("<II", self.data, base + at)
        start = self.offset(data_rva)
        return self.data[start:start + data_size]


def check_manifest(image, want_architecture):
    manifest = image.resource(RT_MANIFEST, 1)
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
    with open(path, "rb") as f:
        image = Image(f.read())
    machine, magic, magic_name, _, manifest_architecture = ARCHITECTURES[architecture]
    problems = []
    if image.machine != machine:
        problems.append("machine is 0x%x, not %s (0x%x)" % (image.machine, architecture, machine))
    if image.magic != magic:
        problems.append("optional header magic is 0x%x, not %s (0x%x)" % (image.magic, magic_name, magic))
        return problems
    if image.subsystem != want_subsystem:
        problems.append("subsystem is %d, not %d (%s)" % (
            image.subsystem, want_subsystem, "GUI" if want_subsystem == SUBSYSTEM_GUI else "console"))
    dlls = image.imported_dlls()
    print("%s: machine 0x%x, subsystem %d, imports %s" % (path, image.machine, image.subsystem, ", ".join(dlls)))
    for name in dlls:
        if not is_system_dll(name):
            problems.append("imports %s, which is not a system DLL" % name)
    if want_manifest:
        problems += check_manifest(image, manifest_architecture)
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
        except (OSError, NotPe, struct.error, ValueError) as e:
            print("%s: %s: %s" % (path, unreadable, e))
            return 2
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
