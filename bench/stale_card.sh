#!/usr/bin/env bash
# What claims hide on a reused card, and what they cost: builds the card of
# bench/stale_card.py (a quick-formatted FAT32 card of real files with the
# first clusters of longer deleted files in front of newer ones, and whole
# containers as controls), scans it with each build given, and prints per
# build the counts of stale_card.py count with the scan's time and its
# ratio to reading the card with dd in the same run.
#
#   bench/stale_card.sh [SIZE_MIB] BUILD_DIR [BUILD_DIR...]
#
# NEWER_PER_HEAD (default 300) sets how many newer files lie between two
# heads: 3 makes a card reused over and over.
# e.g. bench/stale_card.sh 512 /path/to/main/build/native build/native
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
size_mib=512
if [[ "${1:-}" =~ ^[0-9]+$ ]]; then size_mib=$1; shift; fi
[ $# -ge 1 ] || { echo "usage: bench/stale_card.sh [SIZE_MIB] BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/stale-card.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$here/stale_card.py" make "$here/../tests/fixtures" "$work/card.img" $((size_mib * 1024 * 1024)) \
  ${NEWER_PER_HEAD:-} >"$work/truth.json"

now() { date +%s.%N; }
dd if="$work/card.img" of=/dev/null bs=512k status=none
t0=$(now)
dd if="$work/card.img" of=/dev/null bs=512k status=none
dd_s=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { print b - a }')

i=0
for build in "$@"; do
  i=$((i + 1))
  mkdir -p "$work/tmp$i" "$work/dest$i"
  json=$(TMPDIR="$work/tmp$i" "$build/bench/scan_image" --no-recover --list "$work/list$i.json" "$work/card.img" "$work/dest$i")
  scan_s=$(echo "$json" | sed -n 's/.*"scan_seconds":\([0-9.]*\).*/\1/p')
  counts=$(python3 "$here/stale_card.py" count "$work/truth.json" "$work/list$i.json")
  ratio=$(awk -v s="$scan_s" -v d="$dd_s" 'BEGIN { printf "%.2f", (d > 0 ? s / d : 0) }')
  echo "{\"build\":\"$build\",\"scan_seconds\":$scan_s,\"scan_over_dd\":$ratio,\"counts\":$counts}"
done
