#!/usr/bin/env bash
# Runs the Wine test of a destination that reaches the scanned image only
# through a Unix path (tests/scan/win32/wine_destination_test.cpp): a file
# system made in an image (mke2fs) is served by a loop device and mounted,
# the image is linked as the prefix's physicaldrive1, and the destination
# is a folder inside the mount, reached through Z:, through a symbolic link
# and through a drive letter of its own. Afterwards the folder must be
# empty and the image byte for byte what it was. Without root or loop
# devices the test runs without the mount and skips itself.
#
#   run_wine_loop_destination.sh DRIVER.exe
set -uo pipefail
root="$(cd "$(dirname "$0")/../../.." && pwd)"
driver=$1
[ -f "$driver" ] || { echo "run_wine_loop_destination.sh: missing $driver" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/torva-wine-loop.XXXXXX")"
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
wineserver=/usr/lib/wine/wineserver64
[ -x "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
loop="" mounted=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [ -n "$mounted" ] && umount "$work/mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT

"$root/scripts/wine-prefix" || exit 1

# Wine sees the Unix root as Z:.
winpath() { echo "Z:${1//\//\\}"; }
# The image's bytes once every write through the mount has reached it:
# hashed until two hashes in a row agree.
image_hash() {
  local last="" now
  for _ in $(seq 50); do
    sync
    now="$(sha256sum "$work/card.img" | cut -d' ' -f1)"
    [ "$now" = "$last" ] && break
    last=$now
  done
  echo "$now"
}

if [ "$(id -u)" = 0 ] && truncate -s 16M "$work/card.img" &&
  mke2fs -q -F -t ext2 -b 1024 "$work/card.img" >/dev/null 2>&1 &&
  loop="$(losetup -f --show "$work/card.img" 2>/dev/null)" && [ -n "$loop" ] &&
  mkdir -p "$work/mnt" && mount -o noatime "$loop" "$work/mnt" 2>/dev/null; then
  mounted=1
  mkdir -p "$work/mnt/dest" "$work/elsewhere"
  ln -s "$work/mnt/dest" "$work/link"
  ln -s "$work/card.img" "$WINEPREFIX/dosdevices/physicaldrive1"
  ln -s "$work/mnt" "$WINEPREFIX/dosdevices/m:"
  export TORVA_LOOP_DEST="$(winpath "$work/mnt/dest")"
  export TORVA_LOOP_LINK="$(winpath "$work/link")"
  export TORVA_LOOP_DRIVE='M:\dest'
  export TORVA_LOOP_ELSEWHERE="$(winpath "$work/elsewhere")"
  ls -A "$work/mnt/dest" >/dev/null
  before="$(image_hash)"
fi
"$wineserver" -p
"$root/scripts/wine-run" "$driver" --gtest_filter='WineDestination.*' --gtest_brief=0
rc=$?
if [ -n "$mounted" ]; then
  if [ -n "$(ls -A "$work/mnt/dest")" ]; then
    echo "run_wine_loop_destination.sh: something was created in the destination on the image" >&2
    rc=1
  fi
  if [ "$(image_hash)" != "$before" ]; then
    echo "run_wine_loop_destination.sh: the scanned image was changed" >&2
    rc=1
  fi
fi
exit $rc
