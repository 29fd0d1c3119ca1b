#!/usr/bin/env bash
# Scan time of a card full of documents against the mixed card's, per MiB,
# in the same run (machines are shared and noisy: the ratio is what holds).
#
# The document card is a 512 MiB FAT32 card, quick-formatted after it was
# filled with real documents that the tools people use made on this machine
# (bench/make_documents.sh: LibreOffice, Ghostscript, pandoc, ImageMagick,
# zip, tar, gzip, sqlite, mail). The mixed card is the same card filled with
# the test fixtures' pictures, music, video, office files and archives
# (bench/make_card_image.py --quick-formatted). Each is scanned RUNS times
# (scan only, nothing recovered), taking turns; the medians are compared.
#
#   bench/doc_card.sh [BUILD_DIR] [OTHER_BUILD_DIR]
#
# With OTHER_BUILD_DIR its scan_image is measured too, in the same turns
# (for example the build of another commit). RUNS (default 5) sets the
# runs; WORK names a folder that keeps the documents and both cards for the
# next run (they take minutes to make), else a temporary one is used.
set -euo pipefail

build_dir=${1:-build/native}
other_dir=${2:-}
runs=${RUNS:-5}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures"
size=$((512 << 20))
drivers=("$build_dir/bench/scan_image")
[ -n "$other_dir" ] && drivers+=("$other_dir/bench/scan_image")
for d in "${drivers[@]}"; do
  [ -x "$d" ] || { echo "doc_card.sh: build $d first (cmake --build --preset native)" >&2; exit 1; }
done

if [ -n "${WORK:-}" ]; then
  work=$WORK
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/doc-card-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
if [ ! -e "$work/docs.done" ]; then
  rm -rf "$work/docs"
  TMPDIR="$work" "$here/make_documents.sh" "$work/docs" >/dev/null
  touch "$work/docs.done"
fi
[ -e "$work/doc.img" ] || "$here/make_card_image.py" --quick-formatted-from "$work/docs" "$work/doc.img" $size >"$work/doc.json"
[ -e "$work/mixed.img" ] || "$here/make_card_image.py" --quick-formatted "$fixtures" "$work/mixed.img" $size >"$work/mixed.json"
echo "document card: $(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["files"]))' "$work/doc.json") files of $(find "$work/docs" -type f | wc -l) documents"

# Every scan gets a temporary folder of its own (the work folder has a
# fixed name in it, one scan at a time).
scan() {
  local driver=$1 image=$2 tmp
  tmp=$(mktemp -d "$work/scan.XXXXXX")
  mkdir -p "$tmp/tmp" "$tmp/dest"
  TMPDIR="$tmp/tmp" "$driver" --no-recover "$image" "$tmp/dest" | sed -E 's/.*"scan_seconds":([0-9.]+).*/\1/'
  rm -rf "$tmp"
}
median() { sort -g | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

for image in mixed doc; do cat "$work/$image.img" >/dev/null; done  # warm the cache
declare -A times
for _ in $(seq "$runs"); do
  for i in "${!drivers[@]}"; do
    for image in mixed doc; do
      times[$i.$image]+="$(scan "${drivers[$i]}" "$work/$image.img") "
    done
  done
done
for i in "${!drivers[@]}"; do
  mixed=$(tr ' ' '\n' <<<"${times[$i.mixed]}" | grep . | median)
  doc=$(tr ' ' '\n' <<<"${times[$i.doc]}" | grep . | median)
  awk -v d="${drivers[$i]}" -v m="$mixed" -v c="$doc" -v mib=$((size >> 20)) -v r="$runs" 'BEGIN {
    printf "%s: mixed card %.2f ms/MiB, document card %.2f ms/MiB (medians of %d), ratio %.2f\n",
           d, m * 1000 / mib, c * 1000 / mib, r, c / m }'
done
