#!/usr/bin/env bash
# Scan throughput against reading the same image with dd, in the same run.
#
#   bench/scan_throughput.sh [BUILD_DIR] [SIZE_MIB]
#
# Builds two images of SIZE_MIB MiB (default 1024) in a temporary folder:
# "empty" (sparse zeros, no files) and "many" (non-repeating filler with a
# file of the benchmark's signature every 256 KiB). For each it reads the
# image once with dd to warm the page cache, then times dd and the engine's
# scan on the same cached image, and prints the scan throughput as a ratio
# of dd's. Machines are shared and noisy: compare ratios, not seconds.
# On an image without files the discovery pass meets no header and reads the
# whole image before the carving pass reads it again, so about 0.5 is the
# ceiling there; with many files every carved block is also written to a
# temporary file once.
set -euo pipefail

build_dir=${1:-build/native}
size_mib=${2:-1024}
driver="$build_dir/bench/scan_throughput"
[ -x "$driver" ] || { echo "scan_throughput: build $driver first (cmake --build --preset native)" >&2; exit 1; }
(( size_mib >= 1024 )) || echo "note: SIZE_MIB below 1024 gives a shorter, noisier run" >&2

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }

run_case() {
  local name=$1 every_kib=$2
  local image="$work/$name.img"
  "$driver" make "$image" "$size_mib" "$every_kib"
  dd if="$image" of=/dev/null bs=512k status=none  # warm the cache
  local t0 t1 dd_s
  t0=$(now)
  dd if="$image" of=/dev/null bs=512k status=none
  t1=$(now)
  dd_s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')
  local json
  json=$("$driver" scan "$image" "$work/scan-$name")
  local scan_s bytes files
  scan_s=$(sed -E 's/.*"seconds":([0-9.]+).*/\1/' <<<"$json")
  bytes=$(sed -E 's/.*"bytes":([0-9]+).*/\1/' <<<"$json")
  files=$(sed -E 's/.*"files":([0-9]+).*/\1/' <<<"$json")
  awk -v name="$name" -v mib="$size_mib" -v files="$files" -v bytes="$bytes" -v dd="$dd_s" -v scan="$scan_s" \
    'BEGIN { d = bytes / 1048576 / dd; s = bytes / 1048576 / scan;
             printf "%-6s %6d MiB  files %6d  dd %8.1f MiB/s  scan %8.1f MiB/s  ratio %.3f\n", name, mib, files, d, s, s / d }'
  echo "  $json"
  rm -f "$image"
  rm -rf "$work/scan-$name"
}

run_case empty 0
run_case many 256
