#!/usr/bin/env python3
"""Zips the skin: every layout (.xml) and image (.png, .bmp) directly in
SKIN_DIR becomes a deflated member at the top level of OUT_ZIP, in name
order, with a fixed time stamp so that the same skin gives the same bytes.
No folders, no archive comment.

Usage: pack_skin.py SKIN_DIR OUT_ZIP
"""
import os
import sys
import zipfile

KINDS = ('.xml', '.png', '.bmp')


def main():
    skin_dir, out_zip = sys.argv[1:3]
    names = sorted(n for n in os.listdir(skin_dir)
                   if n.lower().endswith(KINDS) and os.path.isfile(os.path.join(skin_dir, n)))
    if not names:
        raise SystemExit('pack_skin: no layouts or images in %s' % skin_dir)
    tmp = out_zip + '.tmp'
    with zipfile.ZipFile(tmp, 'w') as z:
        for name in names:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            with open(os.path.join(skin_dir, name), 'rb') as f:
                z.writestr(info, f.read(), compresslevel=9)
    os.replace(tmp, out_zip)


if __name__ == '__main__':
    main()
