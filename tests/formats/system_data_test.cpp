// System, mail and personal data: event logs, address books and object
// databases followed record by record, files of declared size, the
// genealogy footer, and the header tests of every module (the Canon and
// Nikon side files that make no file included).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/format_kit.h"

namespace {

std::vector<format_enable_t> system_list() {
  return kit_enable_list({&format_tif, &format_ab, &format_ahn, &format_apple, &format_ctg, &format_dat,
                          &format_ds_store, &format_dsc, &format_evt, &format_fs, &format_hr9, &format_http,
                          &format_imb, &format_info, &format_itu});
}

std::string recognise(const std::vector<uint8_t>& bytes, file_recovery* next, uint32_t blocksize = 512) {
  const std::vector<format_enable_t> list = system_list();
  for (const format_enable_t* e = list.data(); e->descriptor != nullptr; e++) {
    if (e->descriptor == &format_tif) continue;
    for (const kit_signature_t& s : kit_signatures_of(e->descriptor)) {
      if (bytes.size() < s.offset + s.magic.size() ||
          !std::equal(s.magic.begin(), s.magic.end(), bytes.begin() + s.offset))
        continue;
      *next = kit_blank_record(blocksize);
      if (kit_header_check(s.check, bytes, blocksize, next) != 0) return next->ext;
    }
  }
  return "";
}

std::vector<uint8_t> text_bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> at(std::vector<uint8_t> b, size_t off, const std::vector<uint8_t>& bytes) {
  if (b.size() < off + bytes.size()) b.resize(off + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(off));
  return b;
}

// An address-book record: "LJ", kind, 0, big-endian length, filler.
std::vector<uint8_t> ab_record(uint8_t kind, uint32_t length, uint8_t byte3 = 0) {
  std::vector<uint8_t> r = {'L', 'J', kind, byte3};
  append_be32(r, length);
  r.resize(length < 8 ? 8 : length, 0x61);
  return r;
}

// An event-log record of the given length with the 4 marker bytes at +4.
std::vector<uint8_t> evt_record(uint32_t length, const std::vector<uint8_t>& marker) {
  std::vector<uint8_t> r(length, 0x33);
  put_le32(r, 0, length);
  return at(r, 4, marker);
}

std::vector<uint8_t> evt_header(uint32_t first_length) {
  std::vector<uint8_t> h(48, 0);
  put_le32(h, 0, 48);
  h = at(h, 4, text_bytes("LfLe"));
  put_le32(h, 44, 48);
  std::vector<uint8_t> r = evt_record(first_length < 8 ? 8 : first_length, text_bytes("LfLe"));
  put_le32(r, 0, first_length);
  h.insert(h.end(), r.begin(), r.end());
  return h;
}

// A FileStorage transaction: id, big-endian length, status, filler of the
// declared length, then the length again.
std::vector<uint8_t> fs_transaction(uint64_t length, uint8_t status) {
  std::vector<uint8_t> t(8, 0x01);
  append_be64(t, length);
  t.push_back(status);
  const uint64_t body = length + 8;
  if (body < 1 << 20) {
    t.resize(static_cast<size_t>(body), 0x5A);
    if (body >= 25) put_be64(t, static_cast<size_t>(body) - 8, length);
  }
  return t;
}

std::vector<uint8_t> fs_file(const std::vector<std::vector<uint8_t>>& transactions) {
  std::vector<uint8_t> f = text_bytes("FS21");
  for (const auto& t : transactions) f.insert(f.end(), t.begin(), t.end());
  return f;
}

std::vector<uint8_t> ds_store(uint32_t off, uint32_t len, uint32_t copy) {
  std::vector<uint8_t> b = {0, 0, 0, 1, 'B', 'u', 'd', '1'};
  append_be32(b, off);
  append_be32(b, len);
  append_be32(b, copy);
  b.resize(64, 0);
  return b;
}

std::vector<uint8_t> urlcache(uint32_t size) {
  std::vector<uint8_t> b = text_bytes("Client UrlCache MMF Ver 5.2");
  b.push_back(0);
  append_le32(b, size);
  b.resize(64, 0);
  return b;
}

std::vector<uint8_t> visit(size_t magic_at, bool named) {
  std::vector<uint8_t> b(80, 0x01);
  b = at(b, magic_at, text_bytes("NFPKDDAT"));
  if (named) b = at(b, magic_at + 44, text_bytes("BrowserVisit"));
  return b;
}

std::vector<uint8_t> itunes(uint32_t size) {
  std::vector<uint8_t> b = {'m', 'h', 'b', 'd', 0x68, 0, 0, 0};
  append_le32(b, size);
  b.resize(104, 0);
  return b;
}

struct HeaderCase {
  std::string name;
  std::vector<uint8_t> bytes;
  const char* ext;  // "" = refused
  uint64_t min_size;
  uint64_t expected_size;
  bool walked;  // a block check and a final-size check are set
};

std::vector<HeaderCase> header_cases() {
  std::vector<HeaderCase> t;
  t.push_back({"address book 1A", ab_record(0x1A, 100), "ab", 0, 100, true});
  t.push_back({"address book 0A of 8", ab_record(0x0A, 8), "ab", 0, 8, true});
  t.push_back({"address book kind 0B", ab_record(0x0B, 100), "", 0, 0, false});
  t.push_back({"address book byte 3 set", ab_record(0x1A, 100, 1), "", 0, 0, false});
  t.push_back({"address book first record of 7", ab_record(0x1A, 7), "", 0, 0, false});
  t.push_back({"genealogy", at(text_bytes(std::string("dbf") + '\0' + "xxxx"), 8, text_bytes("AHNENBLATT")), "ahn", 0,
               0, false});
  t.push_back({"genealogy without dbf", at(text_bytes("dbg0xxxx"), 8, text_bytes("AHNENBLATT")), "", 0, 0, false});
  t.push_back({"AppleDouble", {0, 5, 0x16, 7, 0, 2, 0, 0, 0, 0}, "apple", 0, 0, false});
  t.push_back({"Canon catalog", text_bytes("C:\\DCIM\\100CANON"), "ctg", 0, 0, false});
  t.push_back({"account data", {0x30, 0x7E, 0, 0, 0, 0, 0, 0, 1, 2}, "dat", 8, 0, false});
  t.push_back({"URL cache of 32768", urlcache(32768), "dat", 32, 32768, true});
  t.push_back({"URL cache of 32", urlcache(32), "dat", 32, 32, true});
  t.push_back({"URL cache of 31", urlcache(31), "", 0, 0, false});
  t.push_back({"browser visits at 4", visit(4, true), "dat", 60, 0, false});
  t.push_back({"browser visits at 10", visit(10, true), "dat", 66, 0, false});
  t.push_back({"browser visits at 4 unnamed", visit(4, false), "", 0, 0, false});
  t.push_back({"desktop store", ds_store(0x1000, 0x800, 0x1000), "DS_Store", 0x1800, 0, false});
  t.push_back({"desktop store, copy differs", ds_store(0x1000, 0x800, 0x1001), "", 0, 0, false});
  t.push_back({"desktop store, sum past 32 bits", ds_store(0xFFFFFFF0u, 0x100, 0xFFFFFFF0u), "DS_Store",
               0x1000000F0ull, 0, false});
  t.push_back({"event log", evt_header(120), "evt", 0, 48, true});
  t.push_back({"event log, first record of 7", evt_header(7), "", 0, 0, false});
  t.push_back({"object database", fs_file({fs_transaction(100, ' ')}), "fs", 0, 4, true});
  t.push_back({"object database, packed", fs_file({fs_transaction(15, 'p')}), "fs", 0, 4, true});
  t.push_back({"object database, status x", fs_file({fs_transaction(100, 'x')}), "", 0, 0, false});
  t.push_back({"object database, length 14", fs_file({fs_transaction(14, 'c')}), "", 0, 0, false});
  std::vector<uint8_t> hr9 = {0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0, 'H', 'e', 'r', 'e', 'd', 'i', 's', 0x99, 0x20};
  t.push_back({"genealogy (Heredis)", hr9, "hr9", 0, 0, false});
  t.push_back({"HTTP cache", text_bytes("HTTP/1.1 200 OK\r\nDate: Mon"), "http", 0, 0, false});
  t.push_back({"mail store", at({0x01}, 1, text_bytes(std::string("\0\0\0Incredimail 2", 17))), "imb", 16, 0, false});
  t.push_back({"thumbnail info",
               {'z', 'b', 'e', 'x', 4, 0, 0, 0x4C, 0, 0, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 9},
               "info",
               0,
               0,
               false});
  t.push_back({"iTunes database", itunes(5000), "itu", 104, 5000, true});
  t.push_back({"iTunes database of 11", itunes(11), "", 0, 0, false});
  return t;
}

// Test every header test of the system modules and the sizes they set.
TEST(SystemHeaderTest, CraftedHeaders) {
  for (const HeaderCase& c : header_cases()) {
    SCOPED_TRACE(c.name);
    file_recovery next;
    EXPECT_EQ(recognise(c.bytes, &next), c.ext);
    if (*c.ext == 0) continue;
    EXPECT_EQ(next.min_size, c.min_size);
    EXPECT_EQ(next.expected_size, c.expected_size);
    EXPECT_EQ(next.block_check != nullptr && next.file_check != nullptr, c.walked);
  }
}

// Test the block-size bounds of the record walks (below them: open end)
// and the Nikon check's buffer bound.
TEST(SystemHeaderTest, SmallBuffers) {
  file_recovery next;
  ASSERT_EQ(recognise(evt_header(120), &next, 4), "evt");
  EXPECT_EQ(next.block_check, nullptr);
  ASSERT_EQ(recognise(ab_record(0x1A, 100), &next, 4), "ab");
  EXPECT_EQ(next.block_check, nullptr);
  ASSERT_EQ(recognise(fs_file({fs_transaction(100, 'c')}), &next, 16), "fs");
  EXPECT_EQ(next.block_check, nullptr);
  ASSERT_EQ(recognise(fs_file({fs_transaction(100, 'c')}), &next, 17), "fs");
  EXPECT_NE(next.block_check, nullptr);

  const std::vector<kit_signature_t> dsc = kit_signatures_of(&format_dsc);
  ASSERT_EQ(dsc.size(), 1u);
  std::vector<uint8_t> buf(1024, 0);
  buf = at(buf, 588, text_bytes("MLT"));
  file_recovery out = kit_blank_record(512);
  EXPECT_EQ(dsc[0].check(buf.data(), 512, 0, &out), 0);
  EXPECT_EQ(dsc[0].check(buf.data(), 1024, 0, &out), 1);
  EXPECT_STREQ(out.ext, "dsc");
}

// Pads bytes to whole blocks of zeros and appends room for the walk.
std::vector<uint8_t> image_of(std::vector<uint8_t> file, size_t size) {
  file.resize(size, 0);
  return file;
}

// Test the record walks on built files, including where each stops.
TEST(SystemRecordTest, WalksEndWhereRecordsStop) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = system_list();
  std::vector<uint8_t> evt = evt_header(120);
  {
    const std::vector<uint8_t> eof = evt_record(40, {0x11, 0x11, 0x11, 0x11});
    evt.insert(evt.end(), eof.begin(), eof.end());
  }
  std::vector<uint8_t> evt_bad = evt_header(120);
  {
    const std::vector<uint8_t> r = evt_record(40, {0x11, 0x11, 0x22, 0x22});
    evt_bad.insert(evt_bad.end(), r.begin(), r.end());
  }
  // The event log built from its published layout, its end record marked
  // 11 11 11 22: no end record, so the log ends before it.
  std::vector<uint8_t> evt_real;
  ASSERT_TRUE(kit_read_fixture("formats/science/layout_three_records.evt.gz", &evt_real));
  ASSERT_EQ(evt_real.size(), 460u);
  ASSERT_EQ(evt_real[420 + 7], 0x11);
  evt_real[420 + 7] = 0x22;
  std::vector<uint8_t> ab = ab_record(0x1A, 300);
  for (uint32_t len : {700u, 64u, 1200u}) {
    const std::vector<uint8_t> r = ab_record(0x0A, len);
    ab.insert(ab.end(), r.begin(), r.end());
  }
  std::vector<uint8_t> ab_short = ab;
  {
    std::vector<uint8_t> r = ab_record(0x0A, 4);
    ab_short.insert(ab_short.end(), r.begin(), r.end());
  }
  const std::vector<uint8_t> fs =
      fs_file({fs_transaction(100, ' '), fs_transaction(600, 'p'), fs_transaction(2000, 'c'), fs_transaction(15, 'u')});
  std::vector<uint8_t> fs_wrap = fs_file({fs_transaction(100, ' ')});
  {
    const std::vector<uint8_t> w = fs_transaction(UINT64_MAX - 3, 'c');
    fs_wrap.insert(fs_wrap.end(), w.begin(), w.end());
    fs_wrap.resize(fs_wrap.size() + 200, 0x5A);
  }
  const struct {
    const char* name;
    std::vector<uint8_t> image;
    uint64_t expected;
  } rows[] = {
      {"event log: header, record of 120, end record of 40", image_of(evt, 16384), 208},
      {"event log: end record marked 11 11 22 22", image_of(evt_bad, 16384), 168},
      {"layout event log: end record marked 11 11 11 22", image_of(evt_real, 16384), 420},
      {"address book of four records", image_of(ab, 16384), 300 + 700 + 64 + 1200},
      {"address book ending with a record of 4", image_of(ab_short, 16384), 300 + 700 + 64 + 1200},
      {"object database of four transactions", image_of(fs, 16384), 4 + 108 + 608 + 2008 + 23},
      {"object database whose length would wrap", image_of(fs_wrap, 16384), 4 + 108},
  };
  for (const auto& r : rows) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(r.name) + ", block size " + std::to_string(bs));
      const kit_carve_t c = kit_carve(list.data(), r.image, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, r.expected);
    }
  }
}

// Test that the event logs built from their published layout carve exactly
// everywhere.
TEST(SystemFixtureTest, CarveExactly) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = system_list();
  for (const char* path : {"formats/science/layout_three_records.evt.gz", "formats/science/layout_forty_records.evt.gz"}) {
    SCOPED_TRACE(path);
    std::vector<uint8_t> file;
    ASSERT_TRUE(kit_read_fixture(path, &file));
    for (const std::string& f : kit_carve_everywhere(list.data(), file, "evt", kit_tiff_header())) ADD_FAILURE() << f;
  }
}

// Test that a URL cache index and an iTunes database carve to the size
// their headers declare.
TEST(SystemFixtureTest, DeclaredSizesCarveExactly) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = system_list();
  std::vector<uint8_t> cache = urlcache(32768);
  const std::vector<uint8_t> body = kit_random_bytes(32768, 5);
  cache.insert(cache.end(), body.begin() + 64, body.end());
  for (const std::string& f : kit_carve_everywhere(list.data(), cache, "dat", kit_tiff_header())) ADD_FAILURE() << f;
  std::vector<uint8_t> itu = itunes(3000);
  itu.resize(3000, 0x44);
  for (const std::string& f : kit_carve_everywhere(list.data(), itu, "itu", kit_tiff_header())) ADD_FAILURE() << f;
}

// Test the genealogy footer: the file ends 76 bytes after its last marker;
// one without a marker after its header is rejected.
TEST(SystemFixtureTest, GenealogyFooter) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = system_list();
  const std::vector<uint8_t> head = {0xC0, 0xDE, 0xCA, 0xFE, 0, 0, 0, 0, 'H', 'e', 'r', 'e', 'd', 'i', 's', 0x99, 0x20};
  std::vector<uint8_t> f = kit_random_bytes(12288, 3);
  f = at(f, 0, head);
  // Random filler could hold the marker by chance; clear any, then place it.
  for (size_t i = 4; i + 4 <= f.size(); i++) {
    if (f[i] == 0xC0 && f[i + 1] == 0xDE && f[i + 2] == 0xCA && f[i + 3] == 0xFE) f[i] = 0;
  }
  std::vector<uint8_t> with = at(f, 4000, {0xC0, 0xDE, 0xCA, 0xFE});
  with = at(with, 10000, {0xC0, 0xDE, 0xCA, 0xFE});
  const kit_carve_t c = kit_carve(list.data(), with, 0, 512);
  ASSERT_TRUE(c.recognised);
  EXPECT_EQ(c.final_size, 10080u);
  const kit_carve_t none = kit_carve(list.data(), f, 0, 512);
  ASSERT_TRUE(none.recognised);
  EXPECT_EQ(none.final_size, 0u);
}

// Test that the open-ended files run to the next header and keep their
// minimum sizes: the desktop store built from its layout, AppleDouble,
// mail store and a store cut below its root block (rejected).
TEST(SystemFixtureTest, OpenEndsRunToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = system_list();
  std::vector<uint8_t> store;
  ASSERT_TRUE(kit_read_fixture("formats/science/layout_6148.DS_Store.gz", &store));
  ASSERT_EQ(store.size(), 6148u);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = store;
    image.resize(8192, 0);
    const std::vector<uint8_t> t = kit_tiff_header();
    image.insert(image.end(), t.begin(), t.end());
    image.resize(16384, 0);
    const kit_carve_t c = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(c.recognised);
    EXPECT_EQ(c.ext, "DS_Store");
    EXPECT_EQ(c.final_size, 8192u);
    // Cut at 4096, before its root block ends: below its minimum size.
    std::vector<uint8_t> cut(store.begin(), store.begin() + 4096);
    // Reserved first: GCC 12 at -O3 takes the growing insert below for an
    // out-of-bounds copy (a false -Warray-bounds).
    cut.reserve(4096 + t.size());
    cut.insert(cut.end(), t.begin(), t.end());
    cut.resize(8192, 0);
    const kit_carve_t s = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(s.recognised);
    EXPECT_EQ(s.final_size, 0u);
  }
}

}  // namespace
