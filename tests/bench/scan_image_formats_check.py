#!/usr/bin/env python3
"""Checks `scan_image --formats` (argument 1) against the catalogue it was
built from (argument 2, formats/catalogue.def): one JSON object a line per
catalogue row, with exactly the keys ext, name, group, on and built, as many
rows as the catalogue has, of which the last two are never registered, on
exactly where the catalogue's registered rows are on, every row built, and
every on/built value 0 or 1;
and that a destination folder that does not exist is said to be missing."""
import json
import os
import re
import subprocess
import sys
import tempfile

# The catalogue's rows: descriptor, extension, ..., on, listed are the first
# eight columns of every FORMAT and SIGNED row.
with open(sys.argv[2], encoding="utf-8") as f:
    catalogue = re.findall(r"^(?:FORMAT|SIGNED)\((.*)", f.read(), re.M)
# Texts may hold commas: a column is a quoted text or a run without commas.
columns = [[c.strip() for c in re.findall(r'"(?:[^"\\]|\\.)*"|[^,"]+', row) if c.strip()] for row in catalogue]
want_on = [1 if cols[6] == "ON" and cols[7] == "LISTED" else 0 for cols in columns]

out = subprocess.run([sys.argv[1], "--formats"], check=True, capture_output=True, text=True).stdout
rows = [json.loads(line) for line in out.splitlines()]
errors = []
if len(rows) != len(catalogue):
    errors.append(f"{len(rows)} rows, not the catalogue's {len(catalogue)}")
for i, r in enumerate(rows):
    if sorted(r) != ["built", "ext", "group", "name", "on"]:
        errors.append(f"row {i}: keys {sorted(r)}")
    elif r["on"] not in (0, 1) or r["built"] not in (0, 1) or r["group"] not in ("Video", "Picture", "Music", "Other"):
        errors.append(f"row {i}: {r}")
if [r.get("on", 0) for r in rows] != want_on:
    errors.append(f"{sum(r.get('on', 0) for r in rows)} rows on, not the catalogue's {sum(want_on)} in its rows")
if rows and rows[0].get("ext") != "custom":
    errors.append("the first row is not the user's own signatures")
if [r.get("ext") for r in rows[-2:]] != ["txt", "mft"] or any(r.get("on") for r in rows[-2:]):
    errors.append("the last two rows are not the unregistered txt and mft")
# A destination that is not there is named as such, before any scan.
with tempfile.TemporaryDirectory() as work:
    image = os.path.join(work, "card.img")
    with open(image, "wb") as f:
        f.write(bytes(1 << 20))
    missing = os.path.join(work, "no-such-folder")
    # A temporary folder of its own, as for any scan the tests run.
    temp = os.path.join(work, "tmp")
    os.mkdir(temp)
    run = subprocess.run([sys.argv[1], image, missing], capture_output=True, text=True, env=dict(os.environ, TMPDIR=temp))
    if run.returncode != 2 or "does not exist" not in run.stderr or missing not in run.stderr:
        errors.append(f"missing destination: exit {run.returncode}, said {run.stderr.strip()!r}")
built = sum(r.get("built", 0) for r in rows)
# Every row has its module; the two never registered are built all the same.
if built != len(rows):
    errors.append(f"{len(rows) - built} rows not built: " + ", ".join(r.get("ext", "?") for r in rows if not r.get("built")))
print(f"{len(rows)} rows, {built} built")
for e in errors:
    print(e, file=sys.stderr)
sys.exit(1 if errors else 0)
