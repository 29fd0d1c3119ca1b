// TIFF and TIFF-based raw files: real files made by ImageMagick, tiffcp and
// exiftool carve to their exact sizes; crafted files pin the header checks'
// extension choices, the IFD walk's limits and its probe; JPEG streams
// inside them on a block boundary stay theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/date_text.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/log.h"
#include "formats/file_tiff.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"
#include "tests/support/temp_dir.h"

namespace {

struct FixtureCase {
  const char* file;
  const char* ext;
};

const FixtureCase kFixtures[] = {
    {"im_le_strips.tif.gz", "tif"},        {"tiffcp_be_lzw.tif.gz", "tif"},
    {"tiffcp_be_tiles.tif.gz", "tif"},     {"tiffcp_le_rowstrips.tif.gz", "tif"},  // SHORT byte counts
    {"tiffcp_le_zip.tif.gz", "tif"},       {"tiffcp_be_8pages.tif.gz", "tif"},     // a chain of 8 IFDs
    {"exif_le_date.tif.gz", "tif"},        {"exif_be_nikon.tif.gz", "nef"},
    {"exif_le_dng.tif.gz", "dng"},         {"exif_be_kodak.tif.gz", "dcr"},
    // Odd ends: netpbm's values and ffmpeg's IFD come last with no pad
    // byte; ExifTool pads the strip it writes last.
    {"pnmtotiff_odd_end.tif.gz", "tif"},   {"ffmpeg_odd_end.tif.gz", "tif"},
    {"exiftool_gs_tiffg4.tif.gz", "tif"},
    // Photoshop's layers (tag 37724): before the image, and last with the
    // pad of its last block after the tag's count.
    {"exiftool_layers.tif.gz", "tif"},     {"photoshop_layers_last.tif.gz", "tif"},
    // Camera raw files whose raw data hangs from a SubIFD (a CR2 from its
    // fourth IFD), with maker notes, SR2, GPS and interoperability IFDs,
    // tiles and JPEG previews: every byte placed by the structure.
    {"sony_subifd.arw.gz", "arw"},         {"adobe_subifd.dng.gz", "dng"},
    {"panasonic_subifd.rw2.gz", "rw2"},    {"nikon_subifd.nef.gz", "nef"},
    {"canon_subifd.cr2.gz", "cr2"},        {"pentax_subifd.pef.gz", "pef"},
};

// The same raw files, each with something the TIFF structure cannot size
// whose data lies last in the file.
const FixtureCase kUnsizedFixtures[] = {
    {"sony_unsized.arw.gz", "arw"},       // a private pointer in the SR2 IFD
    {"adobe_unsized.dng.gz", "dng"},      // ExtraCameraProfiles
    {"panasonic_unsized.rw2.gz", "rw2"},  // RawDataOffset, a raw block of no given length
    {"nikon_unsized.nef.gz", "nef"},      // an offset in the Nikon maker note
    {"canon_unsized.cr2.gz", "cr2"},      // OriginalDecisionDataOffset in the Canon maker note
    {"pentax_unsized.pef.gz", "pef"},     // a Pentax "AOC" maker note, a layout the walk does not read
};

std::vector<format_enable_t> tiff_list() { return kit_enable_list({&format_tif, &format_orf, &format_rw2, &format_riff}); }

// Test that every real TIFF carves to its exact size and bytes at every
// block size, start and trailer.
TEST(TiffFixtureTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_list();
  std::vector<uint8_t> next_header;
  ASSERT_TRUE(kit_read_fixture("formats/sox_stereo16.wav.gz", &next_header));
  for (const FixtureCase& fc : kFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, next_header)) ADD_FAILURE() << f;
  }
}

// Test that a raw file holding something the walk cannot size keeps every
// carved byte, up to the next file's header.
TEST(TiffFixtureTest, UnsizedKeepsTheCarvedBytes) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_list();
  for (const FixtureCase& fc : kUnsizedFixtures) {
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(fc.file) + " at " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.resize((file.size() + bs - 1) / bs * bs, 0);
      const size_t carved = image.size();
      std::vector<uint8_t> next = kit_tiff_header();
      next.resize(bs, 0);
      image.insert(image.end(), next.begin(), next.end());
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.ext, fc.ext);
      EXPECT_EQ(c.final_size, carved);
      ASSERT_GE(c.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), c.bytes.begin()));
    }
  }
}

// Test that a file whose strip comes last and ends odd with no pad byte
// (Ghostscript's tiffg4 device) ends at its strip when a byte other than
// zero follows; a zero there may be the pad ExifTool writes after the same
// layout, so it stays with the file.
TEST(TiffFixtureTest, OddStripEndWithoutPad) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_list();
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/gs_tiffg4_odd_end.tif.gz", &file));
  ASSERT_EQ(file.size() % 2, 1u);
  for (uint8_t after : {0x00, 0x01, 0xFF}) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::to_string(after) + " after, block size " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.push_back(after);
      image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, file.size() + (after == 0 ? 1 : 0));
    }
  }
}

// Test that Photoshop's layer data, when it ends the file, keeps the pad of
// its last block that lies past the tag's count (two bytes here) when they
// are zeros, as a pad is; other bytes there are not the file's.
TEST(TiffFixtureTest, PhotoshopLayerPadStaysWithTheFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_list();
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/photoshop_layers_last.tif.gz", &file));
  ASSERT_GE(file.size(), 2u);
  ASSERT_EQ(file[file.size() - 1], 0);
  ASSERT_EQ(file[file.size() - 2], 0);
  const std::vector<uint8_t> unpadded(file.begin(), file.end() - 2);
  for (uint8_t after : {0x00, 0x01}) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::to_string(after) + " after, block size " + std::to_string(bs));
      std::vector<uint8_t> image = unpadded;
      image.push_back(after);
      image.push_back(0);
      image.resize((image.size() + bs - 1) / bs * bs + 2 * bs, 0x5A);
      const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, after == 0 ? file.size() : unpadded.size());
    }
  }
}

// Test that the picture date comes from DateTimeOriginal of the Exif IFD.
TEST(TiffFixtureTest, DateFromExif) {
  std::vector<uint8_t> file;
  ASSERT_TRUE(kit_read_fixture("formats/exif_le_date.tif.gz", &file));
  EXPECT_EQ(tiff_date_from_exif(byte_view(file.data(), file.size())), date19_to_time("2021:03:04 05:06:07"));
  ASSERT_TRUE(kit_read_fixture("formats/exif_be_nikon.tif.gz", &file));
  EXPECT_EQ(tiff_date_from_exif(byte_view(file.data(), file.size())), date19_to_time("2019:12:31 23:59:58"));
  const std::vector<format_enable_t> list = tiff_list();
  const kit_carve_t c = kit_carve(list.data(), file, 0, 512);
  EXPECT_EQ(c.file_time, date19_to_time("2019:12:31 23:59:58"));
}

// ---- Crafted files ----

struct Entry {
  uint16_t tag, type;
  uint32_t count, value;
};

// Writes fields in one byte order into a growing buffer.
struct TiffWriter {
  bool be;
  std::vector<uint8_t> b;
  void at16(size_t off, uint16_t v) { be ? put_be16(b, off, v) : put_le16(b, off, v); }
  void at32(size_t off, uint32_t v) { be ? put_be32(b, off, v) : put_le32(b, off, v); }
  void header(uint32_t ifd0, uint16_t magic = 42) {
    if (b.size() < 8) b.resize(8);
    b[0] = b[1] = be ? 'M' : 'I';
    at16(2, magic);
    at32(4, ifd0);
  }
  // An IFD at off; returns the offset of its end.
  size_t ifd(size_t off, const std::vector<Entry>& entries, uint32_t next = 0) {
    at16(off, static_cast<uint16_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); i++) {
      const size_t e = off + 2 + 12 * i;
      at16(e, entries[i].tag);
      at16(e + 2, entries[i].type);
      at32(e + 4, entries[i].count);
      if (entries[i].type == 3 && entries[i].count == 1) {
        at16(e + 8, static_cast<uint16_t>(entries[i].value));
        at16(e + 10, 0);
      } else {
        at32(e + 8, entries[i].value);
      }
    }
    at32(off + 2 + 12 * entries.size(), next);
    return off + 6 + 12 * entries.size();
  }
  void text(size_t off, const char* s, size_t n) {
    if (b.size() < off + n) b.resize(off + n);
    memcpy(b.data() + off, s, n);
  }
};

file_recovery recognised(header_check_fn check, const std::vector<uint8_t>& bytes, int* result) {
  file_recovery next;
  next = file_recovery{};
  file_recovery_clear(&next);
  *result = kit_header_check(check, bytes, 4096, &next);
  return next;
}

struct HeaderCase {
  const char* name;
  bool be;
  const char* make;  // null: no Make tag
  size_t make_len;
  bool dng;
  bool cr2;
  const char* ext;
};

const HeaderCase kHeaderCases[] = {
    {"plain big-endian", true, nullptr, 0, false, false, "tif"},
    {"plain little-endian", false, nullptr, 0, false, false, "tif"},
    {"Nikon", true, "NIKON CORPORATION", 18, false, false, "nef"},
    {"Pentax", true, "PENTAX Corporation ", 20, false, false, "pef"},
    {"Pentax, short form", true, "PENTAX             ", 20, false, false, "pef"},
    {"Kodak", true, "Kodak", 6, false, false, "dcr"},
    {"Nikon text little-endian stays tif", false, "NIKON CORPORATION", 18, false, false, "tif"},
    {"Sony SR2", false, "SONY", 5, false, false, "sr2"},
    {"Sony ARW", false, "SONY DSC", 9, false, false, "arw"},
    {"DNG before Make", true, "NIKON CORPORATION", 18, true, false, "dng"},
    {"DNG little-endian", false, "SONY", 5, true, false, "dng"},
    {"CR2 before DNG", false, nullptr, 0, true, true, "cr2"},
};

// Test that the header checks pick the extension from CR2 marks, DNGVersion
// and Make, in that order.
TEST(TiffHeaderTest, ExtensionChoice) {
  for (const HeaderCase& hc : kHeaderCases) {
    SCOPED_TRACE(hc.name);
    TiffWriter w{hc.be, {}};
    w.header(16);
    if (hc.cr2) w.text(8, "CR\x02\x00", 4);
    std::vector<Entry> entries;
    if (hc.make != nullptr) entries.push_back({271, 2, static_cast<uint32_t>(hc.make_len), 200});
    if (hc.dng) entries.push_back({50706, 1, 4, 0x01040000});
    w.ifd(16, entries);
    if (hc.make != nullptr) w.text(200, hc.make, hc.make_len);
    int r = 0;
    const file_recovery fr = recognised(hc.be ? header_check_tif_be : header_check_tif_le, w.b, &r);
    ASSERT_EQ(r, 1);
    EXPECT_STREQ(fr.ext, hc.ext);
    EXPECT_EQ(fr.file_check, final_size_tif);
  }
}

// Test that an IFD0 inside the 8-byte header is refused by every TIFF check.
TEST(TiffHeaderTest, RefusesIfd0BelowEight) {
  for (header_check_fn check : {header_check_tif_be, header_check_tif_le, header_check_rw2}) {
    TiffWriter w{check == header_check_tif_be, {}};
    w.header(4, check == header_check_rw2 ? 0x55 : 42);
    w.b.resize(64);
    int r = 1;
    recognised(check, w.b, &r);
    EXPECT_EQ(r, 0);
  }
}

// Test that the two Olympus forms differ: "IIRO" is walked and dated,
// "IIRS" keeps its carved size.
TEST(TiffHeaderTest, OrfForms) {
  std::vector<uint8_t> ro = {0x49, 0x49, 0x52, 0x4F, 0x08, 0, 0, 0};
  std::vector<uint8_t> rs = {0x49, 0x49, 0x52, 0x53, 0x08, 0, 0, 0};
  int r = 0;
  file_recovery fr = recognised(header_check_orf, ro, &r);
  EXPECT_EQ(r, 1);
  EXPECT_STREQ(fr.ext, "orf");
  EXPECT_EQ(fr.file_check, final_size_tif);
  fr = recognised(kit_check_of(&format_orf, 0), rs, &r);
  EXPECT_EQ(r, 1);
  EXPECT_STREQ(fr.ext, "orf");
  EXPECT_EQ(fr.file_check, nullptr);
}

// Test that a TIFF header is a TIFF header whatever file is in progress:
// inside a JPEG (its Exif block) or a Fuji raw file (its sensor data) it is
// accepted, and the file in progress's holds function answers for it.
TEST(TiffHeaderTest, InsideOtherFiles) {
  TiffWriter w{false, {}};
  w.header(8);
  w.ifd(8, {{256, 3, 1, 1}, {0xF00D, 1, 1, 0}});
  const std::vector<uint8_t> fuji = {0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,
                                     0x01, 0x00, 0x00, 0xF0, 0x0D, 0x00, 0x01, 0x00};
  format_tally_t jpg_tally{0, 0, &format_jpg};
  format_tally_t raf_tally{0, 0, &format_raf};
  const struct {
    const char* name;
    format_tally_t* tally;
    const std::vector<uint8_t>* head;
  } rows[] = {
      {"inside a JPEG", &jpg_tally, &w.b},
      {"Fuji's sensor data inside a Fuji raw file", &raf_tally, &fuji},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery cur;
    cur = file_recovery{};
    file_recovery_clear(&cur);
    cur.tally = r.tally;
    cur.size = 8192;
    cur.expected_size = 1u << 20;
    file_recovery next;
    next = file_recovery{};
    EXPECT_EQ(kit_header_check(header_check_tif_le, *r.head, 4096, &next), 1);
    EXPECT_EQ(next.holds, holds_tif);
  }
}

file_recovery tif_record(const char* ext) {
  file_recovery fr;
  fr = file_recovery{};
  file_recovery_clear(&fr);
  fr.ext = ext;
  fr.file_check = final_size_tif;
  return fr;
}

struct WalkCase {
  const char* name;
  const char* ext;
  bool be;
  std::vector<Entry> ifd0;      // at offset 8
  size_t file_size;             // bytes of the kept file (zeros where not written)
  uint64_t expected;            // final size; 0 = rejected
};

// Test the IFD walk's answers on crafted files: ends from strips, tiles,
// thumbnails, outside data and the IFD itself; failures on broken order,
// missing data and bad sub-IFDs.
TEST(TiffWalkTest, CraftedEnds) {
  const std::vector<WalkCase> cases = {
      {"single strip", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}}, 4000, 1500},
      {"odd end: the word boundary after it", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 501}}, 4000, 1502},
      {"odd end at the carved end", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 501}}, 1501, 1501},
      {"odd end, then exactly one pad byte", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 501}}, 1502, 1502},
      {"odd end of a value after the strip: no pad", "tif", false,
       {{270, 2, 701, 1600}, {273, 4, 1, 1000}, {279, 4, 1, 500}}, 4000, 2301},
      {"single strip beyond the carved data", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 5000}}, 4000, 0},
      {"empty strips: the arrays end it", "tif", true, {{273, 4, 2, 100}, {279, 4, 2, 108}}, 4000, 116},
      {"thumbnail", "nef", true, {{513, 4, 1, 2000}, {514, 4, 1, 100}}, 4000, 2100},
      {"outside data counts", "tif", false, {{270, 2, 700, 3000}}, 4000, 3700},
      {"IFD extent counts", "tif", false, {{256, 3, 1, 5}}, 4000, 8 + 2 + 12 + 4},
      {"descending tags once", "tif", false, {{300, 3, 1, 0}, {200, 3, 1, 0}, {400, 3, 1, 0}}, 100, 8 + 2 + 36 + 4},
      {"descending tags twice", "tif", false, {{300, 3, 1, 0}, {200, 3, 1, 0}, {100, 3, 1, 0}}, 100, 0},
      {"descending tags twice in SR2", "sr2", false, {{300, 3, 1, 0}, {200, 3, 1, 0}, {100, 3, 1, 0}}, 100, 8 + 2 + 36 + 4},
      {"Exif IFD at offset 0", "tif", false, {{34665, 4, 1, 0}}, 100, 0},
      {"unknown tile offset", "tif", false, {{324, 4, 1, 0xFFFFFFFF}, {325, 4, 1, 10}}, 100, 8 + 2 + 24 + 4},
      {"strip ends one byte past the carved data", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 3001}}, 4000, 0},
      {"strip ends at the carved end", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 3000}}, 4000, 4000},
      // Sized by their own bytes: text, 16-bit numbers and fractions of
      // tags the walk does not know.
      {"unknown text tag", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE02, 2, 200, 1600}}, 4000, 1800},
      {"unknown SHORT tag", "tif", true, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE03, 3, 1, 3000}}, 4000, 1500},
      // What the walk cannot size keeps every carved byte.
      {"unknown LONG tag", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE01, 4, 1, 2000}}, 4000, 4000},
      {"unknown LONG tag in a NEF", "nef", true, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE01, 4, 1, 2000}}, 4000, 4000},
      {"unknown block", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE04, 7, 100, 1600}}, 4000, 4000},
      {"unknown field type", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {0xFE05, 20, 1, 7}}, 4000, 4000},
      {"strip of no length", "rw2", false, {{273, 4, 1, 1000}, {279, 4, 1, 0}}, 4000, 4000},
      {"thumbnail of no length", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {513, 4, 1, 2000}}, 4000, 4000},
      {"Panasonic RawDataOffset", "rw2", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {280, 4, 1, 2000}}, 4000, 4000},
      {"MinSampleValue outside RW2", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {280, 3, 1, 2000}}, 4000, 1500},
      {"DNG ExtraCameraProfiles", "dng", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {50933, 4, 1, 2000}}, 4000, 4000},
      {"old-style JPEG tables", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {519, 4, 1, 2000}}, 4000, 4000},
      {"maker note of unknown layout", "tif", true, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {37500, 7, 40, 2000}}, 4000, 4000},
      {"GPS IFD inside the header", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {34853, 4, 1, 4}}, 4000, 4000},
      {"GPS IFD beyond the carved data", "tif", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {34853, 4, 1, 5000}}, 4000, 4000},
      {"Sony pointer that is not in an ARW", "dng", false, {{273, 4, 1, 1000}, {279, 4, 1, 500}, {50740, 1, 4, 2000}}, 4000, 4000},
      // SubIFDs are walked in every kind; Sony's first ARW writer put the
      // raw data itself at the SubIFD offset.
      {"SubIFD that is no IFD", "tif", false, {{330, 4, 1, 1000}}, 4000, 0},
      {"ARW raw data at the SubIFD offset", "arw", false, {{330, 4, 1, 1000}}, 4000, 4000},
      {"ARW SubIFD offset beyond the carved data", "arw", false, {{330, 4, 1, 5000}}, 4000, 0},
  };
  for (const WalkCase& wc : cases) {
    SCOPED_TRACE(wc.name);
    TiffWriter w{wc.be, {}};
    w.header(8);
    w.ifd(8, wc.ifd0);
    w.b.resize(wc.file_size);
    // Strip arrays at 100 (offsets) and 108 (counts), when the case uses them.
    EXPECT_EQ(kit_final_size(tif_record(wc.ext), w.b), wc.expected);
  }
}

// Test Photoshop's layer data last in a crafted file of either byte order
// (a little-endian file writes every block field reversed: "MIB8", "ryaL"):
// its last block's pad past the tag's count is kept; a block whose length
// runs past the count, or data of no document data block, keeps nothing.
TEST(TiffWalkTest, PhotoshopLayerDataLast) {
  const struct {
    const char* name;
    bool be;
    uint32_t block_len;  // the Layr block's length field
    bool signature;      // the document data block's signature is there
    uint64_t expected;
  } rows[] = {
      {"little-endian", false, 6, true, 256},
      {"big-endian", true, 6, true, 256},
      {"block longer than the count", false, 10, true, 254},
      {"no document data block", false, 6, false, 254},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TiffWriter w{row.be, {}};
    w.header(8);
    // A strip of 20 bytes at 100; the layer data (54 bytes, its Layr block
    // 6 bytes of data, 2 short of a multiple of 4) at 200.
    w.ifd(8, {{273, 4, 1, 100}, {279, 4, 1, 20}, {37724, 7, 54, 200}});
    w.text(200, row.signature ? "Adobe Photoshop Document Data Block" : "Some other block of data of 35 bytes", 36);
    w.text(236, row.be ? "8BIMLayr" : "MIB8ryaL", 8);
    w.at32(244, row.block_len);
    w.text(248, "layers", 6);
    w.b.resize(256, 0);  // the two zeros of the pad
    w.b.resize(600, 0x5A);
    EXPECT_EQ(kit_final_size(tif_record("tif"), w.b), row.expected);
  }
}

// Test that arrays of SHORT strip offsets and byte counts (as tiffcp writes
// byte counts) are read, inline and at an offset, and cut the file at the
// furthest strip.
TEST(TiffWalkTest, ShortStripArrays) {
  for (bool be : {false, true}) {
    SCOPED_TRACE(be ? "big-endian" : "little-endian");
    // Two strips inline: offsets 300 and 400, counts 50 and 70.
    TiffWriter w{be, {}};
    w.header(8);
    w.ifd(8, {{273, 3, 2, 0}, {279, 3, 2, 0}});
    w.at16(8 + 2 + 8, 300);
    w.at16(8 + 2 + 10, 400);
    w.at16(8 + 2 + 12 + 8, 50);
    w.at16(8 + 2 + 12 + 10, 70);
    w.b.resize(1000);
    EXPECT_EQ(kit_final_size(tif_record("tif"), w.b), 470u);
    // Three strips at offsets 100 and 120: LONG offsets, SHORT counts.
    TiffWriter v{be, {}};
    v.header(8);
    v.ifd(8, {{273, 4, 3, 100}, {279, 3, 3, 120}});
    v.at32(100, 200);
    v.at32(104, 600);
    v.at32(108, 300);
    v.at16(120, 10);
    v.at16(122, 100);
    v.at16(124, 10);
    v.b.resize(2000);
    EXPECT_EQ(kit_final_size(tif_record("tif"), v.b), 700u);
  }
}

// Raw files built from their published layouts: a big-endian NEF-like file
// (Make, Exif IFD, SubIFDs holding a JPEG preview and the raw strips), a
// CR2-like chain of four IFDs, an Olympus ORF and a Panasonic RW2. Each is
// followed by slack bytes that are not part of it.
std::vector<uint8_t> raw_file(const char* kind) {
  const std::string k(kind);
  const bool be = k == "nef";
  TiffWriter w{be, {}};
  const uint16_t magic = k == "rw2" ? 0x55 : k == "orf" ? 0x4F52 : 42;
  // Olympus files always have IFD0 right after the header.
  const uint32_t ifd0 = k == "orf" ? 8 : 16;
  w.header(ifd0, magic);
  if (k == "cr2") w.text(8, "CR\x02\x00", 4);
  if (k == "nef") {
    // IFD0: Make, SubIFDs (two), Exif IFD; then the sub-IFDs and the data.
    w.ifd(16, {{271, 2, 18, 400}, {330, 4, 2, 420}, {34665, 4, 1, 500}});
    w.text(400, "NIKON CORPORATION", 18);
    w.at32(420, 600);
    w.at32(424, 700);
    w.ifd(500, {{33434, 5, 1, 560}, {36867, 2, 20, 540}});
    w.text(540, "2020:01:02 03:04:05", 20);
    w.ifd(600, {{513, 4, 1, 1000}, {514, 4, 1, 3000}});
    w.ifd(700, {{273, 4, 3, 800}, {279, 4, 3, 820}});
    w.at32(800, 4000);
    w.at32(804, 9000);
    w.at32(808, 14000);
    w.at32(820, 5000);
    w.at32(824, 5000);
    w.at32(828, 6000);  // the raw data ends at 20000, the last byte of the file
    w.b.resize(20000, 0x3C);
  } else if (k == "cr2") {
    w.ifd(16, {{273, 4, 1, 1000}, {279, 4, 1, 2000}}, 200);
    w.ifd(200, {{513, 4, 1, 3000}, {514, 4, 1, 1500}}, 300);
    w.ifd(300, {{273, 4, 1, 4500}, {279, 4, 1, 500}}, 400);
    w.ifd(400, {{273, 4, 1, 5000}, {279, 4, 1, 12346}});
    w.b.resize(17346, 0x3C);
  } else {
    w.ifd(ifd0, {{273, 4, 2, 200}, {279, 4, 2, 208}, {306, 2, 20, 220}});
    w.at32(200, 300);
    w.at32(204, 2300);
    w.at32(208, 2000);
    w.at32(212, 7000);
    w.text(220, "2018:05:06 07:08:09", 20);
    w.b.resize(9300, 0x3C);
  }
  return w.b;
}

// Test that raw files built from their layouts carve to their exact sizes.
TEST(TiffRawTest, CarvesToExactSize) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_list();
  std::vector<uint8_t> next_header;
  ASSERT_TRUE(kit_read_fixture("formats/sox_stereo16.wav.gz", &next_header));
  for (const char* kind : {"nef", "cr2", "orf", "rw2"}) {
    SCOPED_TRACE(kind);
    for (const std::string& f : kit_carve_everywhere(list.data(), raw_file(kind), kind, next_header)) ADD_FAILURE() << f;
  }
  const std::vector<uint8_t> nef = raw_file("nef");
  const kit_carve_t c = kit_carve(list.data(), nef, 0, 4096);
  EXPECT_EQ(c.file_time, date19_to_time("2020:01:02 03:04:05"));
}

// Test that a chain of IFDs is followed to its end (a multi-page file keeps
// its last page), while sub-IFDs nested five deep fail the walk.
TEST(TiffWalkTest, ChainsAndNesting) {
  TiffWriter w{false, {}};
  w.header(8);
  for (int i = 0; i < 10; i++) {
    const uint32_t at = 8 + 100 * i;
    w.ifd(at, {{273, 4, 1, 2000 + 10u * i}, {279, 4, 1, 10}}, i < 9 ? at + 100 : 0);
  }
  w.b.resize(4000);
  EXPECT_EQ(kit_final_size(tif_record("tif"), w.b), 2100u);

  // IFD0 -> sub-IFD -> ... five levels down.
  TiffWriter n{true, {}};
  n.header(8);
  for (int i = 0; i < 6; i++) n.ifd(8 + 100 * i, {{330, 4, 1, 8 + 100u * (i + 1)}});
  n.ifd(8 + 600, {{256, 3, 1, 1}});
  n.b.resize(2000);
  EXPECT_EQ(kit_final_size(tif_record("tif"), n.b), 0u);
  TiffWriter ok{true, {}};
  ok.header(8);
  for (int i = 0; i < 4; i++) ok.ifd(8 + 100 * i, {{330, 4, 1, 8 + 100u * (i + 1)}});
  ok.ifd(8 + 400, {{256, 3, 1, 1}});
  ok.b.resize(2000);
  EXPECT_EQ(kit_final_size(tif_record("tif"), ok.b), 8u + 400 + 18);
}

// Test that sub-IFD lists pointing back at their own IFD end the walk (as
// a failure) instead of looping.
TEST(TiffWalkTest, SelfReferenceTerminates) {
  TiffWriter w{false, {}};
  w.header(8);
  w.ifd(8, {{330, 4, 32, 100}}, 8);  // also its own next IFD
  for (int i = 0; i < 32; i++) w.at32(100 + 4 * i, 8);
  w.b.resize(1000);
  EXPECT_EQ(kit_final_size(tif_record("tif"), w.b), 0u);
}

// ---- JPEG streams inside TIFFs, on a block boundary ----

// Raw files whose JPEG preview (and the NEF's maker-note JPEG) starts on a
// block boundary, as one file in a block's size does on a card: an Exif
// preview at a multiple of 4096, a JFIF preview at 512 past one (a block
// boundary at 512-byte blocks only). And libtiff's JPEG-compressed TIFFs,
// whose strips and tiles are JPEG streams without tables and whose IFD
// comes last: a strip on a 512-byte boundary, a tile on a 4096-byte one.
const FixtureCase kJpegInsideFixtures[] = {
    {"sony_preview_exif_4096.arw.gz", "arw"},      {"sony_preview_jfif_512.arw.gz", "arw"},
    {"adobe_preview_exif_4096.dng.gz", "dng"},     {"adobe_preview_jfif_512.dng.gz", "dng"},
    {"panasonic_preview_exif_4096.rw2.gz", "rw2"}, {"panasonic_preview_jfif_512.rw2.gz", "rw2"},
    {"nikon_preview_exif_4096.nef.gz", "nef"},     {"nikon_preview_jfif_512.nef.gz", "nef"},
    {"canon_preview_exif_4096.cr2.gz", "cr2"},     {"canon_preview_jfif_512.cr2.gz", "cr2"},
    {"pentax_preview_exif_4096.pef.gz", "pef"},    {"pentax_preview_jfif_512.pef.gz", "pef"},
    {"tiffcp_jpeg_strips.tif.gz", "tif"},          {"tiffcp_jpeg_tiles.tif.gz", "tif"},
    // Strips that are whole JPEG pictures, tables included, the second at
    // 4096, placed by SHORT StripOffsets (and by LONG ones, the control):
    // only the directory, which comes first, says the picture is a strip.
    {"tiff_jpeg_strips_short.tif.gz", "tif"},      {"tiff_jpeg_strips_long.tif.gz", "tif"},
};

std::vector<format_enable_t> tiff_and_jpeg_list() {
  return kit_enable_list({&format_jpg, &format_tif, &format_orf, &format_rw2, &format_riff});
}

// Test that a JPEG stream on a block boundary inside a TIFF or raw file (a
// preview its directories place there, a strip without tables) stays in
// the file, which comes back whole instead of cut at the stream and lost.
TEST(TiffJpegInsideTest, StreamOnABlockBoundaryStaysInItsFile) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_and_jpeg_list();
  std::vector<uint8_t> next_header;
  ASSERT_TRUE(kit_read_fixture("formats/sox_stereo16.wav.gz", &next_header));
  for (const FixtureCase& fc : kJpegInsideFixtures) {
    SCOPED_TRACE(fc.file);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, fc.ext, next_header)) ADD_FAILURE() << f;
  }
}

struct FollowCase {
  const char* file;     // a TIFF-based file
  const char* ext;
  bool sized;           // cut at its end; else it keeps every carved byte
  const char* picture;  // a JPEG written at the next block boundary
};

const FollowCase kFollowCases[] = {
    {"sony_preview_exif_4096.arw.gz", "arw", true, "exiftool_exif_thumb.jpg.gz"},
    {"nikon_preview_jfif_512.nef.gz", "nef", true, "cjpeg_baseline.jpg.gz"},
    {"tiffcp_jpeg_tiles.tif.gz", "tif", true, "exiftool_exif_thumb.jpg.gz"},
    {"sony_unsized.arw.gz", "arw", false, "cjpeg_baseline.jpg.gz"},
    // Its preview is the data of its JpgFromRaw entry, a block the walk
    // cannot size: cut there, the file would lose it and be dropped.
    {"panasonic_jpgfromraw_exif_4096.rw2.gz", "rw2", false, "exiftool_exif_thumb.jpg.gz"},
    {"pentax_unsized.pef.gz", "pef", false, "exiftool_exif_thumb.jpg.gz"},
};

// Test that a picture the TIFF does not place, written right after it on a
// block boundary, ends the TIFF and comes back as a file of its own, after a
// file cut at its end and after one that keeps every carved byte.
TEST(TiffJpegInsideTest, PictureAfterTheFileStartsItsOwn) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = tiff_and_jpeg_list();
  for (const FollowCase& fc : kFollowCases) {
    std::vector<uint8_t> file, picture;
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.file, &file));
    ASSERT_TRUE(kit_read_fixture(std::string("formats/") + fc.picture, &picture));
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(fc.file) + " then " + fc.picture + " at " + std::to_string(bs));
      std::vector<uint8_t> image = file;
      image.resize((file.size() + bs - 1) / bs * bs, 0);
      const size_t at = image.size();
      image.insert(image.end(), picture.begin(), picture.end());
      const kit_carve_t t = kit_carve(list.data(), image, 0, bs);
      EXPECT_EQ(t.ext, fc.ext);
      EXPECT_EQ(t.carved, at);
      EXPECT_EQ(t.final_size, fc.sized ? file.size() : at);
      ASSERT_GE(t.bytes.size(), file.size());
      EXPECT_TRUE(std::equal(file.begin(), file.end(), t.bytes.begin()));
      const kit_carve_t j = kit_carve(list.data(), image, at, bs);
      EXPECT_EQ(j.ext, "jpg");
      EXPECT_EQ(j.bytes, picture);
    }
  }
}

// Test what a TIFF in progress says of a header inside it: proof where its
// directories place data (a JPEG pair, every strip of an array, an entry's
// own data, a maker-note preview), nothing elsewhere (inside data they
// size, past the file); a directory written after the data (libtiff's
// layout) claims the bytes before it while it is not carved, and proves the
// strip it places once the file is complete. The kept file's position is
// put back.
TEST(TiffHoldsTest, ProvesTheDataItsDirectoriesPlace) {
  std::vector<uint8_t> nef;
  ASSERT_TRUE(kit_read_fixture("formats/nikon_preview_exif_4096.nef.gz", &nef));
  // The two JPEG streams of the file: the preview at 4096 (from a SubIFD)
  // and the maker note's at 24576 (from the note's preview IFD).
  ASSERT_EQ(nef[4096], 0xFF);
  ASSERT_EQ(nef[24576], 0xFF);
  TiffWriter w{true, {}};
  w.header(8);
  w.ifd(8, {{46, 7, 200, 2600}, {273, 4, 3, 100}, {279, 4, 3, 112}, {513, 4, 1, 3000}, {514, 4, 1, 50}});
  w.at32(100, 1000);
  w.at32(104, 1536);
  w.at32(108, 2048);
  for (size_t k = 0; k < 3; k++) w.at32(112 + 4 * k, 500);
  w.b.resize(3050, 0);
  // Its one strip at 1024, its directory after it at 4000.
  TiffWriter last{false, {}};
  last.header(4000);
  last.b.resize(4000, 0x33);
  last.ifd(4000, {{256, 3, 1, 16}, {273, 4, 1, 1024}, {279, 4, 1, 2000}});
  struct HoldsCase {
    const char* name;
    const std::vector<uint8_t>* kept;
    size_t carved;  // the bytes carved up to the header (all of them once complete)
    uint64_t off;
    bool complete;
    hold_t expected;
  };
  const HoldsCase cases[] = {
      {"first strip", &w.b, 1000, 1000, false, HOLD_PROOF},
      {"middle strip", &w.b, 1536, 1536, false, HOLD_PROOF},
      {"last strip", &w.b, 2048, 2048, false, HOLD_PROOF},
      {"JPEG pair", &w.b, 3000, 3000, false, HOLD_PROOF},
      {"an entry's own data", &w.b, 2600, 2600, false, HOLD_PROOF},
      {"inside a strip", &w.b, 1024, 1024, false, HOLD_NONE},
      {"inside an entry's data", &w.b, 2700, 2700, false, HOLD_NONE},
      {"past the file", &w.b, 3050, 3072, false, HOLD_NONE},
      {"raw preview", &nef, 4096, 4096, false, HOLD_PROOF},
      {"maker-note preview", &nef, 24576, 24576, false, HOLD_PROOF},
      {"raw strip", &nef, 8260, 8260, false, HOLD_PROOF},
      {"inside the raw data", &nef, 10240, 10240, false, HOLD_NONE},
      {"past the raw file", &nef, nef.size(), (nef.size() + 511) / 512 * 512, true, HOLD_NONE},
      {"directory not carved yet", &last.b, 1024, 1024, false, HOLD_CLAIM},
      {"directory not carved yet, past it", &last.b, 4096, 4096, false, HOLD_NONE},
      {"directory carved once complete", &last.b, last.b.size(), 1024, true, HOLD_PROOF},
      {"inside the strip once complete", &last.b, last.b.size(), 1536, true, HOLD_NONE},
  };
  for (const HoldsCase& hc : cases) {
    SCOPED_TRACE(hc.name);
    file_recovery fr = tif_record("nef");
    fr.stream = scratch_file();
    ASSERT_NE(fr.stream, nullptr);
    ASSERT_EQ(fwrite(hc.kept->data(), 1, hc.carved, fr.stream), hc.carved);
    fr.size = hc.carved;
    const int64_t before = temp_stream_tell(fr.stream);
    const unsigned char block[1] = {0};
    EXPECT_EQ(holds_tif(&fr, hc.off, &format_jpg, hc.complete ? nullptr : block, hc.complete ? 0 : 1), hc.expected);
    EXPECT_EQ(temp_stream_tell(fr.stream), before);
    fclose(fr.stream);
  }
}

}  // namespace
