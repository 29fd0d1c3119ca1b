// Application data files whose headers give no size but whose structure
// does: captures (packet records), time-zone files (counted data blocks and
// the footer), torrents (one bencoded dictionary), compiled resources (a
// chain of entries) and compiled Python modules (one marshalled code
// object). Real files carve to their exact sizes at every
// block size, start and trailer; damaged and truncated files end after the
// last part the structure proves, never beyond the carved bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> sized_list() {
  return kit_enable_list({&format_tif, &format_pcap, &format_tz, &format_torrent, &format_res, &format_pyc});
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/appdata/" + name + ".gz"); }

void put_le32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_be32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t get_le32(const std::vector<uint8_t>& b, size_t off) {
  return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

// Carves bytes placed at the start of an image, padded with zeros to whole
// blocks and followed by two blocks of zeros; the final size (0 = rejected).
kit_carve_t carve_alone(const std::vector<uint8_t>& bytes, uint32_t bs) {
  const std::vector<format_enable_t> list = sized_list();
  std::vector<uint8_t> image = bytes;
  image.resize((image.size() + bs - 1) / bs * bs + 2 * static_cast<size_t>(bs), 0);
  return kit_carve(list.data(), image, 0, bs);
}

struct ExactCase {
  const char* file;
  const char* ext;
  bool everywhere;  // all starts, trailers and misaligned windows; else the three block sizes
};

void check_exact(const ExactCase* begin, const ExactCase* end) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = sized_list();
  for (const ExactCase* c = begin; c != end; c++) {
    SCOPED_TRACE(c->file);
    const std::vector<uint8_t> file = fixture(c->file);
    ASSERT_FALSE(file.empty());
    const std::vector<std::string> failures =
        c->everywhere ? kit_carve_everywhere(list.data(), file, c->ext, kit_tiff_header())
                      : kit_carve_block_sizes(list.data(), file, c->ext, kit_tiff_header());
    for (const std::string& f : failures) ADD_FAILURE() << f;
  }
}

// A damaged or cut file and the size it must come out at, at each block size.
struct DamageCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint64_t want;  // final size (0 = rejected)
};

void check_damage(const std::vector<DamageCase>& cases, const char* ext) {
  ScopedLogMute mute;
  for (const DamageCase& c : cases) {
    for (uint32_t bs : {512u, 4096u, 65536u}) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(bs));
      const kit_carve_t r = carve_alone(c.bytes, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, ext);
      EXPECT_EQ(r.final_size, c.want);
      EXPECT_LE(r.final_size, r.carved);
      if (r.final_size != 0 && r.final_size <= c.bytes.size()) {
        EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), c.bytes.begin()));
      }
    }
  }
}

// ---- Captures ---------------------------------------------------------------------

const ExactCase kPcapFiles[] = {
    {"scapy_mixed.pcap", "pcap", true},
    {"tcpdump_loopback.pcap", "pcap", true},
    {"scapy_udp.pcap", "pcap", false},
};

// Test that captures written by scapy and by tcpdump carve to exactly
// their size: the walk follows records across blocks and ends after the
// last packet.
TEST(AppDataSizeTest, CapturesCarveToTheirExactSize) { check_exact(std::begin(kPcapFiles), std::end(kPcapFiles)); }

// Offsets of each record of a capture, and the end of the last.
std::vector<size_t> pcap_records(const std::vector<uint8_t>& f) {
  std::vector<size_t> at;
  size_t off = 24;
  while (off + 16 <= f.size()) {
    at.push_back(off);
    off += 16 + get_le32(f, off + 8);
  }
  at.push_back(off);
  return at;
}

// Test that a capture ends before a record that is damaged (microseconds
// out of range, captured length above the snapshot length or above the
// original length), keeping every packet before it.
TEST(AppDataSizeTest, CapturesEndBeforeABadRecord) {
  const std::vector<uint8_t> file = fixture("tcpdump_loopback.pcap");
  ASSERT_FALSE(file.empty());
  const std::vector<size_t> rec = pcap_records(file);
  ASSERT_EQ(rec.back(), file.size());
  ASSERT_GT(rec.size(), 12u);
  std::vector<DamageCase> cases;
  {
    std::vector<uint8_t> b = file;
    put_le32(b, rec[7] + 4, 1000000);
    cases.push_back({"microseconds of record 7 out of range", b, rec[7]});
  }
  {
    std::vector<uint8_t> b = file;
    put_le32(b, rec[9] + 8, 262145);
    put_le32(b, rec[9] + 12, 262145);
    cases.push_back({"record 9 longer than the snapshot length", b, rec[9]});
  }
  {
    std::vector<uint8_t> b = file;
    put_le32(b, rec[3] + 12, get_le32(b, rec[3] + 8) - 1);
    cases.push_back({"record 3 captured more than it saw", b, rec[3]});
  }
  {
    std::vector<uint8_t> b(file.begin(), file.begin() + 24);
    cases.push_back({"no packets", b, 24});
  }
  {
    // A snapshot length of 100: the first record longer than 100 ends it.
    std::vector<uint8_t> b = file;
    put_le32(b, 16, 100);
    size_t first_long = 0;
    for (size_t i = 0; i + 1 < rec.size(); i++) {
      if (get_le32(file, rec[i] + 8) > 100) {
        first_long = rec[i];
        break;
      }
    }
    ASSERT_NE(first_long, 0u);
    cases.push_back({"snapshot length 100", b, first_long});
  }
  check_damage(cases, "pcap");
}

// Carves the first cut bytes of file followed, on the next block, by
// another format's header (the data of the file is lost from there on).
kit_carve_t carve_cut(const std::vector<uint8_t>& file, size_t cut, uint32_t bs) {
  const std::vector<format_enable_t> list = sized_list();
  std::vector<uint8_t> image(file.begin(), file.begin() + cut);
  image.resize((image.size() + bs - 1) / bs * bs, 0);
  const std::vector<uint8_t> next = kit_tiff_header();
  image.insert(image.end(), next.begin(), next.end());
  image.resize(image.size() + 2 * static_cast<size_t>(bs), 0);
  return kit_carve(list.data(), image, 0, bs);
}

// Test that a capture whose blocks end inside a record (another file's
// header follows) ends before that record, at every block boundary that
// falls inside the capture.
TEST(AppDataSizeTest, CapturesCutByTheNextFileEndBeforeTheCutRecord) {
  ScopedLogMute mute;
  for (const char* name : {"tcpdump_loopback.pcap", "scapy_mixed.pcap"}) {
    const std::vector<uint8_t> file = fixture(name);
    ASSERT_FALSE(file.empty());
    const std::vector<size_t> rec = pcap_records(file);
    for (uint32_t bs : {512u, 4096u}) {
      for (size_t cut = bs; cut < file.size(); cut += bs) {
        SCOPED_TRACE(std::string(name) + ", block size " + std::to_string(bs) + ", cut at " + std::to_string(cut));
        size_t want = 24;
        for (size_t i = 0; i + 1 < rec.size() && rec[i + 1] <= cut; i++) want = rec[i + 1];
        const kit_carve_t r = carve_cut(file, cut, bs);
        ASSERT_TRUE(r.recognised);
        EXPECT_EQ(r.carved, cut);
        EXPECT_EQ(r.final_size, want);
      }
    }
  }
}

// ---- Time-zone files ---------------------------------------------------------------

const ExactCase kTzFiles[] = {
    {"tzdata_europe_paris.tz", "tz", true},
    {"zic_fat_guernsey.tz", "tz", true},
    {"built_v1_new_york.tz", "tz", true},
    {"tzdata_utc.tz", "tz", false},
    {"zic_slim_paris.tz", "tz", false},
    {"zic_fat_sao_paulo.tz", "tz", false},
    {"tzdata_right_london.tz", "tz", false},
};

// Test that time-zone files of versions 1 and 2 (zic's slim and fat output,
// with and without leap seconds) carve to exactly their size.
TEST(AppDataSizeTest, TimeZoneFilesCarveToTheirExactSize) { check_exact(std::begin(kTzFiles), std::end(kTzFiles)); }

uint32_t get_be32(const std::vector<uint8_t>& b, size_t off) {
  return (static_cast<uint32_t>(b[off]) << 24) | (b[off + 1] << 16) | (b[off + 2] << 8) | b[off + 3];
}

// Ends of the first and second data blocks of a version 2 file, read from
// the counts as RFC 8536 lays them out.
void tz_block_ends(const std::vector<uint8_t>& f, size_t* v1_end, size_t* v2_end) {
  auto block = [&](size_t h, size_t time_size) {
    const size_t isut = get_be32(f, h + 20), isstd = get_be32(f, h + 24), leap = get_be32(f, h + 28);
    const size_t time = get_be32(f, h + 32), type = get_be32(f, h + 36), chr = get_be32(f, h + 40);
    return h + 44 + time * time_size + time + type * 6 + chr + leap * (time_size + 4) + isstd + isut;
  };
  *v1_end = block(0, 4);
  *v2_end = block(*v1_end, 8);
}

// Test that a time-zone file ends before the part its counts cannot account
// for: a broken second header ends it after the first data block, a broken
// footer after the second; a broken first header leaves only the header.
TEST(AppDataSizeTest, TimeZoneFilesEndBeforeABrokenPart) {
  const std::vector<uint8_t> file = fixture("zic_fat_guernsey.tz");
  ASSERT_FALSE(file.empty());
  size_t v1_end = 0, v2_end = 0;
  tz_block_ends(file, &v1_end, &v2_end);
  ASSERT_LT(v2_end + 2, file.size());
  ASSERT_EQ(file[v2_end], '\n');
  std::vector<DamageCase> cases;
  auto with = [&](const char* name, std::function<void(std::vector<uint8_t>&)> change, uint64_t want) {
    std::vector<uint8_t> b = file;
    change(b);
    cases.push_back({name, b, want});
  };
  with("second header without types", [&](std::vector<uint8_t>& b) { put_be32(b, v1_end + 36, 0); }, v1_end);
  with("second header with a different version", [&](std::vector<uint8_t>& b) { b[v1_end + 4] = '3'; }, v1_end);
  with("second header with too many transitions",
       [&](std::vector<uint8_t>& b) { put_be32(b, v1_end + 32, 0x7FFFFFFF); }, v1_end);
  with("second header with a UT count not the type count",
       [&](std::vector<uint8_t>& b) { put_be32(b, v1_end + 20, get_be32(b, v1_end + 36) + 1); }, v1_end);
  with("footer without its newline", [&](std::vector<uint8_t>& b) { b[v2_end] = 'X'; }, v2_end);
  with("footer with a control character", [&](std::vector<uint8_t>& b) { b[v2_end + 2] = 0x01; }, v2_end);
  with("footer never closed", [&](std::vector<uint8_t>& b) {
    b.resize(v2_end + 1);
    b.resize(v2_end + 600, 'A');
  }, v2_end);
  with("first header without abbreviations", [&](std::vector<uint8_t>& b) { put_be32(b, 40, 0); }, 44);
  with("first header with 257 types", [&](std::vector<uint8_t>& b) { put_be32(b, 36, 257); }, 44);
  with("version 1 with junk after its data block", [&](std::vector<uint8_t>& b) {
    b[4] = 0;
    for (size_t i = v1_end; i < b.size(); i++) b[i] = static_cast<uint8_t>(i * 7);
  }, v1_end);
  check_damage(cases, "tz");
}

// Test that a time-zone file whose blocks end inside a data block (another
// file's header follows) keeps the bytes carved, never more.
TEST(AppDataSizeTest, TimeZoneFilesCutInsideADataBlockKeepWhatWasCarved) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("zic_fat_guernsey.tz");
  ASSERT_FALSE(file.empty());
  size_t v1_end = 0, v2_end = 0;
  tz_block_ends(file, &v1_end, &v2_end);
  for (size_t cut : {size_t{512}, size_t{1024}, v2_end / 512 * 512}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    ASSERT_LT(cut, v2_end);
    ASSERT_NE(cut, v1_end);
    const kit_carve_t r = carve_cut(file, cut, 512);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.carved, cut);
    EXPECT_EQ(r.final_size, cut);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), file.begin()));
  }
}

// ---- Torrents ------------------------------------------------------------------------

const ExactCase kTorrentFiles[] = {
    {"mktorrent_single.torrent", "torrent", true},
    {"mktorrent_multi.torrent", "torrent", true},
    {"mktorrent_many_pieces.torrent", "torrent", true},
    {"mktorrent_comment.torrent", "torrent", false},
};

// Test that torrents of one file, of a folder, and with a "pieces" string
// longer than a block carve to exactly their size: the dictionary's
// closing "e" ends them, whatever follows.
TEST(AppDataSizeTest, TorrentsCarveToTheirExactSize) {
  check_exact(std::begin(kTorrentFiles), std::end(kTorrentFiles));
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Test that a torrent ends before the first byte that is not bencoding or
// breaks its bounds, and right after its dictionary when junk follows.
TEST(AppDataSizeTest, TorrentsEndBeforeABadByte) {
  const std::string good =
      "d8:announce9:udp://x/a4:infod6:lengthi-5e4:name1:a12:piece lengthi32768e6:pieces20:ABCDEFGHIJKLMNOPQRSTee";
  std::vector<DamageCase> cases;
  cases.push_back({"good", text_bytes(good), good.size()});
  cases.push_back({"junk after the dictionary", text_bytes(good + "junk9:e" + std::string(3000, 'x')), good.size()});
  {
    std::string s = good;
    s[s.find("6:length") + 1] = ';';
    cases.push_back({"a key length without its colon", text_bytes(s), good.find("6:length") + 1});
  }
  {
    std::string s = good;
    const size_t at = s.find("i32768e");
    s.replace(at, 7, "ie00000");
    cases.push_back({"an integer without digits", text_bytes(s), at + 1});
  }
  {
    std::string s = good;
    const size_t at = s.find("4:name");
    s.replace(at, 6, "i1e1:a");
    cases.push_back({"an integer as a dictionary key", text_bytes(s), at});
  }
  {
    std::string s = good;
    const size_t at = s.find("12:piece");
    s.replace(at, 2, "0000000000012");
    cases.push_back({"a string length of eleven digits", text_bytes(s), at + 10});
  }
  {
    std::string s = good;
    const size_t at = s.find("20:ABCD");
    s.replace(at, 2, "268435457");  // one byte above the longest string taken
    cases.push_back({"a string longer than the cap", text_bytes(s), at + 8});
  }
  {
    const size_t at = good.find("4:info");
    std::string s = good.substr(0, at) + "4:deep" + std::string(70, 'l') + std::string(70, 'e') + "e";
    // The top dictionary is one of the 64 levels: the 64th list is refused.
    cases.push_back({"lists nested 70 deep", text_bytes(s), at + 6 + 63});
  }
  {
    std::string s = good;
    const size_t at = s.find("e4:name");  // the integer's "e"; then a dictionary value is missing before "e"
    s = s.substr(0, at + 1) + "4:namee" + std::string(100, ' ');
    cases.push_back({"a key without its value", text_bytes(s), at + 7});
  }
  check_damage(cases, "torrent");
}

// Test that a torrent whose blocks end inside its "pieces" string (another
// file's header follows) keeps the bytes carved, never more.
TEST(AppDataSizeTest, TorrentsCutInsideTheirPiecesKeepWhatWasCarved) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("mktorrent_many_pieces.torrent");
  ASSERT_GT(file.size(), 8192u);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE("block size " + std::to_string(bs));
    const kit_carve_t r = carve_cut(file, 2 * bs, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, 2u * bs);
    EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), file.begin()));
  }
}

// ---- Compiled resources ------------------------------------------------------------

const ExactCase kResFiles[] = {
    {"windres_icon_rcdata.res", "res", true},
    {"windres_strings.res", "res", true},
    {"windres_dialog.res", "res", false},
};

// Test that resource files written by windres (string tables, version
// information, a dialog, an icon, a 12000-byte RCDATA entry, string type
// names) carve to exactly their size.
TEST(AppDataSizeTest, ResourceFilesCarveToTheirExactSize) { check_exact(std::begin(kResFiles), std::end(kResFiles)); }

// Offsets of each entry of a resource file, and the end of the last.
std::vector<size_t> res_entries(const std::vector<uint8_t>& f) {
  std::vector<size_t> at;
  size_t off = 0;
  while (off + 8 <= f.size()) {
    at.push_back(off);
    off += (get_le32(f, off) + get_le32(f, off + 4) + 3) / 4 * 4;
  }
  at.push_back(off);
  return at;
}

// Test that a resource file ends before an entry whose header size or data
// size breaks the format's bounds.
TEST(AppDataSizeTest, ResourceFilesEndBeforeABadEntry) {
  const std::vector<uint8_t> file = fixture("windres_icon_rcdata.res");
  ASSERT_FALSE(file.empty());
  const std::vector<size_t> e = res_entries(file);
  ASSERT_EQ(e.back(), file.size());
  ASSERT_EQ(e.size(), 8u);
  std::vector<DamageCase> cases;
  auto with = [&](const char* name, std::function<void(std::vector<uint8_t>&)> change, uint64_t want) {
    std::vector<uint8_t> b = file;
    change(b);
    cases.push_back({name, b, want});
  };
  with("header size below 32", [&](std::vector<uint8_t>& b) { put_le32(b, e[2] + 4, 28); }, e[2]);
  with("header size not a multiple of 4", [&](std::vector<uint8_t>& b) { put_le32(b, e[3] + 4, 34); }, e[3]);
  with("header size past its cap", [&](std::vector<uint8_t>& b) { put_le32(b, e[4] + 4, 8196); }, e[4]);
  with("data size past its cap", [&](std::vector<uint8_t>& b) { put_le32(b, e[5], 0x10000001); }, e[5]);
  with("an empty type", [&](std::vector<uint8_t>& b) {
    b[e[6] + 8] = 0;
    b[e[6] + 9] = 0;
  }, e[6]);
  with("zeros after the empty entry", [&](std::vector<uint8_t>& b) { b.assign(b.begin(), b.begin() + 32); b.resize(700, 0); },
       32);
  check_damage(cases, "res");
}

// Test that a resource file whose blocks end inside an entry (another
// file's header follows) ends before that entry.
TEST(AppDataSizeTest, ResourceFilesCutInsideAnEntryEndBeforeIt) {
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("windres_icon_rcdata.res");
  ASSERT_FALSE(file.empty());
  const std::vector<size_t> e = res_entries(file);
  for (uint32_t bs : {512u, 4096u}) {
    for (size_t cut = bs; cut < file.size(); cut += bs) {
      SCOPED_TRACE("block size " + std::to_string(bs) + ", cut at " + std::to_string(cut));
      size_t want = 0;
      for (size_t i = 0; i + 1 < e.size() && e[i + 1] <= cut; i++) want = e[i + 1];
      const kit_carve_t r = carve_cut(file, cut, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.final_size, want);
      EXPECT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), file.begin()));
    }
  }
}

// ---- Compiled modules ----------------------------------------------------------------

const ExactCase kPycFiles[] = {
    {"python27_module.pyc", "pyc", true},
    {"marshal4_as34_module.pyc", "pyc", true},
    {"built_py15_module.pyc", "pyc", true},
    {"marshal2_as32_module.pyc", "pyc", false},
    {"built_py20_module.pyc", "pyc", false},
    {"built_py22_module.pyc", "pyc", false},
    {"built_py27.pyc", "pyc", false},
    {"built_py32.pyc", "pyc", false},
    {"built_py34.pyc", "pyc", false},
};

// Test that compiled modules of 1.5 to 3.4 layouts (a real 2.7 file, real
// marshal streams of formats 2 and 4, files built in the 16-bit layouts)
// carve to exactly the end of their module code object.
TEST(AppDataSizeTest, CompiledModulesCarveToTheirExactSize) {
  check_exact(std::begin(kPycFiles), std::end(kPycFiles));
}

// Test that a compiled module whose marshal stream cannot be read to its
// end (a bad type, a bad reference, a flag its version lacks, nesting past
// the cap, a cut) keeps every carved byte, as a file without a size does.
TEST(AppDataSizeTest, CompiledModulesWithABrokenStreamKeepTheirCarvedSize) {
  ScopedLogMute mute;
  const std::vector<uint8_t> py27 = fixture("python27_module.pyc");
  const std::vector<uint8_t> py34 = fixture("marshal4_as34_module.pyc");
  ASSERT_FALSE(py27.empty());
  ASSERT_FALSE(py34.empty());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    std::vector<uint8_t> b = py27;
    b[8 + 1 + 16] = '?';  // the code string's type
    cases.push_back({"an unknown type", b});
  }
  {
    std::vector<uint8_t> b = py27;
    b[8 + 1 + 16] |= 0x80;
    cases.push_back({"a reference flag in a 2.7 file", b});
  }
  {
    // A 3.4 module whose first object after the counts is a reference to
    // an object not yet read.
    std::vector<uint8_t> b(py34.begin(), py34.begin() + 12 + 1 + 20);
    b.push_back('r');
    for (uint8_t x : std::initializer_list<uint8_t>{9, 0, 0, 0}) b.push_back(x);
    b.resize(b.size() + 300, 'N');
    cases.push_back({"a reference ahead of its object", b});
  }
  {
    // 2.7 module whose code string is a tuple nested 300 deep.
    std::vector<uint8_t> b(py27.begin(), py27.begin() + 8 + 1 + 16);
    for (int i = 0; i < 300; i++) {
      for (uint8_t x : std::initializer_list<uint8_t>{'(', 1, 0, 0, 0}) b.push_back(x);
    }
    b.resize(b.size() + 400, 'N');
    cases.push_back({"tuples nested 300 deep", b});
  }
  {
    // Cut at a block boundary; zeros (never a type) pad it at 4096.
    std::vector<uint8_t> b(py27.begin(), py27.begin() + 2048);
    cases.push_back({"cut at 2048 bytes", b});
  }
  for (const Case& c : cases) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + ", block size " + std::to_string(bs));
      const kit_carve_t r = carve_cut(c.bytes, c.bytes.size(), bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, "pyc");
      EXPECT_EQ(r.final_size, r.carved);
    }
  }
}

}  // namespace
