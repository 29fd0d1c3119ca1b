#!/usr/bin/env python3
"""Places real files in small disk images, scans each image with scan_image
and compares what comes back with the file that was put in.

  sweep_files.py [--scan-image PATH] [--jobs N] [--layouts a,b,..] LIST OUT.jsonl
  sweep_files.py --report OUT.jsonl

LIST holds one file a line, optionally "PATH<TAB>LABEL" (the label names the
writer, e.g. "ffmpeg mp4/h264"). For every file and every layout one image
is made, scanned and recovered in a temporary folder of its own, and one
JSON line is written to OUT.jsonl:

  {"path","label","layout","size","result","got_ext","got_size","extra_zero",
   "neighbour"}

Layouts:
  sector   at byte 1536 (a sector, not a 4 KiB boundary), another file of a
           different kind at the next sector after it, then zeros
  4k       at byte 4096, zeros after it
  cut60    its first 60% at byte 4096, another file at the next 4 KiB
           boundary, then zeros
  damaged  one byte near its middle flipped (at 47% plus 3 bytes, so that
           files made of equal records are not always hit on a record
           head), at byte 1536, zeros after it

Results, for the bytes that were placed (the cut or damaged bytes for those
layouts): "whole" byte-exact; "longer" the placed bytes and more (extra_zero
says whether all that more is zeros); "short" a proper prefix of them; "differ"
a file starting with the same first bytes that differs later; "lost" no
recovered file starts with them. "neighbour" (sector and cut60 layouts)
says whether the file placed after it came back byte-exact as a file of its
own. A results summary is printed at the end.

--report reads such a file and prints, for the files that came back in some
form in the sector or 4k layout (the kinds the tool recognises), the count of
each result per layout, then one line per file with a result that loses or
adds bytes (lost, short, differ; longer with other bytes than zeros; a cut
file lost or short), then the files never recognised.

The neighbour files are made with ImageMagick (a JPEG, and a PNG for when the
file under test is a JPEG). This is a sweep tool for finding what the carver
loses; it is not run by the tests.
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCAN = os.path.join(HERE, "..", "build", "native", "bench", "scan_image")
LAYOUTS = ["sector", "4k", "cut60", "damaged"]


def make_neighbours(folder):
    """A small JPEG and a small PNG made by ImageMagick, used after files."""
    out = {}
    for ext in ("jpg", "png"):
        path = os.path.join(folder, "neighbour." + ext)
        subprocess.run(["convert", "-size", "97x61", "plasma:fractal", "-seed", "7", path],
                       check=True, capture_output=True)
        out[ext] = open(path, "rb").read()
    return out


def pad_to(buf, boundary):
    buf.extend(bytes((-len(buf)) % boundary))


def build_image(data, layout, neighbour):
    """Returns (image bytes, placed bytes)."""
    img = bytearray()
    if layout == "sector":
        img.extend(bytes(1536))
        placed = data
        img.extend(placed)
        pad_to(img, 512)
        img.extend(neighbour)
    elif layout == "4k":
        img.extend(bytes(4096))
        placed = data
        img.extend(placed)
    elif layout == "cut60":
        img.extend(bytes(4096))
        placed = data[: max(1, len(data) * 6 // 10)]
        img.extend(placed)
        pad_to(img, 4096)
        img.extend(neighbour)
    elif layout == "damaged":
        img.extend(bytes(1536))
        d = bytearray(data)
        d[min(len(d) - 1, len(d) * 47 // 100 + 3)] ^= 0x5A
        placed = bytes(d)
        img.extend(placed)
    else:
        raise ValueError(layout)
    pad_to(img, 4096)
    img.extend(bytes(65536))
    return bytes(img), placed


def classify(placed, recovered_files):
    """Best match among the recovered files for the placed bytes."""
    k = min(len(placed), 512)
    head = placed[:k]
    best = None
    rank = {"whole": 0, "longer": 1, "short": 2, "differ": 3}
    for path in recovered_files:
        with open(path, "rb") as f:
            got = f.read()
        if got[:k] != head:
            continue
        if got == placed:
            res = "whole"
        elif got.startswith(placed):
            res = "longer"
        elif placed.startswith(got):
            res = "short"
        else:
            res = "differ"
        extra = got[len(placed):] if res == "longer" else b""
        cand = {"result": res, "got_ext": os.path.splitext(path)[1].lstrip("."),
                "got_size": len(got), "extra_zero": (extra.count(0) == len(extra)) if res == "longer" else None}
        if best is None or rank[res] < rank[best["result"]]:
            best = cand
    return best or {"result": "lost", "got_ext": None, "got_size": None, "extra_zero": None}


def run_one(scan_image, path, label, layout, neighbours):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        return {"path": path, "label": label, "layout": layout, "error": str(e)}
    neighbour = neighbours["png"] if data[:3] == b"\xff\xd8\xff" else neighbours["jpg"]
    image, placed = build_image(data, layout, neighbour)
    work = tempfile.mkdtemp(prefix="sweep.")
    try:
        img_path = os.path.join(work, "disk.img")
        with open(img_path, "wb") as f:
            f.write(image)
        dest = os.path.join(work, "dest")
        tmp = os.path.join(work, "tmp")
        os.mkdir(dest)
        os.mkdir(tmp)
        env = dict(os.environ, TMPDIR=tmp, TEMP=tmp)
        p = subprocess.run([scan_image, img_path, dest], env=env, capture_output=True, timeout=600)
        files = []
        for root, _, names in os.walk(dest):
            files.extend(os.path.join(root, n) for n in names)
        res = classify(placed, files)
        if layout in ("sector", "cut60"):
            res["neighbour"] = any(os.path.getsize(f) == len(neighbour) and open(f, "rb").read() == neighbour
                                   for f in files)
        res.update({"path": path, "label": label, "layout": layout, "size": len(placed), "rc": p.returncode})
        return res
    except subprocess.TimeoutExpired:
        return {"path": path, "label": label, "layout": layout, "size": len(placed), "result": "timeout"}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def report(path):
    rows = [json.loads(line) for line in open(path)]
    by = {}
    for r in rows:
        by.setdefault((r["path"], r["label"]), {})[r["layout"]] = r
    found = {k: v for k, v in by.items()
             if any(v.get(l, {}).get("result") not in (None, "lost", "timeout") for l in ("sector", "4k"))}
    print("files", len(by), "recognised", len(found), "never recognised", len(by) - len(found))
    for lay in LAYOUTS:
        counts = {}
        for v in found.values():
            if lay in v:
                res = v[lay].get("result", "error")
                counts[res] = counts.get(res, 0) + 1
        print(lay, json.dumps(counts, sort_keys=True))
    for lay in ("sector", "cut60"):
        lost = sum(1 for v in found.values() if v.get(lay, {}).get("neighbour") is False)
        print(lay, "neighbour lost after", lost)
    print("\n== losses and foreign bytes")
    for (path, label), v in sorted(found.items()):
        bad = []
        for lay in LAYOUTS:
            r = v.get(lay)
            if r is None:
                continue
            res = r.get("result", "error")
            cut = lay == "cut60"
            if res in ("lost", "short", "differ", "timeout", "error") or (res == "longer" and not r["extra_zero"] and not cut):
                bad.append("%s:%s(%s/%s %s)" % (lay, res, r.get("got_size"), r.get("size"), r.get("got_ext")))
            if r.get("neighbour") is False:
                bad.append("%s:neighbour-lost" % lay)
        if bad:
            print(label, path, " ".join(bad))
    print("\n== never recognised")
    for (path, label) in sorted(set(by) - set(found), key=lambda k: k[1]):
        print(label, path)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--report":
        return report(sys.argv[2])
    ap = argparse.ArgumentParser()
    ap.add_argument("--scan-image", default=DEFAULT_SCAN)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--layouts", default=",".join(LAYOUTS))
    ap.add_argument("list")
    ap.add_argument("out")
    a = ap.parse_args()
    entries = []
    with open(a.list) as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            path, _, label = line.partition("\t")
            entries.append((path, label or os.path.splitext(path)[1].lstrip(".")))
    layouts = a.layouts.split(",")
    nb_dir = tempfile.mkdtemp(prefix="sweep-nb.")
    neighbours = make_neighbours(nb_dir)
    shutil.rmtree(nb_dir, ignore_errors=True)
    counts = {}
    with open(a.out, "w") as out, concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        futs = [pool.submit(run_one, a.scan_image, p, l, lay, neighbours) for p, l in entries for lay in layouts]
        for fut in concurrent.futures.as_completed(futs):
            r = fut.result()
            out.write(json.dumps(r) + "\n")
            out.flush()
            key = (r["layout"], r.get("result", "error"))
            counts[key] = counts.get(key, 0) + 1
    for lay in layouts:
        row = {res: n for (l, res), n in counts.items() if l == lay}
        print(lay, json.dumps(row, sort_keys=True))


if __name__ == "__main__":
    sys.exit(main())
