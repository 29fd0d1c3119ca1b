#!/usr/bin/env bash
# Scan time of an image holding only beginnings of pictures, as a card whose
# pictures were all overwritten but their first sector: every 512-byte
# sector is the first 512 bytes of one camera JPEG (its EXIF block runs past
# the sector, so the header check accepts it). Each header starts a file that no
# later block continues, so a step that rewinds over the headers already
# skipped, or walks the search space once per file, makes the scan
# quadratic here while a card of whole pictures stays fast.
#
# The images are 16, 32 and 64 MiB; each is scanned and recovered once by
# bench/scan_image. The seconds depend on the machine, the ratios of one run
# do not: a linear scan takes about 2x and 4x the 16 MiB time (the goal is at
# most 3x and 6x), a quadratic one 4x and 16x.
#
#   bench/scan_heads.sh [BUILD_DIR]
set -euo pipefail

build_dir=${1:-build/native}
here=$(cd "$(dirname "$0")" && pwd)
driver="$build_dir/bench/scan_image"
[ -x "$driver" ] || { echo "scan_heads.sh: build $driver first (cmake --build --preset native)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-heads-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp"
zcat "$here/../tests/fixtures/formats/exiftool_exif_thumb.jpg.gz" | head -c 512 >"$work/head.bin"

now() { date +%s.%N; }
declare -A seconds
for mib in 16 32 64; do
  image="$work/heads$mib.img"
  python3 - "$work/head.bin" "$image" "$mib" <<'EOF'
import sys
head = open(sys.argv[1], "rb").read()
assert len(head) == 512
with open(sys.argv[2], "wb") as f:
    f.write(head * (int(sys.argv[3]) << 11))
EOF
  rm -rf "$work/out" && mkdir -p "$work/out"
  t0=$(now)
  line=$(TMPDIR="$work/tmp" "$driver" "$image" "$work/out" | tail -1) || true
  t1=$(now)
  seconds[$mib]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.2f", b - a }')
  echo "heads ${mib} MiB: ${seconds[$mib]} s  $line"
  rm -f "$image"
done

status=0
for mib in 32 64; do
  goal=$((mib / 16 * 3 / 2))
  ratio=$(awk -v a="${seconds[16]}" -v b="${seconds[$mib]}" 'BEGIN { printf "%.2f", (a > 0) ? b / a : 0 }')
  verdict=$(awk -v r="$ratio" -v g="$goal" 'BEGIN { print (r <= g) ? "meets" : "ABOVE" }')
  echo "heads ${mib} MiB / 16 MiB: ${ratio}x ($verdict the goal of at most ${goal}x)"
  [ "$verdict" = meets ] || status=1
done
exit $status
