#!/usr/bin/env python3
"""Checks the signed release and scripts/verify-release end to end, with throw-away keys:

    check_signing.py SOURCE_DIR WORK_DIR ARCH

Commits the source tree as it is (checked-in and new files, as git would add them) into
a fresh repository in WORK_DIR, so that a release's BUILDINFO.txt names a commit that
holds exactly these sources. Makes two keys with self-signed certificates (openssl),
makes a release of that commit with `bash scripts/package` (both architectures) signed
with the first one, and checks that:
  - the release holds both architectures' zips, signatures and unsigned checksums, and
    one SHA256SUMS that lists each of them with its true SHA-256;
  - Pairscope.exe, PairscopeCheck.exe and quelt_CAM.dll inside each architecture's zips
    pass `osslsigncode verify` with the first certificate as the CA, and fail with the
    second;
  - scripts/verify-release accepts the release (it rebuilds the commit, unsigned);
  - no part of the key is in the release, the build folder or what packaging printed;
  - signing ARCH's build again later, with the key as a PKCS#12 file with a password,
    gives the same release files;
  - the published detached signatures attached to the files of that second, unsigned
    build give the released files byte for byte;
  - scripts/verify-release accepts that second build's own, unsigned packages, unless
    given a CA file;
  - scripts/verify-release rejects, naming the file, a release whose Pairscope.exe has
    one byte changed (SHA256SUMS made to fit), and one signed with the other key
    (its signatures and SHA256SUMS made to fit).
WORK_DIR must not exist yet; it is removed afterwards unless a check fails. Prints one
line per check; exit 0/1 (2 when a build fails).
"""
import hashlib
import io
import os
import shutil
import subprocess
import sys
import zipfile

import pefile

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_reproducible import snapshot  # noqa: E402  (the tree as it is, as one commit)

SIGNED = [("Pairscope-{version}-{arch}.zip", "Pairscope.exe"),
          ("Pairscope-{version}-{arch}.zip", "PairscopeCheck.exe"),
          ("Pairscope-simulator-{version}-{arch}.zip", "quelt_CAM.dll")]
ARCHES = ["win32", "win64"]


def arch_files(folder, arch):
    """The release files of one architecture in a package folder (SHA256SUMS aside)."""
    return sorted(n for n in os.listdir(folder)
                  if n.endswith("-%s.zip" % arch) or ("-%s-" % arch) in n or n == "SHA256SUMS-unsigned-" + arch)


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def run(command, log=None, **kwargs):
    """Runs a command; returns (exit status, its output)."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    if log:
        with open(log, "w") as f:
            f.write(done.stdout)
    return done.returncode, done.stdout


def make_key(folder, name):
    os.makedirs(folder)
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    status, out = run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                       "-out", cert, "-days", "3650", "-subj", "/CN=" + name])
    if status:
        raise RuntimeError("openssl could not make a key: " + out)
    return key, cert


def signing_env(key, cert):
    env = {k: v for k, v in os.environ.items() if not k.startswith("PAIRSCOPE_SIGN_")}
    env.pop("SOURCE_DATE_EPOCH", None)
    return dict(env, PAIRSCOPE_SIGN_KEY=key, PAIRSCOPE_SIGN_CERT=cert)


def files_under(*paths):
    for path in paths:
        if os.path.isfile(path):
            yield path
        for folder, _, names in os.walk(path):
            for name in names:
                yield os.path.join(folder, name)


def contents(path):
    """A file's bytes and, for a zip, each member's."""
    with open(path, "rb") as f:
        data = f.read()
    yield data
    if path.endswith(".zip"):
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            for member in z.namelist():
                yield z.read(member)


def write_sums(folder):
    names = sorted(n for n in os.listdir(folder) if n != "SHA256SUMS" and not n.startswith("_CPack"))
    with open(os.path.join(folder, "SHA256SUMS"), "w") as f:
        for n in names:
            with open(os.path.join(folder, n), "rb") as g:
                f.write("%s  %s\n" % (sha256(g.read()), n))


def replace_member(zip_path, member, data):
    """Rewrites a zip with one member's bytes replaced, its other members and their
    entries' times and attributes kept."""
    with zipfile.ZipFile(zip_path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    with zipfile.ZipFile(zip_path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, old in entries:
            z.writestr(info, data if info.filename == member else old)


def one_byte_changed(genuine, folder, version, arch, _made):
    """The release with one byte of Pairscope.exe's code changed; SHA256SUMS fits."""
    shutil.copytree(genuine, folder)
    app = os.path.join(folder, SIGNED[0][0].format(version=version, arch=arch))
    with zipfile.ZipFile(app) as z:
        exe = bytearray(z.read("Pairscope.exe"))
    text = next(s for s in pefile.PE(data=bytes(exe), fast_load=True).sections if s.Name.rstrip(b"\0") == b".text")
    at = text.PointerToRawData + text.SizeOfRawData // 2
    exe[at] ^= 0x01
    replace_member(app, "Pairscope.exe", bytes(exe))
    write_sums(folder)
    return ["Pairscope.exe differs: first at byte offset %d" % at, "section .text"]


def foreign_signature(_genuine, folder, _version, arch, made):
    """The same build signed with another key: signatures and SHA256SUMS fit."""
    source, (key, cert) = made["release_src"], made["other_key"]
    status, out = run(["cpack", "--config", os.path.join(source, "build", arch, "CPackConfig.cmake"),
                       "-B", folder], env=signing_env(key, cert), cwd=source)
    if status:
        raise RuntimeError("cpack with the other key failed:\n" + out[-3000:])
    shutil.rmtree(os.path.join(folder, "_CPack_Packages"))
    return ["Pairscope.exe in ", "PairscopeCheck.exe in ", "quelt_CAM.dll in ", "the signature does not verify"]


# Each altered release: how it is made, and what verify-release's FAILED lines must say.
FAULTS = [("one byte of Pairscope.exe changed", one_byte_changed),
          ("another key's signatures", foreign_signature)]


def main(argv):
    if len(argv) != 4:
        print(__doc__)
        return 2
    source, work, arch = os.path.abspath(argv[1]), os.path.abspath(argv[2]), argv[3]
    os.makedirs(work)  # fails if it exists: everything here must be fresh
    problems = []

    def check(ok, what):
        print("%s: %s" % ("ok" if ok else "FAIL", what))
        if not ok:
            problems.append(what)

    repo = os.path.join(work, "repo")
    snapshot(source, repo)
    keys = {"release": make_key(os.path.join(work, "key-release"), "Pairscope test signer"),
            "other": make_key(os.path.join(work, "key-other"), "Someone else")}
    release_src = os.path.join(work, "release-src")
    subprocess.run(["git", "clone", "-q", repo, release_src], check=True)
    status, out = run(["bash", "scripts/package"], log=os.path.join(work, "release.log"),
                      cwd=release_src, env=signing_env(*keys["release"]))
    if status:
        print(out[-4000:])
        print("FAIL: the signed release could not be made (log above)")
        return 2
    genuine = os.path.join(work, "genuine")
    shutil.copytree(os.path.join(release_src, "build", "package"), genuine)
    with open(os.path.join(release_src, "CMakeLists.txt")) as f:
        version = next(line.split("VERSION", 1)[1].split()[0] for line in f
                       if line.lstrip().startswith("project(") and "VERSION" in line)

    # The key is a secret: a line of its body must be nowhere the release process wrote,
    # in the zips' members neither.
    with open(keys["release"][0]) as f:
        secret = f.read().splitlines()[1].encode()
    holding = [p for p in files_under(genuine, os.path.join(release_src, "build"),
                                      os.path.join(work, "release.log"))
               if any(secret in data for data in contents(p))]
    check(not holding, "no part of the key is in the release, the build folder or the packaging's "
          "output%s" % (": " + ", ".join(holding) if holding else ""))

    # Both architectures, and one SHA256SUMS over every release file.
    every = []
    for each in ARCHES:
        wanted = sorted(["Pairscope-%s-%s.zip" % (version, each), "Pairscope-simulator-%s-%s.zip" % (version, each),
                         "SHA256SUMS-unsigned-" + each] +
                        ["%s-%s.sig" % (z.format(version=version, arch=each)[:-len(".zip")], m) for z, m in SIGNED])
        check(arch_files(genuine, each) == wanted, "the release holds the %s files %s" % (each, wanted))
        every += wanted
    with open(os.path.join(genuine, "SHA256SUMS")) as f:
        listed = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
    check(sorted(listed) == sorted(every) and all(
        listed[n] == sha256(open(os.path.join(genuine, n), "rb").read()) for n in every),
        "one SHA256SUMS lists both architectures' release files, each with its SHA-256")

    # The signatures inside the zips, with the right CA and with a foreign one.
    released = {}
    for each in ARCHES:
        for zip_name, member in SIGNED:
            zip_name = zip_name.format(version=version, arch=each)
            with zipfile.ZipFile(os.path.join(genuine, zip_name)) as z:
                data = z.read(member)
            if each == arch:
                released[member] = data
            path = os.path.join(work, each + "-" + member)
            with open(path, "wb") as f:
                f.write(data)
            for which, passes in (("release", True), ("other", False)):
                status, out = run(["osslsigncode", "verify", "-CAfile", keys[which][1], "-in", path])
                check((status == 0) == passes, "osslsigncode verify of %s in %s with the %s certificate as "
                      "the CA %s" % (member, zip_name, which, "passes" if passes else "fails"))
            print("    signed %s (%s): SHA-256 %s" % (member, each, sha256(data)))

    verify = [sys.executable, os.path.join(source, "scripts", "verify-release")]
    verify_env = dict(os.environ, PAIRSCOPE_VERIFY_REPO=repo,
                      PAIRSCOPE_VERIFY_WORK=os.path.join(work, "verify"))
    status, out = run(verify + [genuine, keys["release"][1]], log=os.path.join(work, "verify-genuine.log"),
                      env=verify_env)
    check(status == 0 and "every file checks out" in out, "verify-release accepts the release")
    if status:
        print(out[-4000:])

    # Signing is reproducible: the same build signed again with the same key, a rebuild
    # later (so with the clock's seconds moved on), gives the same bytes (the signing
    # time is SOURCE_DATE_EPOCH). This time the key and certificate come as one
    # PKCS#12 file, with a password (spaces and a quote in it) read from a file.
    key, cert = keys["release"]
    password, pkcs12 = os.path.join(work, "key-release", "password"), os.path.join(work, "key-release", "key.p12")
    with open(password, "w") as f:
        f.write('not "a real" password\n')
    status, out = run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert, "-out", pkcs12,
                       "-passout", "file:" + password])
    check(status == 0, "openssl makes a PKCS#12 file of the key")
    again = os.path.join(work, "signed-again")
    env = {k: v for k, v in signing_env(key, cert).items() if k not in ("PAIRSCOPE_SIGN_KEY", "PAIRSCOPE_SIGN_CERT")}
    status, out = run(["cpack", "--config", os.path.join(release_src, "build", arch, "CPackConfig.cmake"),
                       "-B", again], env=dict(env, PAIRSCOPE_SIGN_PKCS12=pkcs12, PAIRSCOPE_SIGN_PASSWORD_FILE=password),
                      cwd=release_src)
    shutil.rmtree(os.path.join(again, "_CPack_Packages"), ignore_errors=True)
    same = status == 0 and arch_files(again, arch) == arch_files(genuine, arch) and all(
        open(os.path.join(again, n), "rb").read() == open(os.path.join(genuine, n), "rb").read()
        for n in arch_files(genuine, arch))
    check(same, "signing the same build again with the same key, from a PKCS#12 file with a password, "
          "gives the same release files")

    # The second build is verify-release's unsigned rebuild of the commit.
    commit = subprocess.run(["git", "-C", repo, "rev-parse", "HEAD"], stdout=subprocess.PIPE,
                            text=True, check=True).stdout.strip()
    rebuilt = os.path.join(work, "verify", "%s-%s" % (commit, arch), "src", "build", "package")
    with open(os.path.join(genuine, "SHA256SUMS-unsigned-" + arch)) as f:
        unsigned_sums = dict(reversed(line.split("  ", 1)) for line in f.read().splitlines())
    for zip_name, member in SIGNED:
        zip_name = zip_name.format(version=version, arch=arch)
        try:
            with zipfile.ZipFile(os.path.join(rebuilt, zip_name)) as z:
                unsigned = z.read(member)
        except (OSError, KeyError) as e:
            check(False, "the second build's %s: %s" % (member, e))
            continue
        check(unsigned_sums.get(member) == sha256(unsigned),
              "SHA256SUMS-unsigned-%s gives the second, unsigned build's %s" % (arch, member))
        unsigned_path, attached_path = os.path.join(work, "unsigned-" + member), os.path.join(work, "attached-" + member)
        with open(unsigned_path, "wb") as f:
            f.write(unsigned)
        sig = os.path.join(genuine, "%s-%s.sig" % (zip_name[:-len(".zip")], member))
        run(["osslsigncode", "attach-signature", "-sigin", sig, "-CAfile", keys["release"][1],
             "-in", unsigned_path, "-out", attached_path])
        attached = open(attached_path, "rb").read() if os.path.exists(attached_path) else b""
        check(attached == released[member], "the detached signature attached to the second build's %s "
              "gives the released file byte for byte (SHA-256 %s)" % (member, sha256(attached)))

    # The second build's own packages are an unsigned release of the commit: accepted,
    # unless a CA file asks for signatures.
    for ca, accepted in (([], True), ([keys["release"][1]], False)):
        status, out = run(verify + [rebuilt] + ca, env=verify_env)
        says = "every file checks out" if accepted else "unsigned, but a CA file was given"
        check(status == (0 if accepted else 1) and says in out,
              "verify-release %s the unsigned release %s a CA file" % ("accepts" if accepted else "rejects",
                                                                      "without" if accepted else "with"))

    for number, (what, make) in enumerate(FAULTS):
        folder = os.path.join(work, "altered-%d" % number)
        wanted = make(genuine, folder, version, arch, {"release_src": release_src, "other_key": keys["other"]})
        status, out = run(verify + [folder, keys["release"][1]], env=verify_env,
                          log=folder + ".log")
        failed_lines = "\n".join(line for line in out.splitlines() if line.startswith("FAILED") or
                                 line.startswith("    "))
        check(status == 1 and all(w in failed_lines for w in wanted),
              "verify-release rejects the release with %s, saying %s" % (what, wanted))
        if status != 1 or not all(w in failed_lines for w in wanted):
            print(out[-4000:])

    if problems:
        print("%d checks failed; everything is left in %s" % (len(problems), work))
        return 1
    shutil.rmtree(work)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
