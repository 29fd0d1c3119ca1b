#!/usr/bin/env bash
# Scan speed with every format of the catalogue on, as a ratio to reading the
# same image with dd in the same run (machines are shared and noisy: the
# ratio is what holds, not the seconds): a 1 GiB image of zeros (a blank or
# wiped card) and a 256 MiB image of random bytes (encrypted or compressed
# data, where every key byte is different). Each is scanned RUNS times by
# bench/scan_image.sh; the median ratio is compared with the goal.
#
#   bench/scan_speed.sh [BUILD_DIR] [RUNS]
set -euo pipefail

build_dir=${1:-build/native}
runs=${2:-5}
goal=0.30
here=$(cd "$(dirname "$0")" && pwd)
[ -x "$build_dir/bench/scan_image" ] || { echo "scan_speed.sh: build $build_dir/bench/scan_image first" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-speed-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Zeros written, not a sparse file: the page cache serves a hole faster
# than any device serves a blank sector, which would measure the cache.
head -c 1073741824 /dev/zero >"$work/zeros.img"
head -c 268435456 /dev/urandom >"$work/random.img"
# The scan's work folder goes in the system temporary folder, one scan at a
# time: give these scans one of their own.
mkdir -p "$work/tmp"

status=0
for name in zeros random; do
  ratios=()
  for _ in $(seq "$runs"); do
    line=$(TMPDIR="$work/tmp" "$here/scan_image.sh" "$build_dir" "$work/$name.img" | tail -1)
    echo "$name: $line"
    ratios+=("$(sed -E 's/.*ratio ([0-9.]+).*/\1/' <<<"$line")")
  done
  median=$(printf '%s\n' "${ratios[@]}" | sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }')
  verdict=$(awk -v m="$median" -v g="$goal" 'BEGIN { print (m >= g) ? "meets" : "BELOW" }')
  echo "$name image: median ratio $median over $runs runs ($verdict the goal of $goal x dd)"
  [ "$verdict" = meets ] || status=1
done
exit $status
