#!/usr/bin/env python3
"""Checks that one source tree gives the same release bytes whoever builds it, wherever
and whenever: builds Pairscope.exe and quelt_CAM.dll twice, in two fresh build folders
whose paths differ (in length too), one after the other (so at different times), with
different time zones and umasks, makes the packages of each with CPack, and compares the
SHA-256 of every released file: both zips and SHA256SUMS, every file inside the zips,
and the two binaries of the build folders.

    check_reproducible.py SOURCE_DIR WORK_DIR CMAKE CPACK GENERATOR TOOLCHAIN_FILE BUILD_TYPE

WORK_DIR must not exist yet; it is removed afterwards unless something differs (then the
two builds are left there to look at). SOURCE_DATE_EPOCH is removed from the
environment, so that the packages take their default time (the commit's). Only the
shipped targets are built, never a test program, and nothing runs under Wine: the check
runs on the build machine. On a difference it names the file, the offset of the first
differing byte and, in a PE file, the section (or the headers) holding it. Prints "ok"
or one line per difference; exit 0/1 (2 when a build fails).
"""
import hashlib
import io
import os
import subprocess
import sys
import time
import zipfile

# No __pycache__ beside the sources: the tree stays as checked out.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "win32"))
import check_pe  # noqa: E402  (the PE parser the PE checks use)

# The two builds' settings: each differs from the other in every way a builder's
# machine can. The zones are POSIX TZ strings, so that no time zone database is needed;
# one is ahead of UTC by a fraction of an hour, the other behind it.
BUILDS = [
    {"folder": "a", "tz": "NPT-5:45", "umask": 0o022},
    {"folder": os.path.join("second-build-in-a-longer-folder", "b"), "tz": "HST10", "umask": 0o077},
]
TARGETS = ["Pairscope", "quelt_CAM"]
# The build folder's binaries, where the build puts them.
BINARIES = [os.path.join("src", "app", "Pairscope.exe"), os.path.join("sim", "quelt_CAM.dll")]


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def pe_image_or_none(data):
    try:
        return check_pe.Image(data)
    except Exception:  # not a PE file (a zip, a text): no region to name
        return None


def first_difference(name, a, b):
    differing = [i for i, (x, y) in enumerate(zip(a, b)) if x != y]
    at = differing[0] if differing else min(len(a), len(b))
    text = "%s differs: first at byte offset %d (0x%x)" % (name, at, at)
    if len(a) != len(b):
        text += ", sizes %d and %d" % (len(a), len(b))
    image = pe_image_or_none(a)
    if image:
        # The first difference of a stripped binary is often only the checksum over
        # the rest: name every part that differs, in file order.
        regions = []
        for i in differing or [at]:
            region = image.region(i)
            if region not in regions:
                regions.append(region)
        text += ", in the PE %s" % ", ".join(regions)
    return text


def compare(name, a, b, problems):
    """Compares two files' bytes; for two zips, their members too, to say which one
    differs (a zip's own first difference is usually an entry's time or CRC)."""
    if a == b:
        return
    problems.append(first_difference(name, a, b) + " (SHA-256 %s and %s)" % (sha256(a)[:16], sha256(b)[:16]))
    if not name.endswith(".zip"):
        return
    try:
        za, zb = zipfile.ZipFile(io.BytesIO(a)), zipfile.ZipFile(io.BytesIO(b))
    except zipfile.BadZipFile as e:
        problems.append("%s: not a readable zip: %s" % (name, e))
        return
    ia, ib = za.infolist(), zb.infolist()
    if [i.filename for i in ia] != [i.filename for i in ib]:
        problems.append("%s: entries %s and %s" % (name, [i.filename for i in ia], [i.filename for i in ib]))
        return
    for x, y in zip(ia, ib):
        member = "%s:%s" % (name, x.filename)
        if x.date_time != y.date_time:
            problems.append("%s: entry times %s and %s" % (member, x.date_time, y.date_time))
        if x.external_attr != y.external_attr:
            problems.append("%s: attributes 0x%x and 0x%x" % (member, x.external_attr, y.external_attr))
        if x.extra != y.extra:
            problems.append("%s: extra fields %s and %s" % (member, x.extra.hex(), y.extra.hex()))
        compare(member, za.read(x), zb.read(y), problems)


def run(command, log, **kwargs):
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, **kwargs).returncode == 0


def build(source, work, settings, tools):
    """Configures, builds and packages one build; returns its folder and packages' folder."""
    cmake, cpack, generator, toolchain, build_type = tools
    folder = os.path.join(work, settings["folder"])
    packages = folder + "-packages"
    env = dict(os.environ, TZ=settings["tz"])
    env.pop("SOURCE_DATE_EPOCH", None)
    os.makedirs(folder)
    old_umask = os.umask(settings["umask"])
    try:
        with open(folder + ".log", "w") as log:
            ok = (run([cmake, "-S", source, "-B", folder, "-G", generator,
                       "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DCMAKE_BUILD_TYPE=" + build_type,
                       "-DPAIRSCOPE_BUILD_TESTS=OFF"], log, env=env)
                  and run([cmake, "--build", folder, "-j", str(os.cpu_count() or 2), "--target"] + TARGETS,
                          log, env=env)
                  and run([cpack, "--config", os.path.join(folder, "CPackConfig.cmake"), "-B", packages],
                          log, env=env, cwd=folder))
    finally:
        os.umask(old_umask)
    if not ok:
        with open(folder + ".log") as log:
            sys.stdout.write(log.read()[-4000:])
        raise RuntimeError("the build in %s failed (log above)" % folder)
    return folder, packages


def released_files(packages):
    return sorted(n for n in os.listdir(packages) if n != "_CPack_Packages")


def main(argv):
    if len(argv) != 8:
        print(__doc__)
        return 2
    source, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    tools = argv[3:8]
    os.makedirs(work)  # fails if it exists: both builds must be fresh
    made = []
    started = time.monotonic()
    for settings in BUILDS:
        try:
            made.append(build(source, work, settings, tools))
        except RuntimeError as e:
            print("FAIL: %s" % e)
            return 2
        print("built and packaged in %s (TZ=%s, umask %03o) after %.0f s"
              % (made[-1][0], settings["tz"], settings["umask"], time.monotonic() - started))

    (folder_a, packages_a), (folder_b, packages_b) = made
    problems = []
    files_a, files_b = released_files(packages_a), released_files(packages_b)
    if files_a != files_b or not files_a:
        problems.append("the package folders hold %s and %s" % (files_a, files_b))
    pairs = [(n, os.path.join(packages_a, n), os.path.join(packages_b, n)) for n in files_a if n in files_b]
    pairs += [(n, os.path.join(folder_a, n), os.path.join(folder_b, n)) for n in BINARIES]
    for name, path_a, path_b in pairs:
        with open(path_a, "rb") as fa, open(path_b, "rb") as fb:
            a, b = fa.read(), fb.read()
        compare(name, a, b, problems)
        print("%s  %s" % (sha256(a), name) if a == b else "DIFFERS  %s" % name)

    if problems:
        for p in problems:
            print("PROBLEM: " + p)
        print("Both builds are left in %s" % work)
        return 1
    subprocess.run(["rm", "-rf", work])
    print("ok: both builds give the same bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
