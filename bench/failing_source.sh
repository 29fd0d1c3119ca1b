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
#   scattered-64m      one 512-byte sector in 50 fails (seed 7), always the
#                      same ones: the first 64 MiB of a quick-formatted
#                      512 MiB FAT32 card filled with real files
#   scattered-64m-500  the same with one sector in 500 failing
#   scattered-512m     the whole 512 MiB card, one sector in 50 failing
#   scattered-512m-500 the whole 512 MiB card, one sector in 500 failing
#   healthy-64m        the first 64 MiB of that card without faults
#   healthy-512m       the whole 512 MiB card without faults
#   runs-64m           the first 64 MiB of that card with 20 runs of 8 to 256
#                      adjacent bad sectors (seed 7): 2% of its sectors, in
#                      clusters as real media fail
#   runs-512m          the 512 MiB card with 166 such runs: 2% of its sectors
#   runs-2g            a quick-formatted 2 GiB card of real files with 166
#                      such runs: 0.5% of its sectors
#   vanish-512m        the 512 MiB card pulled out at its middle during the
#                      carving pass and put back 3 s later; scan_image
#                      recovers once it reads again (--wait-for-source,
#                      where the build has it)
# The scattered and runs cases also print what the scan lost
# (bench/card_losses.py): the files holding no bad sector that did not come
# back byte for byte, and the bad sectors, the truth to hold the scan's
# unreadable_bytes against. And what reading them cost: the scan is run
# once more without its recovery, and the reads the source answered then
# are priced next to a careful disk copy's on the same bad sectors
# (bench/careful_copy.py: 64 KiB pieces, a failing one sector by sector),
# at 1 ms a read and 20 ms more a failed one.
# A failed read answers after DELAY_MS milliseconds (default 20; MIN:MAX
# draws each between the two), as a card retrying a bad sector does. Needs
# FUSE (bench/failing_source_setup.sh), and mkfs.fat and mcopy for the
# quick-formatted cards.
#
# The cards are made in a temporary folder, or kept in CARDS when it is set
# (made there once, then reused: two builds measured on the same images).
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
scan_args=()
cards=${CARDS:-$work}
mkdir -p "$cards"

# Each card is made when a case first needs it.
card() {
  case $1 in
    2g) [ -e "$cards/card2g.img" ] || "$here/make_card_image.py" "$fixtures" "$cards/card2g.img" $((2 << 30)) $((16 << 20)) >/dev/null ;;
    64m) [ -e "$cards/card64m.img" ] || "$here/make_card_image.py" "$fixtures" "$cards/card64m.img" $((64 << 20)) $((1 << 20)) >/dev/null ;;
    fat512m)
      if [ ! -e "$cards/fat512m.img" ]; then
        "$here/make_card_image.py" --quick-formatted "$fixtures" "$cards/fat512m.img" $((512 << 20)) >"$cards/fat512m.json"
        head -c $((64 << 20)) "$cards/fat512m.img" >"$cards/fat64m.img"
      fi ;;
    fat2g)
      [ -e "$cards/fat2g.img" ] ||
        "$here/make_card_image.py" --quick-formatted "$fixtures" "$cards/fat2g.img" $((2 << 30)) >"$cards/fat2g.json" ;;
  esac
}

# Whether scan_image waits for a lost source to read again before it
# recovers (builds before that option say it is unknown).
wait_args=()
# (Its usage text is taken whole first: under pipefail a grep that stops at
# the match would take the build's usage exit for a yes.)
usage=$("$scan_image" --wait-for-source 1 2>&1 || true)
case $usage in *"unknown option"*) ;; *) wait_args=(--wait-for-source 60) ;; esac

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
  line=$(TMPDIR="$work/tmp" ${SCAN_WRAPPER:-} "$scan_image" ${scan_args[@]+"${scan_args[@]}"} "$work/mnt/disk.img" "$work/out" 2>"$work/stderr") || status=$?
  t1=$(date +%s.%N)
  fusermount -u "$work/mnt"
  wait "$fuse_pid" || true
  fuse_pid=
  printf '%s: exit %s, %s s wall\n  scan: %s\n  source: %s\n' "$name" "$status" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", b - a }')" \
    "$line" "$(cat "$work/stats.json" 2>/dev/null)"
  sed 's/^/  /' "$work/stderr"
}

# A case with bad sectors: first the scan alone, whose reads are priced
# against a careful copy's, then the scan and its recovery, and what it
# lost among the card's files (CARD_JSON describes them).
run_bad() {
  local name=$1 image=$2 card_json=$3
  shift 3
  scan_args=(--no-recover)
  run_case "$name (scan only)" "$image" "$@" --bad-sectors-out "$work/bad.txt" --fail-delay-ms "$delay"
  scan_args=()
  printf '  cost: %s\n' "$("$here/careful_copy.py" "$work/bad.txt" "$(stat -c %s "$image")" "$work/stats.json")"
  run_case "$name" "$image" "$@" --fail-delay-ms "$delay"
  printf '  lost: %s\n' "$("$here/card_losses.py" "$card_json" "$work/bad.txt" "$(stat -c %s "$image")" "$work/out")"
}

# A scattered case: IMAGE served with one sector in every EVERY failing.
run_scattered() {
  run_bad "$1" "$2" "$cards/fat512m.json" --bad-sector-rate "$(awk -v e="$3" 'BEGIN { print 1 / e }')" --seed 7
}

# A clustered case: IMAGE (described by CARD_JSON) served with RUNS runs of
# 8 to 256 adjacent bad sectors.
run_runs() {
  run_bad "$1" "$2" "$3" --bad-runs "$4" --seed 7
}

for c in "${cases[@]}"; do
  case $c in
    healthy) card 2g; run_case "$c" "$cards/card2g.img" ;;
    dies-at-2s) card 2g; run_case "$c" "$cards/card2g.img" --fail-after-seconds 2 --fail-delay-ms "$delay" ;;
    dies-at-read) card 2g; run_case "$c" "$cards/card2g.img" --fail-from-read 12000 --fail-delay-ms "$delay" ;;
    dead) card 2g; run_case "$c" "$cards/card2g.img" --fail-from-read 1 --fail-delay-ms "$delay" ;;
    zone-8MiB) card 64m; run_case "$c" "$cards/card64m.img" --fail-range 24M:32M --fail-delay-ms "$delay" ;;
    shrinks) card 2g; run_case "$c" "$cards/card2g.img" --shrink-after-seconds 2 --shrink-to 1G ;;
    random-5pct) card 64m; run_case "$c" "$cards/card64m.img" --fail-rate 0.05 --seed 7 --fail-delay-ms "$delay" ;;
    healthy-64m) card fat512m; run_case "$c" "$cards/fat64m.img" ;;
    scattered-64m) card fat512m; run_scattered "$c" "$cards/fat64m.img" 50 ;;
    scattered-64m-500) card fat512m; run_scattered "$c" "$cards/fat64m.img" 500 ;;
    scattered-512m) card fat512m; run_scattered "$c" "$cards/fat512m.img" 50 ;;
    scattered-512m-500) card fat512m; run_scattered "$c" "$cards/fat512m.img" 500 ;;
    healthy-512m) card fat512m; run_case "$c" "$cards/fat512m.img" ;;
    runs-64m) card fat512m; run_runs "$c" "$cards/fat64m.img" "$cards/fat512m.json" 20 ;;
    runs-512m) card fat512m; run_runs "$c" "$cards/fat512m.img" "$cards/fat512m.json" 166 ;;
    runs-2g) card fat2g; run_runs "$c" "$cards/fat2g.img" "$cards/fat2g.json" 166 ;;
    vanish-512m)
      card fat512m
      scan_args=(${wait_args[@]+"${wait_args[@]}"})
      run_case "$c" "$cards/fat512m.img" --vanish-in 256M:257M --back-after-seconds 3 --fail-delay-ms "$delay"
      scan_args=()
      printf '  recovered files: %s\n' "$(find "$work/out" -type f ! -name error.txt | wc -l)" ;;
    *) echo "failing_source.sh: unknown case $c" >&2; exit 2 ;;
  esac
done
