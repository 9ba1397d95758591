#!/usr/bin/env python3
"""Writes the PE reader's seed images into fuzz/corpus/pe: small, valid DLL files with
every table the reader follows (imports, delay imports, exports, a version block with
its company), for each processor. They seed the fuzzer and are the fixtures of the
reader's unit test (tests/inspect), which checks what it reads from each.

    python3 fuzz/make_pe_seeds.py     (rewrites the files; the output is the same each run)
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "pe")
SECTION_RVA = 0x1000
FILE_ALIGN = 0x200


class Section:
    """The one section's bytes, laid out as parts are added; addresses are RVAs."""

    def __init__(self):
        self.data = bytearray()

    def add(self, blob, align=4):
        while len(self.data) % align:
            self.data.append(0)
        rva = SECTION_RVA + len(self.data)
        self.data += blob
        return rva

    def patch(self, rva, blob):
        at = rva - SECTION_RVA
        self.data[at:at + len(blob)] = blob


def cstr(text):
    return text.encode("ascii") + b"\0"


def wstr(text):
    return text.encode("utf-16-le") + b"\0\0"


def version_node(key, value, children=b"", text=False):
    body = struct.pack("<HHH", 0, 0, 1 if text else 0) + wstr(key)
    while len(body) % 4:
        body += b"\0"
    body += value
    while len(body) % 4:
        body += b"\0"
    body += children
    value_length = len(value) // 2 if text else len(value)
    return struct.pack("<HHH", len(body), value_length, 1 if text else 0) + body[6:]


def version_block(version, company):
    ms = version[0] << 16 | version[1]
    ls = version[2] << 16 | version[3]
    fixed = struct.pack("<13I", 0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 4, 2, 0, 0, 0)
    company_node = version_node("CompanyName", wstr(company), text=True)
    table = version_node("040904b0", b"", company_node, text=True)
    strings = version_node("StringFileInfo", b"", table, text=True)
    return version_node("VS_VERSION_INFO", fixed, strings)


def build(machine, imports, delay_imports, exports, version=None, company="", raw_offset_slack=0,
          imports_in_tail=False, named_resource_types=0):
    """raw_offset_slack: bytes added to the section's PointerToRawData (the loader rounds
    it down to 512); imports_in_tail: the import table last in the section, its ending
    descriptor past the raw data but within the virtual size (zeros once loaded);
    named_resource_types: named entries before the version's type in the resource root."""
    pe64 = machine == 0x8664
    image_base = 0x180000000 if pe64 else 0x10000000
    sec = Section()

    # Imports: descriptors (with the ending zero one), each with a one-entry name table.
    thunk = 8 if pe64 else 4
    if not imports_in_tail:
        desc_rva = sec.add(bytes(20 * (len(imports) + 1)))
    descriptors = []
    for i, name in enumerate(imports):
        hint = sec.add(struct.pack("<H", 0) + cstr("Function%d" % i), 2)
        lookup = sec.add(struct.pack("<QQ" if pe64 else "<II", hint, 0), thunk)
        iat = sec.add(struct.pack("<QQ" if pe64 else "<II", hint, 0), thunk)
        name_rva = sec.add(cstr(name), 1)
        descriptors.append(struct.pack("<5I", lookup, 0, 0, name_rva, iat))
    if not imports_in_tail:
        sec.patch(desc_rva, b"".join(descriptors))

    delay_rva = 0
    if delay_imports:
        delay_rva = sec.add(bytes(32 * (len(delay_imports) + 1)))
        for i, name in enumerate(delay_imports):
            name_rva = sec.add(cstr(name), 1)
            sec.patch(delay_rva + 32 * i, struct.pack("<8I", 1, name_rva, 0, 0, 0, 0, 0, 0))

    # Exports: one function per name, names in sorted order as linkers write them.
    names = sorted(exports)
    export_rva = sec.add(bytes(40))
    functions = sec.add(struct.pack("<%dI" % len(names), *([SECTION_RVA] * len(names))))
    name_rvas = [sec.add(cstr(n), 1) for n in names]
    name_table = sec.add(struct.pack("<%dI" % len(names), *name_rvas))
    ordinals = sec.add(struct.pack("<%dH" % len(names), *range(len(names))), 2)
    dll_name = sec.add(cstr("seed.dll"), 1)
    sec.patch(export_rva, struct.pack("<IIHHIIIIIII", 0, 0, 0, 0, dll_name, 1, len(names), len(names),
                                      functions, name_table, ordinals))

    resource_rva = 0
    resource_size = 0
    if version is not None:
        block = version_block(version, company)
        # Root (type 16, after any named types) -> name 1 -> language 0x409 -> data entry;
        # offsets from the root. The named types all share one name, and lead nowhere.
        root_size = 16 + 8 * (named_resource_types + 1)
        name_at = root_size + 24 + 24 + 16
        root = struct.pack("<IIHHHH", 0, 0, 0, 0, named_resource_types, 1)
        root += struct.pack("<II", 0x80000000 | name_at, 0) * named_resource_types
        root += struct.pack("<II", 16, 0x80000000 | root_size)
        names_dir = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 1, 0x80000000 | (root_size + 24))
        langs = struct.pack("<IIHHHH", 0, 0, 0, 0, 0, 1) + struct.pack("<II", 0x409, root_size + 48)
        type_name = struct.pack("<H", 4) + "TYPE".encode("utf-16-le")
        resource_rva = sec.add(root + names_dir + langs + bytes(16) + type_name)
        data_rva = sec.add(block)
        sec.patch(resource_rva + root_size + 48, struct.pack("<IIII", data_rva, len(block), 0, 0))
        resource_size = data_rva + len(block) - resource_rva

    if imports_in_tail:
        desc_rva = sec.add(b"".join(descriptors) + bytes(20))
        raw = bytes(sec.data[:-20])
        raw_size = len(raw)
    else:
        raw = bytes(sec.data)
        raw_size = (len(raw) + FILE_ALIGN - 1) // FILE_ALIGN * FILE_ALIGN
    virtual_size = len(sec.data)
    size_of_image = SECTION_RVA + (virtual_size + 0xFFF) // 0x1000 * 0x1000

    directories = [(0, 0)] * 16
    directories[0] = (export_rva, 40)
    directories[1] = (desc_rva, 20 * (len(imports) + 1))
    directories[2] = (resource_rva, resource_size)
    directories[13] = (delay_rva, 32 * (len(delay_imports) + 1) if delay_imports else 0)
    dirs = b"".join(struct.pack("<II", *d) for d in directories)

    if pe64:
        opt = struct.pack("<HBBIIIII", 0x20B, 2, 40, raw_size, 0, 0, 0, SECTION_RVA)
        opt += struct.pack("<Q", image_base)
    else:
        opt = struct.pack("<HBBIIIIII", 0x10B, 2, 40, raw_size, 0, 0, 0, SECTION_RVA, SECTION_RVA)
        opt += struct.pack("<I", image_base)
    opt += struct.pack("<IIHHHHHHIIII", 0x1000, FILE_ALIGN, 6, 0, 0, 0, 6, 0, 0, size_of_image, FILE_ALIGN, 0)
    opt += struct.pack("<HH", 2, 0x0140)
    if pe64:
        opt += struct.pack("<QQQQII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        opt += struct.pack("<IIIIII", 0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    opt += dirs

    coff = struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, len(opt), 0x2022 if pe64 else 0x2102)
    section = struct.pack("<8sIIIIIIHHI", b".rdata", virtual_size, SECTION_RVA, raw_size,
                          FILE_ALIGN + raw_offset_slack, 0, 0, 0, 0, 0x40000040)
    dos = b"MZ" + bytes(0x3A) + struct.pack("<I", 0x40)
    headers = dos + b"PE\0\0" + coff + opt + section
    headers += bytes(FILE_ALIGN - len(headers))
    return headers + raw + bytes(raw_size - len(raw))


ENTRY_POINTS = ["InitQueltCam", "ExitQueltCam", "QUELT_StartCam", "QUELT_StopCam", "QUELT_SwitchDevice",
                "QUELT_GetImage", "QUELT_SetResolution", "QUELT_IsNewFrame"]


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "x86-camera.dll": build(0x14C, ["KERNEL32.dll", "VCRUNTIME140.dll", "api-ms-win-crt-runtime-l1-1-0.dll"],
                                ["vendor_plugin.dll"], ENTRY_POINTS, (2, 5, 0, 17), "Quelt Imaging"),
        # The same DLL twice in another case, and two delay-loaded DLLs.
        "x64-camera.dll": build(0x8664, ["KERNEL32.dll", "MSVCP140.dll", "kernel32.DLL"],
                                ["vendor_plugin.dll", "vendor_codec.dll"], ENTRY_POINTS, (3, 0, 1, 0),
                                "Quelt Imaging"),
        # Laid out as the loader reads, not as the format's text says.
        "x86-section-at-513.dll": build(0x14C, ["KERNEL32.dll"], [], ["InitQueltCam"], raw_offset_slack=1),
        "x86-imports-in-tail.dll": build(0x14C, ["KERNEL32.dll", "USER32.dll"], [], ["InitQueltCam"],
                                         imports_in_tail=True),
        # Resource roots with the version's type as their 4,096th and 4,097th entry.
        "x86-resources-4096.dll": build(0x14C, ["KERNEL32.dll"], [], [], (1, 2, 3, 4), "Quelt Imaging",
                                        named_resource_types=4095),
        "x86-resources-4097.dll": build(0x14C, ["KERNEL32.dll"], [], [], (1, 2, 3, 4), "Quelt Imaging",
                                        named_resource_types=4096),
        "x86-runtime.dll": build(0x14C, ["KERNEL32.dll", "vendor_transport.dll"], [], ["VendorRuntimeStart"]),
        "x86-stdcall.dll": build(0x14C, ["KERNEL32.dll"], [],
                                 ["_InitQueltCam@32", "_ExitQueltCam@0", "_QUELT_GetImage@32"]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
