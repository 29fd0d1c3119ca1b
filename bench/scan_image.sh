#!/usr/bin/env bash
# The whole road, headless: scan an image with the real scan context and
# worker, recover every found file, and compare the scan's throughput with
# reading the same image with dd in the same run (machines are shared and
# noisy: compare the ratio, not the seconds).
#
#   bench/scan_image.sh [BUILD_DIR] [IMAGE]
#
# Without IMAGE it makes a 1 GiB image of non-repeating filler holding a
# file of the benchmark's own kind every 256 KiB (scan_throughput make), and
# scans it with every format the program registers plus that kind, given as
# a user signature file (found through HOME).
set -euo pipefail

build_dir=${1:-build/native}
image=${2:-}
driver="$build_dir/bench/scan_image"
maker="$build_dir/bench/scan_throughput"
[ -x "$driver" ] || { echo "scan_image.sh: build $driver first (cmake --build --preset native)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-image-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ -z "$image" ]; then
  image="$work/bench.img"
  "$maker" make "$image" 1024 256
fi

now() { date +%s.%N; }
dd if="$image" of=/dev/null bs=512k status=none  # warm the cache
t0=$(now)
dd if="$image" of=/dev/null bs=512k status=none
t1=$(now)
dd_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

# The scan's work folder has a fixed name in the temporary folder, one scan
# at a time: this scan gets a temporary folder of its own.
mkdir -p "$work/dest" "$work/home" "$work/tmp"
printf 'tvb 0 "TORVA-BENCH-FILE"\n' > "$work/home/.gleaner.sig"
json=$(HOME="$work/home" USERPROFILE= HOMEPATH= TMPDIR="$work/tmp" "$driver" "$image" "$work/dest")
echo "$json"
bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' <<<"$json")
scan_s=$(sed -E 's/.*"scan_seconds":([0-9.]+).*/\1/' <<<"$json")
awk -v bytes="$bytes" -v dd="$dd_s" -v scan="$scan_s" 'BEGIN {
  d = bytes / 1048576 / dd; s = bytes / 1048576 / scan;
  printf "bytes %d  dd %.1f MiB/s  scan %.1f MiB/s  ratio %.3f\n", bytes, d, s, s / d }'
