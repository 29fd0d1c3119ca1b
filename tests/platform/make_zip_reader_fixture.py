#!/usr/bin/env python3
# Writes zip_reader_fixture.inc: a two-member archive made by Python's
# zipfile (one stored member, one deflated), as C byte initialisers.
import io, os, zipfile
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w') as z:
    info = zipfile.ZipInfo('a.txt', date_time=(2026, 12, 14, 10, 0, 0))
    z.writestr(info, b'hello\n', compress_type=zipfile.ZIP_STORED)
    info = zipfile.ZipInfo('b.txt', date_time=(2026, 12, 14, 10, 0, 0))
    z.writestr(info, b'b' * 64 + b'\n', compress_type=zipfile.ZIP_DEFLATED)
d = buf.getvalue()
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'zip_reader_fixture.inc')
with open(out, 'w') as f:
    f.write(',\n'.join(', '.join('0x%02x' % b for b in d[i:i + 16]) for i in range(0, len(d), 16)) + '\n')
