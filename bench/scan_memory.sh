#!/usr/bin/env bash
# Peak memory of a whole scan and recovery with every format on: a sparse
# 4 GiB image holding 1,000 small pictures (the JPEG and PNG fixtures, each
# at a 4 KiB-aligned place), scanned and recovered by scan_image. Prints the
# driver's JSON line (peak_rss_kb is its peak resident memory), then checks
# that every picture came back with its exact bytes.
#
#   bench/scan_memory.sh [BUILD_DIR]
set -euo pipefail

build_dir=${1:-build/native}
driver="$build_dir/bench/scan_image"
[ -x "$driver" ] || { echo "scan_memory.sh: build $driver first (cmake --build --preset native)" >&2; exit 1; }
fixtures="$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/formats"

work=$(mktemp -d "${TMPDIR:-/tmp}/scan-memory-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 - "$fixtures" "$work/card.img" <<'PY'
import gzip, sys
names = ['cjpeg_baseline.jpg.gz', 'im_palette.png.gz', 'cjpeg_progressive.jpg.gz', 'im_comment.jpg.gz']
files = [gzip.open(sys.argv[1] + '/' + n).read() for n in names]
size = 4 << 30
with open(sys.argv[2], 'wb') as f:
    f.truncate(size)
    for i in range(1000):
        f.seek(i * (size // 1000) // 4096 * 4096)
        f.write(files[i % len(files)])
PY
# A temporary folder of its own for the scan's fixed-name work folder.
mkdir -p "$work/dest" "$work/tmp"
TMPDIR="$work/tmp" "$driver" "$work/card.img" "$work/dest"
echo
found=$(find "$work/dest" -type f | wc -l)
want=$(for n in cjpeg_baseline.jpg im_palette.png cjpeg_progressive.jpg im_comment.jpg; do gunzip -c "$fixtures/$n.gz" | md5sum; done | awk '{print $1}' | sort)
got=$(find "$work/dest" -type f -exec md5sum {} + | awk '{print $1}' | sort -u)
echo "recovered $found of 1000 files; distinct contents match the originals: $([ "$got" = "$want" ] && echo yes || echo no)"
