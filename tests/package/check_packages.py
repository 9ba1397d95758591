#!/usr/bin/env python3
"""Checks the release packages that CPack wrote into a folder, and unpacks them.

    check_packages.py [--signed] PACKAGE_DIR VERSION ARCH UNPACK_DIR

PACKAGE_DIR must hold exactly Pairscope-VERSION-ARCH.zip,
Pairscope-simulator-VERSION-ARCH.zip and SHA256SUMS (besides CPack's staging folder
_CPack_Packages), and, with --signed, the detached signatures
Pairscope-VERSION-ARCH-Pairscope.exe.sig, Pairscope-VERSION-ARCH-PairscopeCheck.exe.sig
and Pairscope-simulator-VERSION-ARCH-quelt_CAM.dll.sig and SHA256SUMS-unsigned-ARCH;
SHA256SUMS must list those files with their true SHA-256 and nothing else. Each zip must be intact (every member's CRC), hold exactly its files at the top
level, and its README (and the program's BUILDINFO.txt) must be plain ASCII with
Windows line ends and say what a Windows user (or one who rebuilds the release) needs. Both zips are then unpacked into UNPACK_DIR, which must not exist
yet, so that the simulator lands beside Pairscope.exe. Prints "ok" or one line per
problem; exit 0/1.
"""
import hashlib
import os
import re
import sys
import zipfile

APP_FILES = {"Pairscope.exe", "PairscopeCheck.exe", "README.txt", "BUILDINFO.txt"}
SIM_FILES = {"quelt_CAM.dll", "README-simulator.txt"}

# What each README must say, word for word.
APP_README_TEXTS = [
    "quelt_CAM.dll", "beside Pairscope.exe", "PATH", "never takes the library from the folder",
    "the Windows system folder", "ordinary users cannot write to",
    "The camera vendor's other DLLs", "beside quelt_CAM.dll and Pairscope.exe",
    "or stay in the vendor SDK's folder on the PATH",
    "The current folder (the folder Pairscope is started from) is never searched, for quelt_CAM.dll nor for any DLL it needs",
    '"Load DLL Error!"', '"Error Initilizing Camera!"', '"Memory allocation error"',
    '"The camera is not responding. Try again later."',
    "Start", "QVGA / VGA", "Depth Map", "Depth Only", "Exit",
    "read at each Start until the camera has been set up",
    "lacks one of the functions Pairscope streams with",
    "ends Pairscope without calling the library again",
    "Windows Vista or later",
    "Properties", "Digital Signatures", "An unsigned Pairscope.exe",
    # The first aid under the messages: the check beside the program.
    "run PairscopeCheck.exe in the same folder", "PairscopeCheck.exe --stream",
    "the line it ends with says why", "a camera shows nothing",
]
# The call bound, stated once in the camera commands: README.txt says it in seconds.
def call_bound_seconds():
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "control",
                          "camera_commands.h")
    with open(header, encoding="utf-8") as f:
        found = re.search(r"constexpr uint32_t kLibraryCallBoundMs = (\d+);", f.read())
    if found is None:
        raise SystemExit(f"{header}: no kLibraryCallBoundMs")
    milliseconds = int(found.group(1))
    if milliseconds % 1000 != 0:
        raise SystemExit(f"{header}: kLibraryCallBoundMs is no whole number of seconds")
    return milliseconds // 1000


APP_README_TEXTS += [f"up to {call_bound_seconds()} seconds, and only a call that has not returned by then",
                     f"until that call has lasted {call_bound_seconds()} seconds"]

# What the release was made from and how to make it again.
BUILDINFO_TEXTS = ["Source commit:", "SOURCE_DATE_EPOCH:", "g++-mingw-w64-", "binutils-mingw-w64-",
                   "mingw-w64-", "cmake ", "bash scripts/package", "SHA256SUMS",
                   "Windows Vista (6.0) or later"]
SIM_README_TEXTS = ["NOT the camera vendor's library", "beside Pairscope.exe",
                    "Never put it where the real library belongs"]


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def check_readme(name, data, version, arch, texts, problems):
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        problems.append(f"{name} is not plain ASCII")
        return
    if "\n" in text.replace("\r\n", ""):
        problems.append(f"{name} has line ends other than CRLF")
    if "@" in text:
        problems.append(f"{name} holds an unfilled @VARIABLE@")
    first = text.split("\r\n", 1)[0]
    if version not in first or arch not in first:
        problems.append(f"{name}: first line {first!r} names no {version} ({arch})")
    for wanted in texts:
        if wanted not in " ".join(text.split()):
            problems.append(f"{name} does not say {wanted!r}")


def main(argv):
    signed = argv[1:2] == ["--signed"]
    if signed:
        argv = argv[:1] + argv[2:]
    if len(argv) != 5:
        print(__doc__)
        return 2
    folder, version, arch, unpack = argv[1:]
    app_zip = f"Pairscope-{version}-{arch}.zip"
    sim_zip = f"Pairscope-simulator-{version}-{arch}.zip"
    listed = [app_zip, sim_zip]
    if signed:
        listed += [f"Pairscope-{version}-{arch}-Pairscope.exe.sig",
                   f"Pairscope-{version}-{arch}-PairscopeCheck.exe.sig",
                   f"Pairscope-simulator-{version}-{arch}-quelt_CAM.dll.sig",
                   f"SHA256SUMS-unsigned-{arch}"]
    problems = []

    present = set(os.listdir(folder)) - {"_CPack_Packages"}
    expected = set(listed) | {"SHA256SUMS"}
    if present != expected:
        problems.append(f"package folder holds {sorted(present)}, expected {sorted(expected)}")
        print("\n".join(problems))
        return 1

    with open(os.path.join(folder, "SHA256SUMS"), encoding="ascii") as f:
        lines = f.read().splitlines()
    sums = {}
    for line in lines:
        digest, sep, name = line.partition("  ")
        if not sep or len(digest) != 64:
            problems.append(f"SHA256SUMS: malformed line {line!r}")
            continue
        sums[name] = digest
    if sorted(sums) != sorted(listed) or len(lines) != len(listed):
        problems.append(f"SHA256SUMS lists {lines}, expected {sorted(listed)}")
    for name, digest in sums.items():
        if name in listed and sha256(os.path.join(folder, name)) != digest:
            problems.append(f"SHA256SUMS: wrong checksum for {name}")

    os.makedirs(unpack)  # fails if it exists: the folder must be fresh
    for name, files, readme, texts in ((app_zip, APP_FILES, "README.txt", APP_README_TEXTS),
                                       (sim_zip, SIM_FILES, "README-simulator.txt",
                                        SIM_README_TEXTS)):
        with zipfile.ZipFile(os.path.join(folder, name)) as z:
            bad = z.testzip()
            if bad is not None:
                problems.append(f"{name}: {bad} is damaged")
            members = set(z.namelist())
            if members != files:
                problems.append(f"{name} holds {sorted(members)}, expected {sorted(files)}")
                continue
            check_readme(f"{name}:{readme}", z.read(readme), version, arch, texts, problems)
            if "BUILDINFO.txt" in files:
                check_readme(f"{name}:BUILDINFO.txt", z.read("BUILDINFO.txt"), version, arch,
                             BUILDINFO_TEXTS + [f"bash scripts/package {arch}"], problems)
            for member in sorted(files):
                if os.path.exists(os.path.join(unpack, member)):
                    problems.append(f"{name}: {member} would overwrite a file of the other zip")
            z.extractall(unpack)

    if problems:
        print("\n".join(problems))
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
