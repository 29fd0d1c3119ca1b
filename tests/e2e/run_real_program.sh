#!/usr/bin/env bash
# Runs the end-to-end test of the real program (tests/e2e/win32/
# real_program_test.cpp) in a fresh Wine prefix made ready as scripts/run
# makes it, with the memory card image linked as the prefix's
# physicaldrive1, on the display it is given (scripts/test runs it inside
# Xvfb). Afterwards the card image must be byte for byte what it was: the
# program never writes to the disk it scans.
#
#   run_real_program.sh DRIVER.exe PROGRAM.exe CARD.img ORIGINALS_DIR
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
driver=$1 program=$2 image=$3 originals=$4
[ -f "$driver" ] && [ -f "$program" ] && [ -f "$image" ] && [ -d "$originals" ] || {
  echo "run_real_program.sh: missing $driver, $program, $image or $originals" >&2
  exit 1
}

work="$(mktemp -d "${TMPDIR:-/tmp}/torva-e2e.XXXXXX")"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/wine-prefix" || exit 1
cp "$image" "$work/card.img"
ln -s "$work/card.img" "$WINEPREFIX/dosdevices/physicaldrive1"
"$wineserver" -p

# Wine sees the Unix root as Z:.
winpath() { local p; p="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; echo "Z:${p//\//\\}"; }
export TORVA_E2E_PROGRAM="$(winpath "$program")"
export TORVA_E2E_ORIGINALS="$(winpath "$originals")"
"$root/scripts/wine-run" "$driver" --gtest_brief=0
rc=$?
if ! cmp -s "$image" "$work/card.img"; then
  echo "run_real_program.sh: the card image was changed" >&2
  rc=1
fi
exit $rc
