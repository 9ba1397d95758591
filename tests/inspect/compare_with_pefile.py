#!/usr/bin/env python3
"""The PE reader against pefile on PE files nobody here wrote.

    compare_with_pefile.py PE_DUMP FOLDER...

Every file under the folders that starts with "MZ" is read by the reader (pe_dump, a few
hundred files a run) and by pefile (fast_load, then only the directories compared, the
files spread over the machine's processors): machine, DLL flag, imports, delay imports,
exports (with pefile's export limit raised) and the version block's file version and
company. Any difference fails and names the file.
"""
import multiprocessing
import os
import subprocess
import sys

import pefile

pefile.MAX_SYMBOL_EXPORT_COUNT = 1 << 20

DIRECTORIES = [pefile.DIRECTORY_ENTRY[n] for n in (
    "IMAGE_DIRECTORY_ENTRY_EXPORT", "IMAGE_DIRECTORY_ENTRY_IMPORT", "IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT",
    "IMAGE_DIRECTORY_ENTRY_RESOURCE")]


def once(names):
    """Names in order, each once, compared without case (as the reader keeps them)."""
    seen, kept = set(), []
    for n in names:
        if n.lower() not in seen:
            seen.add(n.lower())
            kept.append(n)
    return kept


def text(raw):
    return raw.decode("latin-1") if isinstance(raw, bytes) else raw


def pefile_view(path):
    try:
        pe = pefile.PE(path, fast_load=True)
    except pefile.PEFormatError:
        return (path, None)
    pe.parse_data_directories(directories=DIRECTORIES)
    imports = once(text(e.dll) for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []) if e.dll)
    delay = once(text(e.dll) for e in getattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT", []) if e.dll)
    exports = []
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        exports = sorted(text(s.name) for s in pe.DIRECTORY_ENTRY_EXPORT.symbols if s.name)
    version, company = "-", ""
    if hasattr(pe, "VS_FIXEDFILEINFO") and pe.VS_FIXEDFILEINFO:
        f = pe.VS_FIXEDFILEINFO[0]
        version = "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16,
                                   f.FileVersionLS & 0xFFFF)
        for info in getattr(pe, "FileInfo", []):
            for entry in info:
                for table in getattr(entry, "StringTable", []):
                    value = table.entries.get(b"CompanyName")
                    if value is not None and not company:
                        company = value.decode("utf-8", "replace")
    dll = 1 if pe.FILE_HEADER.Characteristics & 0x2000 else 0
    pe.close()
    return (path, (pe.FILE_HEADER.Machine, dll, imports, delay, exports, version, company))


def reader_views(dump, paths):
    views = {}
    for start in range(0, len(paths), 400):
        out = subprocess.run([dump] + paths[start:start + 400], check=True, capture_output=True).stdout
        for line in out.decode("utf-8", "replace").splitlines():
            f = line.split("\t")
            split = lambda s: s.split("|") if s else []
            views[f[0]] = None if f[1] == "0" else (int(f[2]), int(f[3]), split(f[4]), split(f[5]),
                                                    sorted(split(f[6])), f[7], f[8])
    return views


def main():
    dump, folders = sys.argv[1], sys.argv[2:]
    paths = []
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(root, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        if f.read(2) == b"MZ":
                            paths.append(path)
    paths.sort()
    if len(paths) < 100:
        print("FAIL: only %d PE files under %s" % (len(paths), " ".join(folders)))
        return 1
    ours = reader_views(dump, paths)
    with multiprocessing.Pool() as pool:
        theirs = dict(pool.imap_unordered(pefile_view, paths, chunksize=16))
    fields = ("machine", "DLL flag", "imports", "delay imports", "exports", "version", "company")
    differences = 0
    for path in paths:
        a, b = ours.get(path), theirs.get(path)
        if (a is None) != (b is None):
            differences += 1
            print("DIFFERENT %s: a PE image to %s only" % (path, "the reader" if b is None else "pefile"))
            continue
        if a is None:
            continue
        for name, x, y in zip(fields, a, b):
            if x != y:
                differences += 1
                print("DIFFERENT %s: %s: reader %r, pefile %r" % (path, name, x, y))
    print("%d PE files compared, %d differences" % (len(paths), differences))
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
