#!/usr/bin/env bash
# What a stretch of repeated heads costs: an image holding, from 32 KiB on,
# the first sector of a real file whose header declares far more (a
# QuickTime movie, a cabinet, a tar, a TIFF, a PDF, a stored zip; the
# volume descriptor of an ISO image at every 2 KiB), repeated end to end
# over SIZE KiB, is scanned without recovery by each build given. Per kind,
# size and build it prints the scan's time, the bytes listed, and the bytes
# the scan wrote (the work folder's copies: the scan writes nothing else
# but its list), read from the kernel's count of the bytes the process
# wrote. A scan linear in the stretch takes about 4x the 256 KiB figures
# at 1 MiB and 16x at 4 MiB.
#
#   bench/heads_cost.sh BUILD_DIR [BUILD_DIR...]
#
# SIZES (default "256 1024 4096", in KiB) and KINDS (default all: mov_mdat
# mov_moov iso cab tar tif pdf zip) choose what runs.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ $# -ge 1 ] || { echo "usage: bench/heads_cost.sh BUILD_DIR [BUILD_DIR...]" >&2; exit 2; }
stale="$here/../tests/fixtures/formats/stale"
work=$(mktemp -d "${TMPDIR:-/tmp}/heads-cost.XXXXXX")
trap 'rm -rf "$work"' EXIT

unit() {  # unit KIND OUT: the repeated bytes of KIND
  case $1 in
    mov_mdat) zcat "$stale/ffmpeg_mdat_head.mov.gz" | head -c 512 >"$2" ;;
    mov_moov) zcat "$stale/ffmpeg_faststart_head.mov.gz" | head -c 512 >"$2" ;;
    iso) zcat "$stale/xorriso_head.iso.gz" | tail -c +32769 | head -c 2048 >"$2" ;;
    cab) zcat "$stale/gcab_head.cab.gz" | head -c 512 >"$2" ;;
    tar) zcat "$stale/gnutar_head.tar.gz" | head -c 512 >"$2" ;;
    tif) zcat "$stale/im_head.tif.gz" | head -c 512 >"$2" ;;
    pdf) zcat "$stale/gs_head.pdf.gz" | head -c 512 >"$2" ;;
    zip) zcat "$stale/zip_head.zip.gz" | head -c 512 >"$2" ;;
    *) echo "heads_cost.sh: unknown kind $1" >&2; exit 2 ;;
  esac
}

for kind in ${KINDS:-mov_mdat mov_moov iso cab tar tif pdf zip}; do
  unit "$kind" "$work/unit.bin"
  for kib in ${SIZES:-256 1024 4096}; do
    python3 - "$work/unit.bin" "$work/heads.img" "$kib" <<'PY'
import sys
unit = open(sys.argv[1], "rb").read()
area = int(sys.argv[3]) * 1024
with open(sys.argv[2], "wb") as f:
    f.write(bytes(32 * 1024))
    f.write((unit * (area // len(unit) + 1))[:area])
    f.write(bytes(64 * 1024))
PY
    i=0
    for build in "$@"; do
      i=$((i + 1))
      rm -rf "$work/tmp" "$work/dest" && mkdir -p "$work/tmp" "$work/dest"
      # The shell's own count includes the scan it waited for.
      out=$(TMPDIR="$work/tmp" sh -c '"$1" --no-recover --list "$2" "$3" "$4" >"$5"; grep "^wchar" /proc/$$/io' sh \
        "$build/bench/scan_image" "$work/list.json" "$work/heads.img" "$work/dest" "$work/scan.json")
      written=$(echo "$out" | awk '{ print $2 }')
      secs=$(sed -n 's/.*"scan_seconds":\([0-9.]*\).*/\1/p' "$work/scan.json")
      listed=$(python3 -c "import json,sys; print(sum(json.loads(l)['size'] for l in open(sys.argv[1]) if l.strip()))" "$work/list.json")
      entries=$(grep -c . "$work/list.json" || true)
      echo "{\"kind\":\"$kind\",\"kib\":$kib,\"build\":\"$build\",\"scan_seconds\":$secs,\"entries\":$entries,\"listed_bytes\":$listed,\"written_bytes\":$written}"
    done
  done
done
