#!/usr/bin/env bash
# Test of the release packages: makes them with CPack from the build tree into a fresh
# folder, unsigned and then signed with a throw-away key and self-signed certificate
# (made here by openssl, removed with the folder), checks their contents and checksums
# (check_packages.py), unpacks both zips of each into one fresh folder, checks that
# the signed Pairscope.exe, PairscopeCheck.exe and quelt_CAM.dll unpacked pass
# `osslsigncode verify` with that certificate as the CA (Wine does not check
# Authenticode), checks the unpacked signed programs with the PE checks, runs the
# unpacked PairscopeCheck.exe, which must find the unpacked simulator usable, and runs
# Pairscope.exe from there under Wine with the unpacked signed simulator beside it,
# driven by pairscope_driver: both panes show their camera's depth view, and Exit ends
# the process.
#
#   package_test.sh BUILT_EXE DRIVER_EXE SOURCE_DIR BUILD_DIR ARCH PYTHON3
#                   VERSION PE_MACHINE BUILT_CHECK BUILT_DLL CHECK_PE...
#
# The first six as every script on tests/e2e/drive.sh takes them (ARCH, win32 or win64,
# picks the Wine loader). CHECK_PE... is the PE check's command line without the file.
# BUILT_EXE, BUILT_CHECK and
# BUILT_DLL are the build's Pairscope.exe, PairscopeCheck.exe and quelt_CAM.dll, which the
# released files are stripped from: the security table of the released files (check_security.py, for
# PE_MACHINE, i386 or amd64) reads the stack protector's symbols there. Runs in bash, in the
# Wine environment that ctest's fixture "wine" started for the build; its waits are
# multiplied by PAIRSCOPE_TIME_SCALE.
set -uo pipefail

work=$(mktemp -d "${TMPDIR:-/tmp}/pairscope-package.XXXXXX")
# shellcheck source=tests/e2e/drive.sh
. "$3/tests/e2e/drive.sh" && shift 6
BUILT_EXE=$PAIRSCOPE_EXE
ARCH=$BUILD_KIND
VERSION=$1
PE_MACHINE=$2
BUILT_CHECK=$3
BUILT_DLL=$4
shift 4
CHECK_PE=("$@")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

echo "=== making the packages, unsigned and signed"
mkdir "$work/key"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key/key.pem" -out "$work/key/cert.pem" \
  -days 3650 -subj "/CN=Pairscope test signer" >"$work/openssl.log" 2>&1 || {
  cat "$work/openssl.log" >&2
  fail "openssl could not make a throw-away key"
}
for kind in unsigned signed; do
  if [ $kind = signed ]; then
    signing=(PAIRSCOPE_SIGN_KEY="$work/key/key.pem" PAIRSCOPE_SIGN_CERT="$work/key/cert.pem")
    check_flags=(--signed)
  else
    signing=()
    check_flags=()
  fi
  env -u PAIRSCOPE_SIGN_KEY -u PAIRSCOPE_SIGN_CERT -u PAIRSCOPE_SIGN_PKCS12 -u PAIRSCOPE_SIGN_ATTACH \
      "${signing[@]}" cpack --config "$BUILD_DIR/CPackConfig.cmake" -B "$work/packages-$kind" \
      >"$work/cpack-$kind.log" 2>&1 || {
    cat "$work/cpack-$kind.log" >&2
    fail "cpack ($kind) failed"
  }
  "$PYTHON3" "$SOURCE_DIR/tests/package/check_packages.py" "${check_flags[@]}" "$work/packages-$kind" \
    "$VERSION" "$ARCH" "$work/unpacked-$kind/Pairscope" || fail "the $kind packages are not as a user should get them"
  (cd "$work/packages-$kind" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c SHA256SUMS fails ($kind)"
  echo "contents and checksums ($kind): ok"
done
unpacked="$work/unpacked-signed/Pairscope"

for file in Pairscope.exe PairscopeCheck.exe quelt_CAM.dll; do
  osslsigncode verify -CAfile "$work/key/cert.pem" -in "$unpacked/$file" >"$work/verify.log" 2>&1 || {
    cat "$work/verify.log" >&2
    fail "the signature of the unpacked $file does not verify with the test certificate as the CA"
  }
done
echo "signatures of the unpacked Pairscope.exe, PairscopeCheck.exe and quelt_CAM.dll: ok"

"${CHECK_PE[@]}" "$unpacked/Pairscope.exe" || fail "the unpacked Pairscope.exe fails the PE checks"
"$PYTHON3" "$SOURCE_DIR/tests/pe/check_pe.py" --console --machine "$PE_MACHINE" "$unpacked/PairscopeCheck.exe" ||
  fail "the unpacked PairscopeCheck.exe fails the PE checks"
echo "PE checks: ok"
for pair in "Pairscope.exe:$BUILT_EXE" "PairscopeCheck.exe:$BUILT_CHECK" "quelt_CAM.dll:$BUILT_DLL"; do
  "$PYTHON3" "$SOURCE_DIR/tests/pe/check_security.py" --machine "$PE_MACHINE" \
    --symbols-from "${pair#*:}" "$unpacked/${pair%%:*}" || fail "the unpacked ${pair%%:*} fails the security table"
done
echo "security table: ok"

echo "=== running the unpacked Pairscope.exe with the unpacked simulator"
# The unpacked check, from another folder, finds the unpacked simulator beside it usable.
mkdir -p "$work/elsewhere"
(cd "$work/elsewhere" && pairscope_wine "$unpacked/PairscopeCheck.exe" </dev/null >"$work/check.log" 2>&1) ||
  { cat "$work/check.log" >&2; fail "the unpacked PairscopeCheck.exe does not find the unpacked simulator usable"; }
# (a file, not a process substitution: the emulated machine has no /dev/fd)
tr -d '\r' <"$work/check.log" >"$work/check.txt"
grep -q "^Result: Pairscope can use this quelt_CAM.dll\." "$work/check.txt" ||
  { cat "$work/check.log" >&2; fail "the unpacked PairscopeCheck.exe does not end with its result"; }
echo "PairscopeCheck.exe: ok"

# Started from another folder than its own: the library must be found beside the
# program, never in the current folder (which holds none).
mkdir -p "$work/elsewhere"
launch_app "$work/elsewhere" "$unpacked/Pairscope.exe"

driver wait-window $WAIT >/dev/null || fail "the dialog did not open"
[ "$(driver msgboxes)" = "msgboxes 0" ] || fail "a message box is showing at start (no library found?)"
driver click IDC_START1 click IDC_START2 >/dev/null || fail "could not click Start"
wait_panes depth || fail "the panes do not show the simulated cameras' depth views"
echo "both panes: ok"

driver close wait-exit $WAIT >/dev/null || fail "Exit did not end the dialog"
wait_app_exit || fail "the process did not end after Exit"
reports=$(heap_reported "$work/elsewhere/app.log") && fail "Wine reported heap damage: $(echo "$reports" | head -n 3)"
echo "Exit: ok"
echo "package: all passed"
