#!/usr/bin/env python3
"""A quick-formatted memory card holding one real file of every family a
tool writes: the files are copied one after another onto a FAT volume made
by mkfs.fat (512-byte and 4096-byte clusters), the volume is formatted again
(a new FAT and root folder, the data left where it was), then `scan_image`
scans the whole image with the default list of formats and recovers what it
finds. Every file must come back exactly once, byte for byte, with its
family's extension, and nothing else may come out.

    mixed_card_check.py SCAN_IMAGE FIXTURES_DIR

Needs mkfs.fat (dosfstools) and mcopy (mtools), which scripts/setup
installs; a missing one fails the check.
"""
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

# One file per format module, each written by a real tool (the fixture
# scripts beside the files name the tool), and each one that the format's
# own tests carve to its exact size. Files built from a published layout by
# a script are not here, the point being what real programs write, except
# where no Debian tool writes a format whose files were found cut: the
# Sony-style ARW, its raw strip hanging from a SubIFD (its script names
# the layouts it follows).
# Left out, with tool-made files all the same:
# - formats whose end cannot be found from their own bytes (the file runs to
#   the next file's header), so they cannot come back exact: lzop, rpm,
#   xar, the compress'ed cp_, dar, pg_dump,
#   Berkeley DB, QCOW, VMDK, dynamic VDI, LUKS, mat, RealMedia, DWG; and the files of other formats written without their
#   sizes (WebM, CAF and Sun audio written to a pipe, Ghostscript's EPS,
#   UTF-16 XML);
# - formats off by default (raw GSM, dBase tables, ext and FAT file
#   systems, MPEG transport streams) and ones that make no file of a whole
#   volume (NTFS; XFS keeps its structures block by block);
# - files that are deliberately not recognised (raw MPEG audio layer II, a
#   cursor, an empty zip, armoured OpenPGP text, groff's DVI, a dar 2.7
#   slice, a Netpbm picture without a comment line).
# A picture written over a cut video's tail is checked by an image test of
# its own (JpegMovFatTest.PictureAfterACutVideo): a cut video cannot come
# back whole, which this check asks of every file.
# Most sizes are a few KiB; several span many 4096-byte clusters and the
# VirtualBox image is over 512 KiB.
FILES = [
    # (fixture, extension the recovered file must have)
    ("formats/cjpeg_baseline.jpg.gz", "jpg"),
    ("formats/im_rgb8_big.png.gz", "png"),
    ("formats/im_v3_8bit.bmp.gz", "bmp"),
    ("formats/im_anim.gif.gz", "gif"),
    ("formats/im_rgb24.pcx.gz", "pcx"),
    ("formats/tiffcp_be_8pages.tif.gz", "tif"),
    ("formats/avifenc_still.avif.gz", "avif"),
    ("formats/sony_subifd.arw.gz", "arw"),
    ("formats/im_2sizes_pal.ico.gz", "ico"),
    ("formats/png2icns_5sizes.icns.gz", "icns"),
    ("formats/im_layered.psd.gz", "psd"),
    ("formats/im_large.psb.gz", "psb"),
    ("formats/alsa_front_left.wav.gz", "wav"),
    ("formats/ffmpeg_mjpeg.mov.gz", "mov"),
    # Movie fragments after an empty moov, as cameras and streamers write.
    ("formats/ffmpeg_frag_empty_moov.mp4.gz", "mp4"),
    ("formats/ffmpeg_mjpeg_pcm.mkv.gz", "mkv"),
    ("formats/ffmpeg_wmv2_wmav2.wmv.gz", "wmv"),
    ("formats/ffmpeg_vorbis.ogg.gz", "ogg"),
    ("formats/ffmpeg.flac.gz", "flac"),
    ("formats/lame_cbr128_id3v2.mp3.gz", "mp3"),
    ("formats/sox_stereo.aifc.gz", "aif"),
    ("formats/sox_ulaw.au.gz", "au"),
    ("formats/abc_format1.mid.gz", "mid"),
    ("formats/ffmpeg_alac.caf.gz", "caf"),
    ("formats/ffmpeg_mpeg2_vob.mpg.gz", "mpg"),
    ("formats/ffmpeg_mpeg2.wtv.gz", "wtv"),
    ("formats/info_zip_deflate.zip.gz", "zip"),
    ("formats/lo_writer_long.doc.gz", "doc"),
    # An installer package: its embedded cabinet starts on a sector boundary.
    ("formats/wixl_embedded_cab.msi.gz", "doc"),
    ("formats/gs_pdfwrite.pdf.gz", "pdf"),
    # Linearized, then saved again with an update after its declared length.
    ("formats/qpdf_lin_mutool_update.pdf.gz", "pdf"),
    # Its JPEG picture starts on a sector boundary inside it.
    ("formats/gs_viewjpeg_dct_at_1024.pdf.gz", "pdf"),
    ("formats/gs_ps2write.ps.gz", "ps"),
    ("formats/audioapps/sox_mr122.amr.gz", "amr"),
    ("formats/audioapps/ffmpeg_pal.dv.gz", "dv"),
    ("formats/audioapps/dvdauthor_vts.ifo.gz", "ifo"),
    ("formats/archives/p7zip_lzma2.7z.gz", "7z"),
    ("formats/archives/arj_two.arj.gz", "arj"),
    ("formats/archives/gcab_mszip.cab.gz", "cab"),
    ("formats/archives/chmcmd_help.chm.gz", "chm"),
    ("formats/archives/par2_volume.par2.gz", "par2"),
    ("formats/archives/xz_crc32_random.xz.gz", "xz"),
    # Archives sized by their own structure: a GNU tar with its record
    # padding, a Debian package, an ar archive of objects, two gzip members
    # written one after the other, and pbzip2's streams.
    ("formats/archives/gnutar_gnu_b20.tar.gz", "tar"),
    ("formats/archives/dpkg_xz.deb.gz", "deb"),
    ("formats/archives/binutils_objects.a.gz", "a"),
    ("formats/archives/gzip_two_members.gz.gz", "gz"),
    ("formats/archives/pbzip2_streams.bz2.gz", "bz2"),
    # Files whose own structure covers another format's header on a cluster
    # boundary: quiet samples that read as an icon, a JPEG member of a tar,
    # an xz stream in a program's read-only data, an installer's BMP.
    ("formats/held/sox_icon_samples.wav.gz", "wav"),
    ("formats/held/gnutar_jpeg_member.tar.gz", "tar"),
    ("formats/held/gcc_xz_rodata.elf.gz", "elf"),
    ("formats/held/wixl_binary_bmp.msi.gz", "doc"),
    ("formats/programs/javac_hello.class.gz", "class"),
    ("formats/programs/gcc_exec.elf.gz", "elf"),
    ("formats/programs/mingw64_version.exe.gz", "exe"),
    # Built without -s: its symbol and string tables lie past its sections.
    ("formats/programs/mingw32_unstripped.exe.gz", "exe"),
    ("formats/programs/gpg_pubkey.gpg.gz", "gpg"),
    ("formats/programs/gpg_secret_export.gpg.gz", "gpg"),
    ("formats/programs/keytool_two_keys.jks.gz", "jks"),
    ("formats/appdata/openssl_key_cert.pfx.gz", "pfx"),
    ("formats/appdata/tcpdump_loopback.pcap.gz", "pcap"),
    ("formats/appdata/zic_fat_guernsey.tz.gz", "tz"),
    ("formats/appdata/mktorrent_many_pieces.torrent.gz", "torrent"),
    ("formats/appdata/windres_icon_rcdata.res.gz", "res"),
    ("formats/appdata/python27_module.pyc.gz", "pyc"),
    ("formats/science/dcmtk_img2dcm_bmp.dcm.gz", "dcm"),
    ("formats/science/astropy_unit_at_4096.fits.gz", "fits"),
    ("formats/science/ncgen_sds.hdf.gz", "hdf"),
    ("formats/graphics/c44_photo.djvu.gz", "djv"),
    ("formats/graphics/initex_pages.dvi.gz", "dvi"),
    ("formats/graphics/debian_sRGB.icc.gz", "icc"),
    ("formats/cad/ezdxf_r2000.dxf.gz", "dxf"),
    ("formats/flash/ffmpeg_flv1_mp3.flv.gz", "flv"),
    ("formats/flash/ffmpeg_flv1.swf.gz", "swf"),
    ("formats/streams/ffmpeg_hdmv.m2ts.gz", "m2ts"),
    ("formats/streams/ffmpeg_mpeg2_pcm.mxf.gz", "mxf"),
    ("formats/streams/wavpack_plain.wv.gz", "wv"),
    ("formats/pictures/im_rgb8.dpx.gz", "dpx"),
    ("formats/pictures/gimp_raw.ppm.gz", "ppm"),
    ("formats/pictures/admesh_text.stl.gz", "stl"),
    ("formats/pictures/fonttools_dejavusans.ttf.gz", "ttf"),
    ("formats/pictures/sfnt2woff_dejavusans.woff.gz", "woff"),
    ("formats/pictures/jxrenc.wdp.gz", "wdp"),
    ("formats/other_pictures/im_direct_large.pct.gz", "pct"),
    ("formats/databases/plistlib_nested.plist.gz", "plist"),
    ("formats/databases/sqlite3_page4096.sqlite.gz", "sqlite"),
    ("formats/diskimg/xorriso_rr_joliet.iso.gz", "iso"),
    ("formats/diskimg/qemu_fixed_1m.vdi.gz", "vdi"),
    ("formats/diskimages/wimtools_lzx.wim.gz", "wim"),
    ("formats/text/real/debian_zcat.sh", "sh"),
    # Text whose end is easily lost: an XML document whose last 512- and
    # 4096-byte block holds 5 bytes (its closing tag's end and the line
    # end), and an HTML5 page with a lower-case doctype ending in a line end.
    ("formats/text/tools/xmllint_tail5.xml.gz", "xml"),
    ("formats/text/tools/prettier_page.html", "html"),
]

# Both volumes are FAT16: 24 MiB holds every file with room to spare and
# gives between 4085 and 65524 clusters at both cluster sizes.
VOLUMES = [("512-byte clusters", ["-F", "16", "-s", "1"]), ("4096-byte clusters", ["-F", "16", "-s", "8"])]
VOLUME_KIB = 24 * 1024


def read_fixture(root, relative):
    with open(os.path.join(root, relative), "rb") as f:
        data = f.read()
    return gzip.decompress(data) if relative.endswith(".gz") else data


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return done


def check_volume(scan_image, sources, label, options, work):
    """Builds, quick-formats, scans and compares one volume; returns the
    list of problems found."""
    image = os.path.join(work, "card.img")
    dest = os.path.join(work, "out")
    os.mkdir(dest)
    names = []
    for i, (relative, _, data) in enumerate(sources):
        name = os.path.join(work, f"F{i:03d}")
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    run(["mkfs.fat", "-C"] + options + [image, str(VOLUME_KIB)])
    # One mcopy for all: files land one after another in table order.
    run(["mcopy", "-i", image] + names + ["::/"], env=env)
    # The quick format: same options on the same image, data left in place.
    run(["mkfs.fat"] + options + [image])
    # The scan's work folder has a fixed name in the temporary folder, where
    # another scan on the machine may hold it: this one gets its own.
    temp = os.path.join(work, "tmp")
    os.mkdir(temp)
    scan = subprocess.run([scan_image, image, dest], capture_output=True, text=True, env=dict(os.environ, TMPDIR=temp))
    problems = []
    if scan.returncode != 0:
        problems.append(f"{label}: scan_image exit {scan.returncode}: {scan.stderr.strip()} {scan.stdout.strip()}")
    recovered = []
    for folder, _, files in os.walk(dest):
        for n in sorted(files):
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                recovered.append((os.path.relpath(path, dest), f.read()))
    matched = set()
    for relative, ext, data in sources:
        same = [i for i, (_, b) in enumerate(recovered) if b == data]
        if not same:
            # Name what came back at the place of this file, if anything.
            near = [f"{p} ({len(b)} bytes)" for p, b in recovered if len(b) >= 64 and data.startswith(b[:64])]
            problems.append(f"{label}: missing {relative} ({len(data)} bytes, .{ext})"
                            + (f"; same start as {', '.join(near)}" if near else ""))
            continue
        if len(same) > 1:
            problems.append(f"{label}: {relative} recovered {len(same)} times: "
                            + ", ".join(recovered[i][0] for i in same))
        for i in same:
            matched.add(i)
            got = os.path.splitext(recovered[i][0])[1].lstrip(".")
            if got != ext:
                problems.append(f"{label}: {relative} came back as {recovered[i][0]}, not .{ext}")
    for i, (path, b) in enumerate(recovered):
        if i not in matched:
            problems.append(f"{label}: unexpected {path} ({len(b)} bytes)")
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: mixed_card_check.py SCAN_IMAGE FIXTURES_DIR", file=sys.stderr)
        return 2
    scan_image, root = sys.argv[1], sys.argv[2]
    missing = [t for t in ("mkfs.fat", "mcopy") if shutil.which(t) is None]
    if missing:
        print(f"not installed: {' '.join(missing)} (dosfstools, mtools: scripts/setup installs them)", file=sys.stderr)
        return 1
    sources = [(relative, ext, read_fixture(root, relative)) for relative, ext in FILES]
    problems = []
    for label, options in VOLUMES:
        with tempfile.TemporaryDirectory() as work:
            problems += check_volume(scan_image, sources, label, options, work)
    total = sum(len(d) for _, _, d in sources)
    print(f"{len(sources)} files, {total} bytes, {len(VOLUMES)} volumes: {len(problems)} problems")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
