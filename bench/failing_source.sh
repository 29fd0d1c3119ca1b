#!/usr/bin/env bash
# Scans of failing sources, measured: each case serves a card image through
# bench/failing_source.py (FUSE) with reads that fail as a dying card's do,
# scans and recovers it with bench/scan_image, and prints the scan's JSON
# line, the wall time and the reads the source answered. Cases:
#   healthy       the 2 GiB card read without faults (the baseline)
#   dies-at-2s    every read fails from 2 s after the first one
#   dies-at-read  every read fails from the 12000th source read on: in the
#                 middle of the carving pass, however loaded the machine is
#   dead          every read fails from the first one
#   zone-8MiB     an 8 MiB unreadable zone inside a 64 MiB card
#   shrinks       the 2 GiB card shrinks to half 2 s after the first read
#   random-5pct   5% of all reads fail (seed 7), 64 MiB card
# A failed read answers after DELAY_MS milliseconds (default 20), as a card
# retrying a bad sector does. Needs FUSE (bench/failing_source_setup.sh).
#
#   bench/failing_source.sh [BUILD_DIR] [CASE...]
set -euo pipefail

build_dir=${1:-build/native}
shift || true
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(healthy dies-at-2s dies-at-read dead zone-8MiB shrinks random-5pct)
delay=${DELAY_MS:-20}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures"
scan_image="$build_dir/bench/scan_image"
[ -x "$scan_image" ] || { echo "failing_source.sh: build $scan_image first" >&2; exit 1; }
"$here/failing_source_setup.sh" >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/failing-source.XXXXXX")
fuse_pid=
cleanup() {
  if [ -n "$fuse_pid" ]; then fusermount -u "$work/mnt" 2>/dev/null || true; wait "$fuse_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/mnt" "$work/tmp"

"$here/make_card_image.py" "$fixtures" "$work/card2g.img" $((2 << 30)) $((16 << 20)) >/dev/null
"$here/make_card_image.py" "$fixtures" "$work/card64m.img" $((64 << 20)) $((1 << 20)) >/dev/null

# Serves IMAGE with the given faults, runs scan_image on it, then unmounts.
run_case() {
  local name=$1 image=$2
  shift 2
  /usr/bin/python3 "$here/failing_source.py" "$image" "$work/mnt" --stats "$work/stats.json" "$@" &
  fuse_pid=$!
  # Wait for the mount: the file appears once FUSE serves it.
  local tries=0
  until [ -e "$work/mnt/disk.img" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 200 ] || ! kill -0 "$fuse_pid" 2>/dev/null; then echo "$name: FUSE did not mount" >&2; return 1; fi
    sleep 0.05
  done
  rm -rf "$work/out" && mkdir -p "$work/out"
  local t0 t1 status=0 line
  t0=$(date +%s.%N)
  line=$(TMPDIR="$work/tmp" ${SCAN_WRAPPER:-} "$scan_image" "$work/mnt/disk.img" "$work/out" 2>"$work/stderr") || status=$?
  t1=$(date +%s.%N)
  fusermount -u "$work/mnt"
  wait "$fuse_pid" || true
  fuse_pid=
  printf '%s: exit %s, %s s wall\n  scan: %s\n  source: %s\n' "$name" "$status" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')" \
    "$line" "$(cat "$work/stats.json" 2>/dev/null)"
  sed 's/^/  /' "$work/stderr"
}

for c in "${cases[@]}"; do
  case $c in
    healthy) run_case "$c" "$work/card2g.img" ;;
    dies-at-2s) run_case "$c" "$work/card2g.img" --fail-after-seconds 2 --fail-delay-ms "$delay" ;;
    dies-at-read) run_case "$c" "$work/card2g.img" --fail-from-read 12000 --fail-delay-ms "$delay" ;;
    dead) run_case "$c" "$work/card2g.img" --fail-from-read 1 --fail-delay-ms "$delay" ;;
    zone-8MiB) run_case "$c" "$work/card64m.img" --fail-range 24M:32M --fail-delay-ms "$delay" ;;
    shrinks) run_case "$c" "$work/card2g.img" --shrink-after-seconds 2 --shrink-to 1G ;;
    random-5pct) run_case "$c" "$work/card64m.img" --fail-rate 0.05 --seed 7 --fail-delay-ms "$delay" ;;
    *) echo "failing_source.sh: unknown case $c" >&2; exit 2 ;;
  esac
done
