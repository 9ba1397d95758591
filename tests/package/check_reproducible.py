#!/usr/bin/env python3
"""Checks that one source tree gives the same release bytes whoever builds it, wherever
and whenever: builds Pairscope.exe, PairscopeCheck.exe and quelt_CAM.dll twice, in two fresh build folders
whose paths differ (in length too), one after the other (so at different times), with
different time zones and umasks, the first as root and the second as an ordinary user,
makes the packages of each with CPack, and compares the SHA-256 of every released
file: both zips and SHA256SUMS, every file inside the zips, and the three binaries of
the build folders.

    check_reproducible.py SOURCE_DIR WORK_DIR CMAKE CPACK GENERATOR TOOLCHAIN_FILE BUILD_TYPE

It must run as root (as CI does): the ordinary user is made for the run (useradd
--system) and removed afterwards, and its build, in a folder it owns under the
temporary folder, is of its own clone of the sources, toolchain file included, and must
name neither the checkout nor WORK_DIR (made a folder only root can enter, as a clone
in root's home or a mktemp -d lies). Both builds are of clones of one
commit that holds the source tree as it is (checked-in and new files, as git would add
them), so that BUILDINFO.txt names a commit of exactly these sources.

WORK_DIR must not exist yet; it is removed afterwards unless something differs (then the
two builds are left there, and the user's where it says, to look at). SOURCE_DATE_EPOCH
is removed from the environment, so that the packages take their default time (the
commit's). Only the shipped targets are built, never a test program, and nothing runs
under Wine: the check runs on the build machine. On a difference it names the file, the
offset of the first differing byte and, in a PE file, the section (or the headers)
holding it. Prints "ok" or one line per difference; exit 0/1 (2 when a build fails or
the user cannot be made).
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

# No __pycache__ beside the sources: the tree stays as checked out.
sys.dont_write_bytecode = True


def load_verify_release():
    """scripts/verify-release, the release checker, as a module: its comparison names
    the first differing byte and the PE part holding it."""
    from importlib.machinery import SourceFileLoader
    from importlib.util import module_from_spec, spec_from_loader
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "verify-release")
    loader = SourceFileLoader("verify_release", path)
    module = module_from_spec(spec_from_loader("verify_release", loader))
    loader.exec_module(module)
    return module


verify_release = load_verify_release()
compare, sha256 = verify_release.compare, verify_release.sha256

# The two builds' settings: each differs from the other in every way a builder's
# machine can. The zones are POSIX TZ strings, so that no time zone database is needed;
# one is ahead of UTC by a fraction of an hour, the other behind it.
# The second is an ordinary user's.
BUILDS = [
    {"folder": "a", "tz": "NPT-5:45", "umask": 0o022, "user": False},
    {"folder": os.path.join("second-build-in-a-longer-folder", "b"), "tz": "HST10", "umask": 0o077,
     "user": True},
]
TARGETS = ["Pairscope", "PairscopeCheck", "quelt_CAM"]
# The build folder's binaries, where the build puts them.
BINARIES = [os.path.join("src", "app", "Pairscope.exe"), os.path.join("tools", "check", "PairscopeCheck.exe"),
            os.path.join("sim", "quelt_CAM.dll")]


def snapshot(source, repo):
    """A repository with one commit holding the source tree's files as they are now:
    a build of it names a commit (BUILDINFO.txt) whose rebuild gives the same bytes,
    also while the tree has changes not yet committed."""
    listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], stdout=subprocess.PIPE, check=True).stdout
    os.makedirs(repo)
    for name in filter(None, listed.decode().split("\0")):
        origin = os.path.join(source, name)
        if not os.path.isfile(origin):  # deleted, not yet committed
            continue
        os.makedirs(os.path.dirname(os.path.join(repo, name)), exist_ok=True)
        shutil.copy2(origin, os.path.join(repo, name))
    env = dict(os.environ, GIT_AUTHOR_NAME="test", GIT_AUTHOR_EMAIL="test@invalid",
               GIT_COMMITTER_NAME="test", GIT_COMMITTER_EMAIL="test@invalid",
               GIT_AUTHOR_DATE="@1700000000 +0000", GIT_COMMITTER_DATE="@1700000000 +0000")
    for command in (["init", "-q"], ["add", "-A"], ["commit", "-q", "-m", "sources under test"]):
        subprocess.run(["git", "-C", repo] + command, env=env, check=True, stdout=subprocess.DEVNULL)


class OrdinaryUser:
    """A user made for the run, with a folder of its own under the temporary folder;
    removed with its folder afterwards (the folder is kept when asked to)."""

    def __init__(self):
        if os.geteuid() != 0:
            raise RuntimeError("running as uid %d, not root: comparing a root's package with an "
                               "ordinary user's needs root to make that user (run the suite as "
                               "root, as CI does)" % os.geteuid())
        self.name = "pairscope-repro-%d" % os.getpid()
        made = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                               "--user-group", self.name], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if made.returncode:
            raise RuntimeError("useradd could not make the user %s: %s" % (self.name, made.stdout.strip()))
        import pwd
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid
        self.home = tempfile.mkdtemp(prefix="pairscope-repro-user.")
        os.chmod(self.home, 0o755)
        os.chown(self.home, self.uid, self.gid)

    def own(self, path):
        for folder, dirs, files in os.walk(path):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(name, self.uid, self.gid)

    def remove(self, keep_folder):
        if not keep_folder:
            subprocess.run(["rm", "-rf", self.home])
        subprocess.run(["userdel", self.name], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run(command, log, **kwargs):
    log.write("$ %s\n" % " ".join(command))
    log.flush()
    return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, **kwargs).returncode == 0


def build(repo, work, settings, tools, user, checkout):
    """Clones the sources, configures, builds and packages one build, as the user when
    it is one's; returns its folder and packages' folder. Everything of the tree, the
    toolchain file too, comes from the build's own clone: the user cannot reach the
    checkout when it lies in a folder only root can enter (root's home, a mktemp -d)."""
    cmake, cpack, generator, toolchain, build_type = tools
    top = user.home if settings["user"] else work
    folder = os.path.join(top, settings["folder"])
    source = os.path.join(top, "src")
    toolchain = os.path.join(source, os.path.relpath(toolchain, checkout))
    packages = folder + "-packages"
    env = dict(os.environ, TZ=settings["tz"])
    env.pop("SOURCE_DATE_EPOCH", None)
    as_user = {}
    subprocess.run(["git", "clone", "-q", repo, source], check=True)
    os.makedirs(folder)
    if settings["user"]:
        env.update(HOME=user.home, USER=user.name, LOGNAME=user.name)
        user.own(source)
        user.own(os.path.dirname(folder))
        as_user = {"user": user.uid, "group": user.gid, "extra_groups": []}
    old_umask = os.umask(settings["umask"])
    try:
        with open(folder + ".log", "w") as log:
            ok = (run([cmake, "-S", source, "-B", folder, "-G", generator,
                       "-DCMAKE_TOOLCHAIN_FILE=" + toolchain, "-DCMAKE_BUILD_TYPE=" + build_type,
                       "-DPAIRSCOPE_BUILD_TESTS=OFF"], log, env=env, **as_user)
                  and run([cmake, "--build", folder, "-j", str(os.cpu_count() or 2), "--target"] + TARGETS,
                          log, env=env, **as_user)
                  and run([cpack, "--config", os.path.join(folder, "CPackConfig.cmake"), "-B", packages],
                          log, env=env, cwd=folder, **as_user))
    finally:
        os.umask(old_umask)
    if not ok:
        with open(folder + ".log") as log:
            sys.stdout.write(log.read()[-4000:])
        raise RuntimeError("the build in %s failed (log above)" % folder)
    if settings["user"]:
        naming = files_naming(folder, checkout)
        if naming:
            raise RuntimeError("the user's build in %s names the checkout %s, which that user may not reach: %s"
                               % (folder, checkout, ", ".join(naming[:5])))
    return folder, packages


def files_naming(folder, path):
    """The files under folder whose bytes hold path (as a folder: followed by a slash)."""
    wanted = (path.rstrip("/") + "/").encode()
    naming = []
    for top, _, names in os.walk(folder):
        for name in names:
            file = os.path.join(top, name)
            if os.path.isfile(file) and not os.path.islink(file):
                with open(file, "rb") as f:
                    if wanted in f.read():
                        naming.append(os.path.relpath(file, folder))
    return sorted(naming)


def released_files(packages):
    return sorted(n for n in os.listdir(packages) if n != "_CPack_Packages")


def main(argv):
    if len(argv) != 8:
        print(__doc__)
        return 2
    source, work = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    tools = argv[3:8]
    os.makedirs(work)  # fails if it exists: both builds must be fresh
    # A folder only root can enter, as root's home or a mktemp -d is: the user's build
    # must take nothing from here, nor from the checkout (which it must not name).
    os.chmod(work, 0o700)
    try:
        user = OrdinaryUser()
    except RuntimeError as e:
        print("FAIL: %s" % e)
        return 2
    try:
        return compare_builds(source, work, tools, user)
    finally:
        user.remove(keep_folder=os.path.exists(work))


def compare_builds(source, work, tools, user):
    repo = os.path.join(work, "repo")
    snapshot(source, repo)
    made = []
    started = time.monotonic()
    for settings in BUILDS:
        try:
            made.append(build(repo, work, settings, tools, user, source))
        except RuntimeError as e:
            print("FAIL: %s" % e)
            return 2
        print("built and packaged in %s as %s (TZ=%s, umask %03o) after %.0f s"
              % (made[-1][0], user.name if settings["user"] else "root", settings["tz"],
                 settings["umask"], time.monotonic() - started))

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
        print("Both builds are left in %s and %s" % (work, user.home))
        return 1
    subprocess.run(["rm", "-rf", work])
    print("ok: both builds give the same bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
