// Every format fixture of the project, alone on a card of zeros, and the
// mixed card's files laid one after another, scanned with the default
// formats the way a run scans a disk, must come back byte-exact (or whole,
// where the format cannot tell its own end); cut to 60% of their bytes, the
// fixtures must still be found; a picture laid right after a container, or
// after a cut one, must come back byte-exact. A guard for the carving
// engine and every format module at once: whatever a change does to one of
// them, nothing that came back whole before may come back less, and nothing
// that was found may be lost.
//
// In process, a few scans of small sparse images per fixture and one test
// per fixture folder: a program started per fixture would cost more than
// its scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/format_kit.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"

namespace {

namespace fs = std::filesystem;

// How much of a file came back, worst first.
enum class Back {
  kNotFound,  // no entry starts where it was laid
  kPart,      // an entry starts there, without all of its bytes
  kWhole,     // all of its bytes, and more after them (or listed as rejected)
  kExact,     // kept, byte-exact, and nothing else found on the card
};

const char* back_name(Back b) {
  switch (b) {
    case Back::kNotFound: return "not found";
    case Back::kPart: return "part";
    case Back::kWhole: return "whole";
    case Back::kExact: return "exact";
  }
  return "?";
}

// Fixtures that do not come back exact, with the least they must come back
// as and why. A fixture that comes back better than its row says is
// reported, so its row can go.
struct Exception {
  const char* fixture;
  Back floor;
  const char* why;
  uint32_t blocksize = 0;  // the one placement the row is for (its block size); 0 = both
};

// Reasons shared by several rows.
const char kNoEnd[] = "its module finds no end in its bytes: it runs on to the next header or the card's end";
const char kOff[] = "its format is off by default";
const char kNoFile[] = "its format makes no file (its structures are only kept out of the search space)";
const char kRefused[] = "deliberately not recognised";
const char kCutHeader[] = "its header check reads structures that run past the cut";
const char kStaleHead[] = "only its first cluster is there: what it declares past it is not";
const char kTarPadding[] = "a tar keeps the zeros after its end up to the 10240-byte record size";
const char kClaimed[] = "a header inside it that its structure only covers is carved as a file of its own as well";
const char kClaimsMore[] = "its header declares far more than the cluster that is left: the zeros after it are kept";

const Exception kExceptions[] = {
    // ---- Heads of longer files, for the tests of what a stale header hides ----
    {"formats/stale/ar_head.a.gz", Back::kWhole, kStaleHead},
    {"formats/stale/dpkg_head.deb.gz", Back::kWhole, kStaleHead},
    {"formats/stale/gnutar_head.tar.gz", Back::kWhole, kStaleHead},
    {"formats/stale/pax_head.tar.gz", Back::kWhole, kStaleHead},
    {"formats/stale/soffice_head.doc.gz", Back::kWhole, kStaleHead},
    {"formats/stale/ustar_head.tar.gz", Back::kWhole, kStaleHead},
    {"formats/stale/xorriso_head.iso.gz", Back::kWhole, kStaleHead},
    {"formats/stale/zip_head.zip.gz", Back::kWhole, kStaleHead},
    {"formats/stale/gcab_head.cab.gz", Back::kWhole, kStaleHead},
    {"formats/stale/par2_head.par2.gz", Back::kWhole, kStaleHead},
    {"formats/stale/gnutar_cut_at_member.tar.gz", Back::kWhole, kStaleHead},
    // ---- Formats off by default ----
    {"formats/audioapps/ffmpeg.gsm.gz", Back::kNotFound, kOff},
    {"formats/audioapps/sox.gsm.gz", Back::kNotFound, kOff},
    {"formats/databases/shapelib_1500rec.dbf.gz", Back::kNotFound, kOff},
    {"formats/databases/shapelib_2rec.dbf.gz", Back::kNotFound, kOff},
    {"formats/databases/shapelib_400rec.dbf.gz", Back::kNotFound, kOff},
    {"formats/diskimg/mke2fs_ext2_1k.ext.gz", Back::kNotFound, kOff},
    {"formats/diskimg/mke2fs_ext4_4k.ext.gz", Back::kNotFound, kOff},
    {"formats/diskimg/mkfs_fat12.fat.gz", Back::kNotFound, kOff},
    {"formats/diskimg/mkfs_fat16.fat.gz", Back::kNotFound, kOff},
    {"formats/diskimg/mkfs_fat32.fat.gz", Back::kNotFound, kOff},
    {"formats/streams/ffmpeg_m2ts_mode.m2ts.gz", Back::kNotFound, kOff},
    {"formats/streams/ffmpeg_mpeg2.ts.gz", Back::kNotFound, kOff},
    // ---- Formats that make no file ----
    {"formats/diskimg/layout_hfsplus.img.gz", Back::kNotFound, kNoFile},
    {"formats/diskimg/layout_hfsx.img.gz", Back::kNotFound, kNoFile},
    {"formats/diskimg/mkntfs_head.img.gz", Back::kNotFound, kNoFile},
    // A quick-formatted FAT32 volume: no file of the volume, but the files
    // still in its data area are carved one by one.
    {"formats/diskimg/fat32_subdirs_quickformat.img.gz", Back::kNotFound, kNoFile},
    // XFS structures are kept block by block: the head's first block only.
    {"formats/diskimg/mkfs_xfs_v4_head.xfs.gz", Back::kPart, kNoFile},
    {"formats/diskimg/mkfs_xfs_v5_head.xfs.gz", Back::kPart, kNoFile},
    // ---- Deliberately not recognised ----
    {"formats/archives/binutils_thin.a.gz", Back::kNotFound, kRefused},  // a thin ar archive: its members stay outside
    {"formats/archives/dar_gzip.dar.gz", Back::kNotFound, kRefused},  // a dar 2.7 slice
    {"formats/diskimages/layout_ines.nes.gz", Back::kNotFound, kRefused},
    {"formats/diskimages/layout_two_sides.fds.gz", Back::kNotFound, kRefused},
    {"formats/graphics/groff_short.dvi.gz", Back::kNotFound, kRefused},
    {"formats/icotool_2sizes.cur.gz", Back::kNotFound, kRefused},  // a cursor
    {"formats/pictures/netpbm_nocomment.ppm.gz", Back::kNotFound, kRefused},
    {"formats/programs/gpg_armoured.asc.gz", Back::kNotFound, kRefused},  // armoured OpenPGP text
    {"formats/projects/mensura.msa.gz", Back::kNotFound, kRefused},
    {"formats/py_empty.zip.gz", Back::kNotFound, kRefused},  // an empty zip
    // ---- Formats whose end their own bytes do not give (archives,
    // compressed streams, disk images, databases, RealMedia, DWG): the file
    // runs on to the next header or the card's end ----
    {"formats/archives/crafted_dump_level0.dump.gz", Back::kWhole, kNoEnd},
    {"formats/cad/odl_r2000.dwg.gz", Back::kWhole, kNoEnd},
    {"formats/cad/odl_r2004.dwg.gz", Back::kWhole, kNoEnd},
    {"formats/databases/pg_dump_custom.dump.gz", Back::kWhole, kNoEnd},
    {"formats/diskimg/cryptsetup_luks1_head.luks.gz", Back::kWhole, kNoEnd},
    {"formats/diskimg/cryptsetup_luks2_head.luks.gz", Back::kWhole, kNoEnd},
    // A compression bomb (24 MiB of zeros) inflates past the bound on
    // sizing by inflating, so it is not measured.
    {"formats/archives/gzip_zeros_24m.gz.gz", Back::kWhole, kNoEnd},
    // ---- Files written without their sizes: Sun audio, CAF and WebM
    // written to a pipe, UTF-16 XML ----
    {"formats/ffmpeg_opus_pipe.webm.gz", Back::kWhole, kNoEnd},
    {"formats/ffmpeg_pcm_pipe.caf.gz", Back::kWhole, kNoEnd},
    {"formats/sox_stream.au.gz", Back::kWhole, kNoEnd},
    {"formats/text/real/utf16.xml", Back::kWhole, kNoEnd},
    {"formats/text/real/utf16_4096.xml", Back::kWhole, kNoEnd},
    // ---- Camera raws with data their TIFF structure cannot size, lying
    // last in the file: kept with every carved byte by design ----
    {"formats/adobe_unsized.dng.gz", Back::kWhole, kNoEnd},
    {"formats/canon_unsized.cr2.gz", Back::kWhole, kNoEnd},
    {"formats/nikon_unsized.nef.gz", Back::kWhole, kNoEnd},
    {"formats/panasonic_jpgfromraw_exif_4096.rw2.gz", Back::kWhole, kNoEnd},
    {"formats/panasonic_unsized.rw2.gz", Back::kWhole, kNoEnd},
    {"formats/pentax_unsized.pef.gz", Back::kWhole, kNoEnd},
    {"formats/sony_unsized.arw.gz", Back::kWhole, kNoEnd},
    // ---- A TIFF whose strip ends it at an odd length, followed by zeros:
    // ExifTool pads that same layout with a zero, so the byte stays ----
    {"formats/gs_tiffg4_odd_end.tif.gz", Back::kWhole,
     "a zero after an odd strip end may be its writer's pad byte"},
    // ---- Files of formats whose modules give them no end (most built from
    // published layouts): the file runs on to the next header or the
    // card's end ----
    {"formats/appdata/built_ac2.save.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_app.prc.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_armory.wallet.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_cards.rfp.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_ciel.sgcta.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_doc.pap.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_image.nd2.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_layout.qxd.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_layout.qxp.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_map.wld.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_return.tax.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_sensor.prd.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_sheet.wk4.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_sheet.wks.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_sonar.pds.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_symantec.xml.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_symantec_slash.xml.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_tax2015.steuer2014.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_vault.rlv.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_world.wld.gz", Back::kWhole, kNoEnd},
    {"formats/appdata/built_wp5.wpd.gz", Back::kWhole, kNoEnd},
    {"formats/archives/crafted_installshield_data.cab.gz", Back::kWhole, kNoEnd},
    {"formats/archives/crafted_itols.lit.gz", Back::kWhole, kNoEnd},
    {"formats/archives/crafted_rar5_byte10_high.rar.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/avchd_clip.cpi.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/avchd_index.bdm.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/avchd_movieobj.bdm.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.all.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.ds2.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.dss.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.dvr.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.exs.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.fcp.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.gpx.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.it.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout.logic.gz", Back::kWhole, kNoEnd},
    {"formats/audioapps/layout_v4.gp4.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout.catdrawing.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout.cdd.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout.cdl.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout.cdt.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_8.binvox.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_drawing.amd.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_model.hm.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_template.atd.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_tool.amt.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_tool_template.att.gz", Back::kWhole, kNoEnd},
    {"formats/cad/layout_v5.3dm.gz", Back::kWhole, kNoEnd},
    {"formats/camera_video/layout_frame.ari.gz", Back::kWhole, kNoEnd},
    {"formats/crafted_ape_3970.ape.gz", Back::kWhole, kNoEnd},
    {"formats/crafted_ape_3990.ape.gz", Back::kWhole, kNoEnd},
    {"formats/crafted_shn_v2.shn.gz", Back::kWhole, kNoEnd},
    {"formats/diskimages/layout_cart.nds.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_document.afdesign.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.acb.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.ado.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.apa.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.asl.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.comicdoc.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.csh.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.fh10.gz", Back::kWhole, kNoEnd},
    {"formats/graphics/layout_header_only.freeway.gz", Back::kWhole, kNoEnd},
    {"formats/other_pictures/layout_casio.cam.gz", Back::kWhole, kNoEnd},
    {"formats/other_pictures/layout_mikron.sit.gz", Back::kWhole, kNoEnd},
    {"formats/other_pictures/layout_scene.c4d.gz", Back::kWhole, kNoEnd},
    {"formats/pictures/layout_thumb.xv.gz", Back::kWhole, kNoEnd},
    {"formats/pictures/py_placeable.wmf.gz", Back::kWhole, kNoEnd},
    {"formats/pictures/py_rgb.xcf.gz", Back::kWhole, kNoEnd},
    {"formats/pictures/py_v002.xcf.gz", Back::kWhole, kNoEnd},
    {"formats/pictures/py_v3.psp.gz", Back::kWhole, kNoEnd},
    {"formats/programs/layout_10000.eCryptfs.gz", Back::kWhole, kNoEnd},
    {"formats/programs/layout_keepass1.kdb.gz", Back::kWhole, kNoEnd},
    {"formats/programs/layout_keepass2.kdbx.gz", Back::kWhole, kNoEnd},
    {"formats/projects/avchd_playlist.mpl.gz", Back::kWhole, kNoEnd},
    {"formats/projects/cooledit.ses.gz", Back::kWhole, kNoEnd},
    {"formats/projects/powertab.ptb.gz", Back::kWhole, kNoEnd},
    {"formats/projects/ptf_session.ptf.gz", Back::kWhole, kNoEnd},
    {"formats/projects/ptx_session.ptx.gz", Back::kWhole, kNoEnd},
    {"formats/projects/sibelius.sib.gz", Back::kWhole, kNoEnd},
    {"formats/projects/tuxguitar.tg.gz", Back::kWhole, kNoEnd},
    {"formats/projects/virtualdj.vdj.gz", Back::kWhole, kNoEnd},
    {"formats/science/layout_6148.DS_Store.gz", Back::kWhole, kNoEnd},
    // ---- Sized past their last byte by their module's own rule ----
    // A tar archive keeps the zeros after its end records up to the default
    // record size (10240 bytes); these writers pad nothing, so the card's
    // zeros are taken.
    {"formats/archives/bsdtar_pax_longname.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/bsdtar_ustar.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/bsdtar_v7.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/busybox.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/gnutar_gnu_b1.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/gnutar_v7_b1.tar.gz", Back::kWhole, kTarPadding},
    {"formats/archives/lz4_bookmarks.jsonlz4.gz", Back::kWhole,
     "carved to the next header, capped at the decompressed size its header declares"},
    {"formats/audioapps/layout.idx.gz", Back::kWhole, "an index file keeps the block in which its records stop"},
    {"formats/flash/zlib_flv1.swf.gz", Back::kWhole, "a zlib movie's header gives only its inflated length"},
    {"formats/graphics/layout_document.fh5.gz", Back::kWhole, "cut at its declared size plus 4096 bytes"},
    // ---- Containers whose structure only covers another format's header
    // on one of their blocks (a virtual disk's block map places guest
    // blocks, not the guest's files; a program's section table covers its
    // read-only data; a package's declared size covers its payload): the
    // inner file is carved as a file of its own as well ----
    {"formats/held/gcc_xz_rodata.elf.gz", Back::kWhole, kClaimed},
    // (The VirtualBox images' picture lies on no 4 KiB block.)
    {"formats/held/qemu_fixed_jpeg.vdi.gz", Back::kWhole, kClaimed, 512},
    {"formats/held/qemu_jpeg.cow.gz", Back::kWhole, kClaimed},
    {"formats/held/qemu_jpeg.vdi.gz", Back::kWhole, kClaimed, 512},
    {"formats/held/qemu_jpeg.vmdk.gz", Back::kWhole, kClaimed},
    {"formats/held/rpmbuild_stored_jpeg.rpm.gz", Back::kWhole, kClaimed},
    // ---- Headers a file's declared size only claims, carved as well ----
    {"formats/held/sox_icon_samples.wav.gz", Back::kWhole,
     "two of its blocks of samples (at 4096 and 8192) read as icon directories that the icon's own checks keep: "
     "the wave's size only claims them, so they are carved as well"},
    // ---- The first cluster of a file whose header declares far more: kept
    // with the card's zeros after it, up to its declared size ----
    {"formats/stale/sox_head.wav.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/cwebp_head.webp.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/mid3v2_flac_head.flac.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/ffmpeg_faststart_head.mov.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/ffmpeg_mdat_head.mov.gz", Back::kWhole, kClaimsMore},
    // Its chunks run past what is left: rejected, and listed with its data,
    // which in 512-byte blocks stops at 512, where its JUNK chunk's zeros
    // start.
    {"formats/stale/ffmpeg_mjpeg_head.avi.gz", Back::kPart,
     "its chunks run past the cluster that is left: rejected, listed up to the zeros of its padding chunk", 512},
    {"formats/stale/ffmpeg_mjpeg_head.avi.gz", Back::kWhole,
     "its chunks run past the cluster that is left: rejected, listed with the cluster", 4096},
    {"formats/stale/ffmpeg_head.mkv.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/mid3v2_cover_head.mp3.gz", Back::kWhole, kClaimsMore},
    {"formats/stale/metaflac_picture_head.flac.gz", Back::kWhole, kClaimsMore},
    // ---- The first cluster of a picture whose structure declares far more
    // (what a deleted one leaves on a reused card): listed with every byte
    // it has, kept or rejected as its own checks find ----
    {"formats/stale/exiftool_head.jpg.gz", Back::kWhole, kStaleHead},
    {"formats/stale/gs_head.pdf.gz", Back::kWhole, kStaleHead},
    {"formats/stale/im_head.ico.gz", Back::kWhole, kStaleHead},
    {"formats/stale/im_head.png.gz", Back::kWhole, kStaleHead},
    {"formats/stale/im_head.psd.gz", Back::kWhole, kStaleHead},
    {"formats/stale/im_head.tif.gz", Back::kWhole, kStaleHead},
    // ---- Two files by design ----
    {"formats/programs/sfx_stub_p7zip.exe.gz", Back::kPart,
     "its archive starts on a 512-byte boundary: with 512-byte blocks it comes back as the stub and the archive", 512},
};

// Whether a file under the fixture folder is a format fixture, not the
// script or helper that made it: every compressed file, and every file of
// the text fixtures (where shell scripts are fixtures too) but their makers.
bool is_fixture(const std::string& relative) {
  const fs::path p(relative);
  if (p.extension() == ".gz") return true;
  return relative.rfind("formats/text/", 0) == 0 && p.filename().string().rfind("make_", 0) != 0;
}

// The fixtures of one folder under formats/ ("" for the files right in it),
// relative to the fixture folder, in order.
std::vector<std::string> fixtures_in(const std::string& folder) {
  std::vector<std::string> out;
  const fs::path root = fs::path(TORVA_FIXTURE_DIR);
  const fs::path dir = root / "formats" / folder;
  if (folder.empty()) {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
  } else {
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), root).generic_string());
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& r) { return !is_fixture(r); }), out.end());
  std::sort(out.begin(), out.end());
  return out;
}

// The folders under formats/, and "" for the files right in it.
std::vector<std::string> fixture_folders() {
  std::vector<std::string> out{""};
  for (const auto& e : fs::directory_iterator(fs::path(TORVA_FIXTURE_DIR) / "formats"))
    if (e.is_directory()) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct Outcome {
  Back back = Back::kNotFound;
  std::string text;  // what came back, in a few words
};

// What came back of file laid at offset, after h scanned disk.
Outcome outcome_of(const ScanHarness& h, disk_dev_t* disk, uint64_t offset, const std::vector<uint8_t>& file,
                   bool alone) {
  Outcome o;
  const found_record_t* f = nullptr;
  int others = 0;
  for (const auto& entry : h.sink.files) {
    if (entry.second.blocks.empty() || entry.second.dropped) continue;
    if (entry.second.blocks[0].first == offset) f = &entry.second;
    else others++;
  }
  if (f == nullptr) {
    o.text = "not found";
  } else {
    const std::vector<uint8_t> got = h.rebuild(disk, *f);
    const bool whole = got.size() >= file.size() && std::equal(file.begin(), file.end(), got.begin());
    if (!whole) o.back = Back::kPart;
    else if (got.size() == file.size() && f->kept) o.back = Back::kExact;
    else o.back = Back::kWhole;
    // The extension it was named with, or the one its renamer gave it.
    const std::string ext = f->kept ? f->ext : f->name.substr(std::min(f->name.find('.'), f->name.size()));
    o.text = std::string(f->kept ? "kept" : "rejected") + " " + (ext.empty() ? "?" : ext) + " " +
             std::to_string(got.size()) + " bytes of " + std::to_string(file.size());
  }
  if (alone && others > 0) {
    o.text += ", and " + std::to_string(others) + " other files";
    if (o.back == Back::kExact) o.back = Back::kWhole;
  }
  return o;
}

const Exception* exception_of(const std::string& fixture, uint32_t blocksize) {
  for (const Exception& e : kExceptions)
    if (fixture == e.fixture && (e.blocksize == 0 || e.blocksize == blocksize)) return &e;
  return nullptr;
}

// Where a fixture is laid: on a sector boundary that is no 1 KiB one,
// carved with 512-byte blocks (a card of 512-byte clusters), and on a 4 KiB
// boundary carved with 4 KiB blocks.
struct Placement {
  uint64_t offset;
  uint32_t blocksize;
};
const Placement kPlacements[] = {{3 * 512, 512}, {2 * 4096, 4096}};

// Zeros after the file: room for a file of no end to show that it has none.
constexpr uint64_t kTail = 64 * 1024;

class FixturesAlone : public testing::TestWithParam<std::string> {};

// Test that each fixture of one folder, alone on a card at both placements,
// comes back byte-exact and alone, or no worse than its row of exceptions
// says.
TEST_P(FixturesAlone, ComeBackExact) {
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  const std::vector<std::string> fixtures = fixtures_in(GetParam());
  ASSERT_FALSE(fixtures.empty());
  for (const std::string& relative : fixtures) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(relative, &file)) << relative;
    for (const Placement& p : kPlacements) {
      const Exception* e = exception_of(relative, p.blocksize);
      const Back floor = e != nullptr ? e->floor : Back::kExact;
      disk_dev_t* disk = mem_disk_new((p.offset + file.size() + 4095) / 4096 * 4096 + kTail, 512, "alone");
      mem_disk_write(disk, p.offset, file.data(), file.size());
      h.blocksize = p.blocksize;
      h.scan(disk);
      const Outcome o = outcome_of(h, disk, p.offset, file, true);
      EXPECT_GE(static_cast<int>(o.back), static_cast<int>(floor))
          << relative << " at " << p.offset << " (" << p.blocksize << "-byte blocks): " << o.text << "; expected "
          << back_name(floor) << (e != nullptr ? std::string(": ") + e->why : std::string());
      if (e != nullptr && o.back > floor)
        printf("%s at %llu: %s, better than its exception (%s)\n", relative.c_str(),
               static_cast<unsigned long long>(p.offset), o.text.c_str(), back_name(floor));
      disk->release(disk);
    }
  }
}

// Fixtures found whole that are not found when cut to 60% of their bytes:
// their header check needs more of the file than is left.
const Exception kCutExceptions[] = {
    {"formats/stale/xorriso_head.iso.gz", Back::kNotFound, "cut before its volume descriptor at 32768"},
    {"formats/ffmpeg_mpeg25_8k.mp3.gz", Back::kNotFound, "too few whole frames are left to tell MPEG audio"},
    // Its index places its second picture at 4096, past the cut.
    {"formats/mpo_second_at_4096.jpg.gz", Back::kNotFound, kCutHeader, 4096},
    {"formats/other_pictures/im_direct.pct.gz", Back::kNotFound, kCutHeader},
    {"formats/other_pictures/im_mono_short_rows.pct.gz", Back::kNotFound, kCutHeader},
    {"formats/other_pictures/layout_float_3frames.spe.gz", Back::kNotFound, kCutHeader},
    {"formats/other_pictures/layout_u16.spe.gz", Back::kNotFound, kCutHeader},
    {"formats/programs/gpg_pubkey_msg.gpg.gz", Back::kNotFound, kCutHeader},
    {"formats/stale/xorriso_head.iso.gz", Back::kNotFound, "its volume descriptor lies past the cut"},
    {"formats/streams/ffmpeg_hdmv.m2ts.gz", Back::kNotFound, "too few whole packets are left to tell a stream"},
    {"formats/streams/ffmpeg_tshv.m2t.gz", Back::kNotFound, "too few whole packets are left to tell a stream"},
};

const Exception* cut_exception_of(const std::string& fixture, uint32_t blocksize) {
  for (const Exception& e : kCutExceptions)
    if (fixture == e.fixture && (e.blocksize == 0 || e.blocksize == blocksize)) return &e;
  return nullptr;
}

// Test that each fixture of one folder, cut to 60% of its bytes and
// followed by zeros, is still found where it lies, whatever its checks make
// of it: nothing that was found is lost. A file its checks reject is
// listed up to the end of the block that holds its last byte, not through
// the zeros after it.
TEST_P(FixturesAlone, CutOnesAreFoundAndBounded) {
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const std::string& relative : fixtures_in(GetParam())) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(relative, &file)) << relative;
    file.resize(file.size() * 3 / 5);
    for (const Placement& p : kPlacements) {
      // Not found whole: nothing to look for cut (and the largest fixtures,
      // file-system images, are among these).
      const Exception* whole = exception_of(relative, p.blocksize);
      if (whole != nullptr && whole->floor == Back::kNotFound) continue;
      const Exception* e = cut_exception_of(relative, p.blocksize);
      disk_dev_t* disk = mem_disk_new((p.offset + file.size() + 4095) / 4096 * 4096 + kTail, 512, "cut");
      mem_disk_write(disk, p.offset, file.data(), file.size());
      h.blocksize = p.blocksize;
      h.scan(disk);
      const Outcome o = outcome_of(h, disk, p.offset, file, false);
      const std::string where = relative + " cut to " + std::to_string(file.size()) + " bytes at " +
                                std::to_string(p.offset) + ": " + o.text;
      if (e == nullptr) {
        EXPECT_NE(o.back, Back::kNotFound) << where;
      }
      for (const auto& entry : h.sink.files) {
        const found_record_t& f = entry.second;
        if (!f.rejected || f.blocks.empty() || f.blocks[0].first != p.offset) continue;
        EXPECT_LE(f.size, (file.size() + p.blocksize - 1) / p.blocksize * p.blocksize) << where;
      }
      disk->release(disk);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FixturesAlone, testing::ValuesIn(fixture_folders()),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param.empty() ? std::string("top") : kit_test_name(info.param);
                         });

// One file of the mixed card: its fixture, the extension it comes back
// with, and the files inside it that its declared size only claims (a
// header of another format on a 4 KiB boundary, carved as well): their
// offsets in it and extensions.
struct MixedCardFile {
  std::string fixture;
  std::string ext;
  std::vector<std::pair<uint64_t, std::string>> claimed;
};

// The mixed card's files, one line each: "fixture extension", then an
// "offset:extension" word for each file it claims; '#' starts a comment.
std::vector<MixedCardFile> mixed_card_files() {
  std::vector<MixedCardFile> out;
  std::ifstream in(std::string(TORVA_FIXTURE_DIR) + "/mixed_card.txt");
  std::string line;
  while (std::getline(in, line)) {
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    MixedCardFile f;
    if (!(words >> f.fixture >> f.ext)) continue;
    std::string word;
    while (words >> word) {
      const size_t colon = word.find(':');
      if (colon == std::string::npos) continue;
      f.claimed.emplace_back(std::stoull(word.substr(0, colon)), word.substr(colon + 1));
    }
    out.push_back(f);
  }
  return out;
}

// Test that the mixed card's files, laid one after another on sector
// boundaries (the scan then finds 512-byte blocks) and on 4 KiB boundaries
// (4 KiB blocks), each come back byte-exact with their family's extension,
// and nothing else is found but the inner files their sizes claim.
TEST(MixedCard, EveryFileComesBackExact) {
  const std::vector<MixedCardFile> files = mixed_card_files();
  ASSERT_GT(files.size(), 50u);
  std::vector<std::vector<uint8_t>> bytes;
  for (const auto& f : files) {
    bytes.emplace_back();
    ASSERT_TRUE(kit_read_fixture(f.fixture, &bytes.back())) << f.fixture;
  }
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (uint64_t grid : {uint64_t{512}, uint64_t{4096}}) {
    SCOPED_TRACE(std::to_string(grid) + "-byte boundaries");
    std::vector<uint64_t> offsets;
    uint64_t at = 4096;
    for (const auto& b : bytes) {
      offsets.push_back(at);
      at = (at + b.size() + grid - 1) / grid * grid;
    }
    disk_dev_t* disk = mem_disk_new((at + 4095) / 4096 * 4096 + kTail, 512, "mixed");
    for (size_t i = 0; i < bytes.size(); i++) mem_disk_write(disk, offsets[i], bytes[i].data(), bytes[i].size());
    h.blocksize = 0;  // found by the discovery pass, as on a real card
    h.scan(disk);
    EXPECT_EQ(h.params.blocksize, grid);
    for (size_t i = 0; i < files.size(); i++) {
      const Outcome o = outcome_of(h, disk, offsets[i], bytes[i], false);
      EXPECT_EQ(o.back, Back::kExact) << files[i].fixture << " at " << offsets[i] << ": " << o.text;
      for (const auto& entry : h.sink.files) {
        const found_record_t& f = entry.second;
        if (f.blocks.empty() || f.blocks[0].first != offsets[i] || !f.kept) continue;
        // The extension applied to the entry; without one, the name keeps
        // the extension it was carved with.
        const std::string ext = !f.ext.empty() ? f.ext : f.name.substr(std::min(f.name.rfind('.'), f.name.size()));
        EXPECT_EQ(ext, "." + files[i].ext) << files[i].fixture;
      }
    }
    // Where the claimed files start on the card, and their extensions.
    std::vector<std::pair<uint64_t, std::string>> inner;
    for (size_t i = 0; i < files.size(); i++)
      for (const auto& c : files[i].claimed) inner.emplace_back(offsets[i] + c.first, "." + c.second);
    size_t listed = 0;
    for (const auto& entry : h.sink.files) {
      const found_record_t& f = entry.second;
      if (f.dropped || f.blocks.empty()) continue;
      listed++;
      const uint64_t at = f.blocks[0].first;
      const auto claimed = std::find_if(inner.begin(), inner.end(), [&](const auto& x) { return x.first == at; });
      if (claimed != inner.end()) {
        EXPECT_TRUE(f.kept && f.ext == claimed->second) << "claimed file at " << at << ": " << f.name;
        continue;
      }
      EXPECT_NE(std::find(offsets.begin(), offsets.end(), at), offsets.end())
          << "found at " << at << ": " << f.name << (f.kept ? " kept" : " rejected");
    }
    EXPECT_EQ(listed, files.size() + inner.size());
    disk->release(disk);
  }
}

// Containers made by real tools, whose end only their own structure
// tells (no block check ends them while they are carved): Info-ZIP,
// Ghostscript's PDF writer, and LibreOffice's OLE compound document and
// Office Open XML (a zip).
const char* const kContainers[] = {
    "formats/info_zip_deflate.zip.gz",
    "formats/gs_pdfwrite.pdf.gz",
    "formats/lo_calc97.xls.gz",
    "formats/lo_doc.docx.gz",
};

// Test that a picture stored right after a container comes back byte-exact,
// with the block size the discovery pass finds as on a real card: laid on
// the first sector after the container's end (and one, two and eight
// sectors further), the container itself on a sector that is no 4 KiB
// boundary; and laid on the first 4 KiB boundary after a container cut to
// 60% of its bytes, which its checks reject.
TEST(FileAfterContainer, ComesBackExact) {
  const std::vector<uint8_t> picture = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  ASSERT_FALSE(picture.empty());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const char* container : kContainers) {
    const std::vector<uint8_t> file = kit_fixture(container);
    ASSERT_FALSE(file.empty()) << container;
    struct Layout {
      const char* name;
      uint64_t at;      // where the container's bytes start
      size_t length;    // how many of them are laid
      uint64_t grid;    // the picture starts on the first such boundary after them
      uint64_t gap;     // ... plus this
    };
    const Layout layouts[] = {
        {"next sector", 3 * 512, file.size(), 512, 0},
        {"one sector further", 3 * 512, file.size(), 512, 512},
        {"two sectors further", 3 * 512, file.size(), 512, 1024},
        {"eight sectors further", 3 * 512, file.size(), 512, 4096},
        {"after its first 60%", 4096, file.size() * 3 / 5, 4096, 0},
    };
    for (const Layout& l : layouts) {
      SCOPED_TRACE(std::string(container) + ", picture " + l.name);
      const bool cut = l.length < file.size();
      const uint64_t next = (l.at + l.length + l.grid - 1) / l.grid * l.grid + l.gap;
      disk_dev_t* disk = mem_disk_new((next + picture.size() + 4095) / 4096 * 4096 + kTail, 512, "after");
      mem_disk_write(disk, l.at, file.data(), l.length);
      mem_disk_write(disk, next, picture.data(), picture.size());
      h.params.blocksize = 0;  // another card: the discovery pass finds its block size
      h.scan(disk);
      const Outcome pic = outcome_of(h, disk, next, picture, false);
      EXPECT_EQ(pic.back, Back::kExact) << "picture at " << next << ": " << pic.text;
      const std::vector<uint8_t> laid(file.begin(), file.begin() + l.length);
      const Outcome box = outcome_of(h, disk, l.at, laid, false);
      // A cut container is rejected by its checks: listed, with what was laid.
      EXPECT_GE(static_cast<int>(box.back), static_cast<int>(cut ? Back::kWhole : Back::kExact))
          << "container at " << l.at << ": " << box.text;
      disk->release(disk);
    }
  }
}

// Pictures whose own structure holds or covers other headers: a thumbnail
// or a picture in a header segment, an Exif chunk, Photoshop resources,
// JPEG strips and tiles, a raw preview, a PDF's picture stream, an icon's
// PNG pictures.
const char* const kHoldingPictures[] = {
    "formats/exiftool_thumb_at_8192.jpg.gz",  "formats/exiftool_comment_jpeg_at_4096.jpg.gz",
    "formats/exiftool_exif_thumb_at_4096.png.gz", "formats/psd_thumbnail_at_4096.psd.gz",
    "formats/tiffcp_jpeg_strips.tif.gz",      "formats/tiffcp_jpeg_tiles.tif.gz",
    "formats/tiffcp_be_8pages.tif.gz",        "formats/nikon_preview_exif_4096.nef.gz",
    "formats/exiftool_psthumb_at_4096.tif.gz", "formats/gs_dct_at_4096.pdf.gz",
    "formats/icotool_raw_png256.ico.gz",      "formats/png2icns_5sizes.icns.gz",
};

// Test that each of those pictures, cut to its first 60% and followed by a
// JPEG on the next block, is still found where it lies (in part at least),
// and the JPEG comes back byte-exact: what the cut picture holds or claims
// of the bytes after its cut hides nothing.
TEST(FileAfterCutPicture, BothComeBack) {
  const std::vector<uint8_t> next = kit_fixture("formats/cjpeg_baseline.jpg.gz");
  ASSERT_FALSE(next.empty());
  std::vector<format_enable_t> formats = kit_default_formats();
  ScanHarness h(formats.data());
  for (const char* name : kHoldingPictures) {
    std::vector<uint8_t> file = kit_fixture(name);
    ASSERT_FALSE(file.empty()) << name;
    file.resize(file.size() * 3 / 5);
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(name) + ", block size " + std::to_string(bs));
      const uint64_t at = 2 * bs;
      const uint64_t next_at = (at + file.size() + bs - 1) / bs * bs;
      disk_dev_t* disk = mem_disk_new((next_at + next.size() + 4095) / 4096 * 4096 + kTail, 512, "cut");
      mem_disk_write(disk, at, file.data(), file.size());
      mem_disk_write(disk, next_at, next.data(), next.size());
      h.blocksize = bs;
      h.scan(disk);
      const Outcome pic = outcome_of(h, disk, next_at, next, false);
      EXPECT_EQ(pic.back, Back::kExact) << "the JPEG after it: " << pic.text;
      const Outcome cut = outcome_of(h, disk, at, file, false);
      EXPECT_GE(static_cast<int>(cut.back), static_cast<int>(Back::kPart)) << "the cut picture: " << cut.text;
      disk->release(disk);
    }
  }
}

}  // namespace

