#!/usr/bin/env python3
"""Checks that a built program is what Pairscope ships: a 32-bit x86 PE (PE32, machine
i386) for the GUI subsystem that imports only system DLLs, so it runs from a folder of
its own with no runtime DLL beside it.

    check_pe.py [--console] FILE

--console expects the console subsystem instead (for the test programs). Prints what it
found and one line per problem; exits 0 when there is none, 1 otherwise (2 when the file
cannot be read as a PE at all).
"""
import re
import struct
import sys

MACHINE_I386 = 0x14C
PE32_MAGIC = 0x10B
SUBSYSTEM_GUI = 2
SUBSYSTEM_CONSOLE = 3

# DLLs every Windows installation has; matched without regard to case.
SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "comctl32.dll", "advapi32.dll",
               "shell32.dll", "ole32.dll", "oleaut32.dll", "msvcrt.dll"}
SYSTEM_DLL_PATTERNS = [re.compile(r"api-ms-win-crt-[a-z0-9-]+-l\d+-\d+-\d+\.dll")]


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
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        if self.magic != PE32_MAGIC:
            # The rest of the layout differs for PE32+; report what we know and stop.
            self.subsystem = None
            self.directories = []
            self.sections = []
            return
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            _, vsize, vaddr, rawsize, rawptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rawsize), rawptr))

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


def check(path, want_subsystem):
    with open(path, "rb") as f:
        image = Image(f.read())
    problems = []
    if image.machine != MACHINE_I386:
        problems.append("machine is 0x%x, not i386 (0x14c)" % image.machine)
    if image.magic != PE32_MAGIC:
        problems.append("optional header magic is 0x%x, not PE32 (0x10b)" % image.magic)
        return problems
    if image.subsystem != want_subsystem:
        problems.append("subsystem is %d, not %d (%s)" % (
            image.subsystem, want_subsystem, "GUI" if want_subsystem == SUBSYSTEM_GUI else "console"))
    dlls = image.imported_dlls()
    print("%s: machine 0x%x, subsystem %d, imports %s" % (path, image.machine, image.subsystem, ", ".join(dlls)))
    for name in dlls:
        if not is_system_dll(name):
            problems.append("imports %s, which is not a system DLL" % name)
    return problems


def main(argv):
    args = argv[1:]
    want = SUBSYSTEM_GUI
    if args and args[0] == "--console":
        want = SUBSYSTEM_CONSOLE
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        problems = check(args[0], want)
    except (OSError, NotPe, struct.error, ValueError) as e:
        print("%s: not a readable PE file: %s" % (args[0], e))
        return 2
    for p in problems:
        print("PROBLEM: " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
