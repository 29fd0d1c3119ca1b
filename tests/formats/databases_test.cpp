// Databases, mail stores, registry hives and property lists: real SQLite
// databases, binary property lists, dBase tables and Berkeley DB files carve
// to their exact lengths; crafted headers pin each module's field tests, its
// declared sizes, its refusals inside files of its own kind, and what is kept
// of a truncated or damaged file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/file_databases.h"
#include "formats/formats.h"
#include "tests/support/byte_writer.h"
#include "tests/support/carve_block_sizes.h"
#include "tests/support/format_kit.h"

namespace {

const format_descriptor_t* const kAllDatabases[] = {
    &format_1cd,   &format_db,    &format_accdb, &format_atd,   &format_berkeley_db, &format_dbf,
    &format_dmp,   &format_dta,   &format_edb,   &format_fbk,   &format_fdb,         &format_fob,
    &format_fp5,   &format_fp7,   &format_ibd,   &format_ldf,   &format_mdb,         &format_mdf,
    &format_myo,   &format_myi,   &format_nk2,   &format_nsf,   &format_one,         &format_paf,
    &format_dump_pgsql, &format_plist, &format_pst, &format_qbb, &format_qdf,         &format_reg,
    &format_sav,   &format_sqlite, &format_sqm,  &format_png,
};

std::vector<format_enable_t> database_list() {
  std::vector<format_enable_t> list;
  for (const format_descriptor_t* d : kAllDatabases) list.push_back({d, 1});
  list.push_back({nullptr, 0});
  return list;
}

std::vector<uint8_t> fixture(const std::string& name) { return kit_fixture("formats/databases/" + name); }

void put_text(std::vector<uint8_t>& b, size_t off, const char* text) {
  const size_t n = strlen(text);
  if (b.size() < off + n) b.resize(off + n, 0);
  memcpy(b.data() + off, text, n);
}

// ---- Real files ----------------------------------------------------------------

struct RealFile {
  const char* name;
  const char* ext;
  bool everywhere;  // also through every start, trailer and alignment
};

void carve_real_files(const std::vector<RealFile>& files) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  for (const RealFile& f : files) {
    SCOPED_TRACE(f.name);
    const std::vector<uint8_t> bytes = fixture(f.name);
    ASSERT_FALSE(bytes.empty());
    const std::vector<std::string> fails = f.everywhere ? kit_carve_everywhere(list.data(), bytes, f.ext, kit_png_header())
                                                        : kit_carve_block_sizes(list.data(), bytes, f.ext, kit_png_header());
    for (const std::string& s : fails) ADD_FAILURE() << s;
  }
}

// Test that real SQLite databases (page sizes 512 to 65536, one left in WAL
// mode) carve to their exact length and bytes at every block size.
TEST(DatabasesFixtureTest, SqliteCarvesToExactSize) {
  carve_real_files({{"sqlite3_page512.sqlite.gz", "sqlite", false},
                    {"sqlite3_page1024.sqlite.gz", "sqlite", false},
                    {"sqlite3_page4096.sqlite.gz", "sqlite", true},
                    {"sqlite3_page65536.sqlite.gz", "sqlite", false},
                    {"sqlite3_wal.sqlite.gz", "sqlite", false}});
}

// Test that real binary property lists end right after their trailer.
TEST(DatabasesFixtureTest, PlistCarvesToExactSize) {
  carve_real_files({{"plistlib_small.plist.gz", "plist", true},
                    {"plistlib_nested.plist.gz", "plist", false},
                    {"plistlib_big.plist.gz", "plist", false}});
}

// Test that real dBase tables end after their records and end-of-file byte.
TEST(DatabasesFixtureTest, DbfCarvesToExactSize) {
  carve_real_files({{"shapelib_2rec.dbf.gz", "dbf", false},
                    {"shapelib_400rec.dbf.gz", "dbf", true},
                    {"shapelib_1500rec.dbf.gz", "dbf", false}});
}

// Test that Berkeley DB files by db5.3_load end after their last page:
// Btree and Hash, pages of 512 bytes (with overflow pages), 4 KiB and
// 64 KiB; Btree and Recno files of version 8 (which keep no last page
// number) after the last page that holds its own number; and a file of
// sub-databases whole, though each has a metadata page of its own inside.
TEST(DatabasesFixtureTest, BerkeleyDbEndsAfterItsLastPage) {
  carve_real_files({{"bdb_btree.db.gz", "db", true},
                    {"bdb_hash.db.gz", "db", false},
                    {"bdb_btree_512_overflow.db.gz", "db", true},
                    {"bdb_hash_64k.db.gz", "db", false},
                    {"bdb_btree8.db.gz", "db", true},
                    {"bdb_btree8_512_overflow.db.gz", "db", true},
                    {"bdb_recno8.db.gz", "db", false},
                    {"bdb_subdbs.db.gz", "db", true}});
  // Cut before its last page, a database keeps every carved byte; with a
  // page size Berkeley DB does not write, it runs on like a file of no end.
  ScopedLogMute mute;
  const std::vector<uint8_t> file = fixture("bdb_btree_512_overflow.db.gz");
  file_recovery next = kit_blank_record(512);
  ASSERT_EQ(kit_header_check(kit_check_of(&format_berkeley_db, 2), file, 512, &next), 1);
  EXPECT_EQ(next.expected_size, file.size());
  const std::vector<uint8_t> cut(file.begin(), file.begin() + file.size() * 3 / 5);
  EXPECT_EQ(kit_final_size(next, cut), cut.size());
  std::vector<uint8_t> odd = file;
  odd[20] = 0x00;
  odd[21] = 0x03;  // 768
  ASSERT_EQ(kit_header_check(kit_check_of(&format_berkeley_db, 2), odd, 512, &next), 1);
  EXPECT_EQ(next.expected_size, 0u);
  EXPECT_EQ(next.file_check, nullptr);
}

// Test that a version 8 Berkeley DB file followed on the next block by
// another one ends after its own last page, the other coming back on its
// own, byte-exact; and that one cut before its end keeps every carved byte.
TEST(DatabasesFixtureTest, BerkeleyDbVersion8EndsAtItsOwnPages) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  const std::vector<uint8_t> second = fixture("bdb_recno8.db.gz");
  for (const char* name : {"bdb_btree8.db.gz", "bdb_btree8_512_overflow.db.gz"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> first = fixture(name);
    ASSERT_EQ(byte_view(first.data(), first.size()).le32(32), 0u) << "no last page number";
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE("block size " + std::to_string(bs));
      std::vector<uint8_t> image = first;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const uint64_t at = image.size();
      image.insert(image.end(), second.begin(), second.end());
      image.resize(image.size() + 8192, 0);
      const kit_carve_t a = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(a.recognised);
      EXPECT_TRUE(a.bytes == first) << "kept " << a.final_size << " of " << first.size();
      const kit_carve_t b = kit_carve(list.data(), image, at, bs);
      ASSERT_TRUE(b.recognised);
      EXPECT_TRUE(b.bytes == second) << "kept " << b.final_size << " of " << second.size();
      const std::vector<uint8_t> cut(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2 / bs * bs));
      const kit_carve_t c = kit_carve(list.data(), cut, 0, bs);
      ASSERT_TRUE(c.recognised);
      EXPECT_EQ(c.final_size, cut.size());
    }
  }
}

// Test that a PostgreSQL custom-format dump, whose end is not in its
// header, is recognised and carved whole up to the next file's header: the
// rest of its last block comes along.
TEST(DatabasesFixtureTest, OpenEndFilesRunToNextHeader) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  const struct {
    const char* name;
    const char* ext;
  } files[] = {{"pg_dump_custom.dump.gz", "dump"}};
  for (const auto& f : files) {
    const std::vector<uint8_t> bytes = fixture(f.name);
    ASSERT_FALSE(bytes.empty());
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(bs));
      std::vector<uint8_t> image = bytes;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
      const std::vector<uint8_t> whole_blocks = image;
      const std::vector<uint8_t> next = kit_png_header();
      image.insert(image.end(), next.begin(), next.end());
      image.resize(image.size() + bs, 0);
      const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, f.ext);
      EXPECT_EQ(r.final_size, whole_blocks.size());
      EXPECT_EQ(r.bytes, whole_blocks);
    }
  }
}

// ---- SQLite ----------------------------------------------------------------------

std::vector<uint8_t> sqlite_header(uint16_t page_size, uint32_t pages, uint32_t counter, uint32_t valid_for) {
  std::vector<uint8_t> b(100, 0);
  put_text(b, 0, "SQLite format 3");
  put_be16(b, 16, page_size);
  put_be32(b, 24, counter);
  put_be32(b, 28, pages);
  put_be32(b, 92, valid_for);
  return b;
}

// Test the page size rule and when the in-header page count is trusted.
TEST(SqliteHeaderTest, PageSizeAndCount) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool accepted;
    uint64_t expected;  // 0: no declared size
  } cases[] = {
      {"page size 1 stands for 65536", sqlite_header(1, 3, 7, 7), true, 3u * 65536},
      {"page size 512", sqlite_header(512, 10, 1, 1), true, 5120},
      {"page size 32768", sqlite_header(32768, 2, 1, 1), true, 65536},
      {"page size 1000", sqlite_header(1000, 10, 1, 1), false, 0},
      {"page size 256", sqlite_header(256, 10, 1, 1), false, 0},
      {"page size 0", sqlite_header(0, 10, 1, 1), false, 0},
      {"stale change counter", sqlite_header(4096, 10, 8, 7), true, 0},
      {"no page count", sqlite_header(4096, 0, 1, 1), true, 0},
      {"largest count", sqlite_header(1, 0xFFFFFFFF, 1, 1), true, 0xFFFFFFFFull * 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_sqlite, c.header, 4096, &next);
    ASSERT_EQ(r != 0, c.accepted);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "sqlite");
    EXPECT_EQ(next.min_size, 100u);
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.block_check, c.expected != 0 ? block_check_expected : nullptr);
    EXPECT_EQ(next.file_check, c.expected != 0 ? file_check_expected : nullptr);
  }
}

// Test a database whose header claims more pages than the disk held: the
// carved pages are kept (the size never passes the carved bytes); and one
// with a stale count runs to the next header.
TEST(SqliteCarveTest, TruncatedAndStale) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  const std::vector<uint8_t> db = fixture("sqlite3_page4096.sqlite.gz");
  ASSERT_GT(db.size(), 4u * 4096);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const std::vector<uint8_t> cut(db.begin(), db.begin() + 3 * 4096);
    const kit_carve_t r = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.carved, cut.size());
    EXPECT_EQ(r.final_size, cut.size());
    EXPECT_EQ(r.bytes, cut);
  }
  std::vector<uint8_t> stale = db;
  put_be32(stale, 92, byte_view(db.data(), db.size()).be32(24) + 1);
  std::vector<uint8_t> image = stale;
  image.resize(image.size() + 4096, 0);  // zeros after it belong to no other file
  const std::vector<uint8_t> next = kit_png_header();
  image.insert(image.end(), next.begin(), next.end());
  image.resize(image.size() + 4096, 0);
  const kit_carve_t r = kit_carve(list.data(), image, 0, 4096);
  ASSERT_TRUE(r.recognised);
  EXPECT_EQ(r.final_size, stale.size() + 4096);
}

// ---- Binary property lists ---------------------------------------------------------

// Test the trailer search: a list cut before its trailer runs to the next
// header; a trailer whose offset table does not end where it starts is not
// taken; and a list met inside a QuickBooks file or a database in progress
// is a list header all the same.
TEST(PlistCarveTest, TrailerAndContainers) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  const std::vector<uint8_t> nested = fixture("plistlib_nested.plist.gz");
  ASSERT_GT(nested.size(), 3u * 4096);
  // Damaged trailer: its offset-table offset moved by one.
  std::vector<uint8_t> damaged = nested;
  const size_t t = damaged.size() - 32;
  put_be64(damaged, t + 24, byte_view(nested.data(), nested.size()).be64(t + 24) + 1);
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    std::vector<uint8_t> image = damaged;
    image.resize((image.size() + bs - 1) / bs * bs + bs, 0);
    const size_t until = image.size();
    const std::vector<uint8_t> next = kit_png_header();
    image.insert(image.end(), next.begin(), next.end());
    image.resize(image.size() + bs, 0);
    kit_carve_t r = kit_carve(list.data(), image, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, until) << "without a trailer the list runs to the next header";
    // Cut before its trailer by the end of the disk: all carved bytes kept.
    const std::vector<uint8_t> cut(nested.begin(), nested.begin() + 3 * bs);
    r = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(r.recognised);
    EXPECT_EQ(r.final_size, cut.size());
  }
  // Inside a QuickBooks file, an SQLite database or any other file the
  // check accepts alike: what the file in progress says of the header is
  // that file's own answer (DeclaredSizesClaimWhatTheyCover).
  std::vector<uint8_t> b(64, 0);
  put_text(b, 0, "bplist00");
  format_tally_t qbb = {0, 0, &format_qbb}, sqlite = {0, 0, &format_sqlite}, other = {0, 0, &format_dbf};
  for (format_tally_t* t : {&qbb, &sqlite, &other}) {
    SCOPED_TRACE(t->descriptor->ext);
    file_recovery current = kit_blank_record(), next = kit_blank_record();
    current.tally = t;
    current.file_check = file_check_expected;
    current.size = 8192;
    EXPECT_EQ(kit_header_check(header_check_plist, b, 4096, &next), 1);
    EXPECT_STREQ(next.ext, "plist");
  }
}

// ---- dBase -------------------------------------------------------------------------

std::vector<uint8_t> dbf_header(uint8_t year, uint8_t month, uint8_t day, uint32_t records = 2,
                                uint16_t header_len = 65, uint16_t record_len = 10) {
  std::vector<uint8_t> b(header_len < 65 ? 65 : header_len, 0);
  b[0] = 3;
  b[1] = year;
  b[2] = month;
  b[3] = day;
  put_le32(b, 4, records);
  put_le16(b, 8, header_len);
  put_le16(b, 10, record_len);
  put_text(b, 32, "NAME");
  b[43] = 'C';
  b[48] = 9;
  b[header_len - 1] = 0x0D;
  return b;
}

// Test the date and reserved-byte tests and the table length.
TEST(DbfHeaderTest, Fields) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    bool accepted;
    uint64_t expected;  // 0: open end
  };
  std::vector<Case> cases = {
      {"year 5", dbf_header(5, 1, 1), true, 65 + 20 + 1},
      {"year 100", dbf_header(100, 12, 31), true, 86},
      {"year 81", dbf_header(81, 6, 15), true, 86},
      {"year 119", dbf_header(119, 6, 15), true, 86},
      {"year 19", dbf_header(19, 6, 15), true, 86},
      {"year 20", dbf_header(20, 6, 15), false, 0},
      {"year 80", dbf_header(80, 6, 15), false, 0},
      {"year 120", dbf_header(120, 6, 15), false, 0},
      {"month 0", dbf_header(95, 0, 15), false, 0},
      {"month 13", dbf_header(95, 13, 15), false, 0},
      {"day 0", dbf_header(95, 6, 0), false, 0},
      {"day 32", dbf_header(95, 6, 32), false, 0},
      {"no records", dbf_header(95, 6, 1, 0), true, 66},
      {"many records", dbf_header(95, 6, 1, 0xFFFFFFFF, 65, 0xFFFF), true, 65 + 0xFFFFFFFFull * 0xFFFF + 1},
      {"header length not a field multiple", dbf_header(95, 6, 1, 2, 70), true, 0},
      {"no fields", dbf_header(95, 6, 1, 2, 33), true, 0},
      {"record length 0", dbf_header(95, 6, 1, 2, 65, 0), true, 0},
  };
  std::vector<uint8_t> no_terminator = dbf_header(95, 6, 1);
  no_terminator[64] = 0x20;
  cases.push_back({"no terminator", no_terminator, true, 0});
  for (size_t i : {12, 20, 27, 30, 31}) {
    std::vector<uint8_t> b = dbf_header(95, 6, 1);
    b[i] = 1;
    cases.push_back({"reserved byte set", b, false, 0});
  }
  std::vector<uint8_t> language = dbf_header(95, 6, 1);
  language[29] = 0x57;
  cases.push_back({"language driver byte", language, true, 86});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_dbf, c.header, 512, &next);
    ASSERT_EQ(r != 0, c.accepted);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, "dbf");
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.file_check, c.expected != 0 ? final_size_dbf : nullptr);
  }
}

// Test the end-of-file byte: kept when there, not counted when the table
// ends without it, and a table cut short by the disk keeps what was carved.
TEST(DbfCarveTest, EndMarkerAndTruncation) {
  ScopedLogMute mute;
  const std::vector<format_enable_t> list = database_list();
  const std::vector<uint8_t> table = fixture("shapelib_400rec.dbf.gz");
  ASSERT_EQ(table.back(), 0x1A);
  const std::vector<uint8_t> no_marker(table.begin(), table.end() - 1);
  for (const std::string& s : kit_carve_block_sizes(list.data(), no_marker, "dbf", kit_png_header())) ADD_FAILURE() << s;
  for (uint32_t bs : {512u, 4096u}) {
    SCOPED_TRACE(bs);
    const std::vector<uint8_t> cut(table.begin(), table.begin() + 2 * bs + 7);
    const kit_carve_t r = kit_carve(list.data(), cut, 0, bs);
    ASSERT_TRUE(r.recognised);
    // The last block, zero-filled, is what the disk held.
    EXPECT_EQ(r.final_size, 3u * bs);
    EXPECT_LE(r.final_size, r.carved);
  }
}

// ---- Header tests of the other modules ------------------------------------------------

struct HeaderCase {
  const char* name;
  header_check_fn check;
  std::vector<uint8_t> block;
  const char* ext;           // null: refused
  uint64_t expected_size;    // 0: none
  uint64_t min_size;
};

std::vector<uint8_t> block_with(std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> parts, size_t size = 64) {
  std::vector<uint8_t> b(size, 0);
  for (const auto& p : parts) {
    if (b.size() < p.first + p.second.size()) b.resize(p.first + p.second.size(), 0);
    std::copy(p.second.begin(), p.second.end(), b.begin() + p.first);
  }
  return b;
}

std::vector<uint8_t> text(const char* s) { return std::vector<uint8_t>(s, s + strlen(s)); }

std::vector<uint8_t> one_cd(uint32_t pages) {
  std::vector<uint8_t> b = block_with({{0, text("1CDBMSV8")}, {8, {0x08}}});
  put_le32(b, 12, pages);
  return b;
}

std::vector<uint8_t> sql_server(uint8_t kind) {
  std::vector<uint8_t> b = block_with({{0, {0x01, 0x0F, 0, 0}}, {22, {kind, 0, 0x63, 0, 0, 0}}});
  return b;
}

std::vector<uint8_t> fob_text(int navnl, int navw) {
  std::vector<uint8_t> b = text("Table 50000 Customer Extra\r\n{\r\n  OBJECT-PROPERTIES\r\n");
  b.resize(2000, ' ');
  if (navnl >= 0) put_text(b, static_cast<size_t>(navnl), "NAVNL");
  if (navw >= 0) put_text(b, static_cast<size_t>(navw), "NAVW");
  return b;
}

std::vector<uint8_t> fp7_header(const char* product) {
  static const uint8_t kHead[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05,
                                  0x00, 0x02, 0x00, 0x02, 0xC0, 'H',  'B',  'A',  'M'};
  std::vector<uint8_t> b(kHead, kHead + sizeof kHead);
  b.resize(4096, 0);
  put_text(b, 525, "HBAM7");
  put_text(b, 542, product);
  return b;
}

std::vector<uint8_t> ibd_page(uint16_t type, uint32_t flags, bool supremum = true) {
  std::vector<uint8_t> b(49272, 0);
  put_be16(b, 0x18, type);
  put_be32(b, 0x36, flags);
  put_text(b, 49251, "infimum");
  if (supremum) put_text(b, 49264, "supremum");
  return b;
}

std::vector<uint8_t> myo_header(uint32_t size_less_one) {
  std::vector<uint8_t> b(2600, 0);
  put_le32(b, 0, size_less_one);
  put_text(b, 2510, "FC!DEF");
  return b;
}

std::vector<uint8_t> pst_header(uint8_t version, uint64_t size) {
  std::vector<uint8_t> b = block_with({{0, text("!BDN")}}, 512);
  b[10] = version;
  if (version == 14 || version == 15)
    put_le32(b, 168, static_cast<uint32_t>(size));
  else
    put_le64(b, 184, size);
  return b;
}

std::vector<uint8_t> creg_header(uint32_t rgdb) {
  std::vector<uint8_t> b = block_with({{0, text("CREG")}}, 256);
  put_le32(b, 8, rgdb);
  if (static_cast<uint64_t>(rgdb) + 4 <= 65536) put_text(b, rgdb, "RGDB");
  return b;
}

std::vector<uint8_t> regf_header(uint32_t format) {
  std::vector<uint8_t> b = block_with({{0, text("regf")}}, 512);
  put_le32(b, 28, format);
  return b;
}

TEST(DatabaseHeaderTest, FieldsAndSizes) {
  std::vector<HeaderCase> cases = {
      {"1cd no pages", header_check_1cd, one_cd(0), nullptr, 0, 0},
      {"1cd 3 pages", header_check_1cd, one_cd(3), "1cd", 12288, 0},
      {"1cd of 4 GiB and more", header_check_1cd, one_cd(0x100001), "1cd", 0x100001ull * 4096, 0},
      {"1cd largest", header_check_1cd, one_cd(0xFFFFFFFF), "1cd", 0xFFFFFFFFull * 4096, 0},
      {"dmp digit", header_check_dmp, block_with({{0, {3, 0, 1}}, {3, text("EXPORT:V09.02.00")}}), "dmp", 0, 0},
      {"dmp no digit", header_check_dmp, block_with({{0, {3, 0, 1}}, {3, text("EXPORT:Vx")}}), nullptr, 0, 0},
      {"ldf", header_check_ldf, sql_server(2), "ldf", 0, 0},
      {"ldf with data-file kind", header_check_ldf, sql_server(1), nullptr, 0, 0},
      {"mdf", header_check_mdf, sql_server(1), "mdf", 0, 0},
      {"mdf with log kind", header_check_mdf, sql_server(2), nullptr, 0, 0},
      {"fob both marks", header_check_fob, fob_text(120, 300), "fob", 0, 300},
      {"fob NAVNL after NAVW", header_check_fob, fob_text(700, 300), "fob", 0, 700},
      {"fob NAVW only", header_check_fob, fob_text(-1, 450), "fob", 0, 450},
      {"fob neither", header_check_fob, fob_text(-1, -1), nullptr, 0, 0},
      {"fp7", header_check_fp7, fp7_header("Pro 7.0"), "fp7", 0, 4096},
      {"fp12", header_check_fp7, fp7_header("Pro 12.0"), "fp12", 0, 4096},
      {"fp 11", header_check_fp7, fp7_header("Pro 11"), "fp7", 0, 4096},
      {"ibd type 8 flags 0x21", header_check_ibd, ibd_page(8, 0x21), "ibd", 0, 49272},
      {"ibd type 8 flags 0", header_check_ibd, ibd_page(8, 0), "ibd", 0, 49272},
      {"ibd type 8 flags 0x01", header_check_ibd, ibd_page(8, 0x01), nullptr, 0, 0},
      {"ibd type 0 flags 1", header_check_ibd, ibd_page(0, 1), "ibd", 0, 49272},
      {"ibd type 0 flags 0", header_check_ibd, ibd_page(0, 0), nullptr, 0, 0},
      {"ibd type 2", header_check_ibd, ibd_page(2, 0x21), nullptr, 0, 0},
      {"ibd without supremum", header_check_ibd, ibd_page(8, 0, false), nullptr, 0, 0},
      {"myo 2514", header_check_myo, myo_header(2514), nullptr, 0, 0},
      {"myo 2515", header_check_myo, myo_header(2515), "myo", 2516, 0},
      {"myo 4 GiB", header_check_myo, myo_header(0xFFFFFFFF), "myo", 0x100000000ull, 0},
      {"MYI", header_check_myi, block_with({{0, {0xFE, 0xFE, 0x07, 0x01}}}), "MYI", 0, 0},
      {"frm", header_check_myi, block_with({{0, {0xFE, 0x01, 0x09, 0x09, 0x03, 0x00}}}), "frm", 0, 0},
      {"frm type 11", header_check_myi, block_with({{0, {0xFE, 0x01, 0x0B, 0x09, 0x03, 0x00}}}), nullptr, 0, 0},
      {"frm version 10", header_check_myi, block_with({{0, {0xFE, 0x01, 0x09, 0x0A, 0x03, 0x00}}}), nullptr, 0, 0},
      {"frm byte 5", header_check_myi, block_with({{0, {0xFE, 0x01, 0x09, 0x09, 0x03, 0x01}}}), nullptr, 0, 0},
      {"pgsql", header_check_dump_pgsql, block_with({{0, text("PGDMP")}, {5, {1, 14, 0, 4, 8, 1}}}), "dump", 0, 0},
      {"pgsql int size 0", header_check_dump_pgsql, block_with({{0, text("PGDMP")}, {5, {1, 14, 0, 0}}}), nullptr, 0, 0},
      {"pgsql int size 33", header_check_dump_pgsql, block_with({{0, text("PGDMP")}, {5, {1, 14, 0, 33}}}), nullptr, 0, 0},
      {"nsf", header_check_nsf, block_with({{0, {0x1A, 0, 0, 4, 0, 0}}, {16, {0x25, 0x85}}}), "nsf", 0, 0},
      {"nsf wrong byte 17", header_check_nsf, block_with({{0, {0x1A, 0, 0, 4, 0, 0}}, {16, {0x25, 0x84}}}), nullptr, 0, 0},
      {"one 200", header_check_one, block_with({{196, {200, 0, 0, 0}}}), "one", 200, 200},
      {"one 199", header_check_one, block_with({{196, {199, 0, 0, 0}}}), nullptr, 0, 0},
      {"pst ANSI 460", header_check_pst, pst_header(14, 460), nullptr, 0, 0},
      {"pst ANSI 461", header_check_pst, pst_header(15, 461), "pst", 461, 0},
      {"pst Unicode 512", header_check_pst, pst_header(23, 512), nullptr, 0, 0},
      {"pst Unicode 513", header_check_pst, pst_header(23, 513), "pst", 513, 0},
      {"pst Unicode 8 GiB", header_check_pst, pst_header(23, 0x200000000ull), "pst", 0x200000000ull, 0},
      {"pst Unicode high half only", header_check_pst, pst_header(23, 0x100000000ull), "pst", 0x100000000ull, 0},
      {"dbx 127", header_check_dbx, block_with({{0, {0xCF, 0xAD, 0x12, 0xFE}}, {124, {127, 0, 0, 0}}}, 256), nullptr, 0, 0},
      {"dbx 128", header_check_dbx, block_with({{0, {0xCF, 0xAD, 0x12, 0xFE}}, {124, {128, 0, 0, 0}}}, 256), "dbx", 128, 0},
      {"wab", header_check_wab, block_with({{0, {0x9C, 0xCB, 0xCB, 0x8D}}}), "wab", 0, 0},
      {"qbw", header_check_qbw, block_with({{4, {0x56, 0, 0, 0}}, {52, {9, 0, 0, 0}}, {96, text("MAUI")}}, 128), "qbw", 10240, 0},
      {"qbw largest", header_check_qbw, block_with({{52, {0xFF, 0xFF, 0xFF, 0xFF}}, {96, text("MAUI")}}, 128), "qbw", 0x100000000ull * 1024, 0},
      {"qbw no MAUI", header_check_qbw, block_with({{52, {9, 0, 0, 0}}, {96, text("MAUX")}}, 128), nullptr, 0, 0},
      {"qbw Sybase", header_check_qbw_sybase, block_with({{2170, text("Sybase")}}), "qbw", 0, 0},
      {"qbw no Sybase", header_check_qbw_sybase, block_with({{2170, text("sybase")}}), nullptr, 0, 0},
      {"regf format 1", header_check_reg, regf_header(1), "reg", 0, 4096},
      {"regf format 0", header_check_reg, regf_header(0), "reg", 0, 4096},
      {"regf format 2", header_check_reg, regf_header(2), nullptr, 0, 0},
      {"CREG", header_check_reg_creg, creg_header(0x20), "reg", 0, 4096},
      {"CREG at the buffer's last 4 bytes", header_check_reg_creg, creg_header(65532), "reg", 0, 4096},
      {"CREG past the buffer", header_check_reg_creg, creg_header(65533), nullptr, 0, 0},
      {"CREG far past", header_check_reg_creg, creg_header(0xFFFFFFFE), nullptr, 0, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(c.check, c.block, 4096, &next);
    ASSERT_EQ(r != 0, c.ext != nullptr);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected_size);
    EXPECT_EQ(next.min_size, c.min_size);
    if (c.expected_size != 0) {
      EXPECT_EQ(next.block_check, block_check_expected);
      EXPECT_EQ(next.file_check, file_check_expected);
    }
  }
}

// Test the FileMaker page rounding and the short-buffer refusal.
TEST(DatabaseHeaderTest, FileMakerPages) {
  file_recovery next = kit_blank_record();
  std::vector<uint8_t> b = fp7_header("Pro 12.0");
  EXPECT_EQ(header_check_fp7(b.data(), 559, 0, &next), 0);
  EXPECT_EQ(header_check_fp7(b.data(), 560, 0, &next), 1);
  EXPECT_EQ(kit_final_size(next, std::vector<uint8_t>(10000, 1)), 8192u);
  EXPECT_EQ(kit_final_size(next, std::vector<uint8_t>(4096, 1)), 4096u);
}

// Test the registry hive's time: the FILETIME of its last write, and 0 for
// a time before 1970 (never a date far in the future).
TEST(DatabaseHeaderTest, RegistryTime) {
  const struct {
    uint64_t filetime;
    uint64_t expected;
  } cases[] = {
      {116444736000000000ull + 1700000000ull * 10000000ull, 1700000000u},
      {116444736000000000ull, 0},
      {116444736000000000ull - 10000000ull, 0},
      {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filetime);
    std::vector<uint8_t> b = regf_header(1);
    put_le64(b, 12, c.filetime);
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(header_check_reg, b, 4096, &next), 1);
    EXPECT_EQ(next.file_time, c.expected);
  }
}

// Test what a file in progress says of a header of these databases found
// inside it, as the lookup asks it once the header's check has accepted:
// an edb database holds its shadow header page (one page in) and an fdb
// database every fdb signature as their own, so neither starts a file
// there, while the same headers with no such file in progress, or later in
// the edb, start files of their own. A myo signature inside a myo file is
// claimed by that file's declared size (carved on its own as well once the
// file is kept); a Quicken header inside a compound document is the
// document's to answer, by its allocation chains, and none here.
TEST(DatabaseHeaderTest, InsideOwnKind) {
  format_tally_t edb = {0, 0, &format_edb}, fdb = {0, 0, &format_fdb}, myo = {0, 0, &format_myo},
                 doc = {0, 0, &format_doc}, other = {0, 0, &format_dbf};
  const std::vector<uint8_t> edb_block = block_with({{4, {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0, 0}}});
  const std::vector<uint8_t> fdb_block = block_with({{5, {0, 0, 0, 0x5C, 0xA0, 0x83, 0x02}}});
  const std::vector<uint8_t> qdf_block = block_with({{0, {0xAC, 0x9E, 0xBD, 0x8F, 0, 0}}});
  struct Case {
    const char* name;
    header_check_fn check;
    const format_descriptor_t* inner;
    std::vector<uint8_t> block;
    format_tally_t* current;  // the file in progress (null: none)
    header_check_fn current_check;  // the check that started it (null: a file that answers nothing)
    std::vector<uint8_t> current_head;
    uint64_t current_size;
    const char* path;
    hold_t hold;
  } cases[] = {
      {"edb shadow page", header_check_edb, &format_edb, edb_block, &edb, header_check_edb, edb_block, 4096, "",
       HOLD_PROOF},
      {"edb later", header_check_edb, &format_edb, edb_block, &edb, header_check_edb, edb_block, 8192, "", HOLD_NONE},
      {"edb inside another file", header_check_edb, &format_edb, edb_block, &other, nullptr, {}, 4096, "", HOLD_NONE},
      {"edb alone", header_check_edb, &format_edb, edb_block, nullptr, nullptr, {}, 0, "", HOLD_NONE},
      {"fdb inside fdb", header_check_fdb, &format_fdb, fdb_block, &fdb, header_check_fdb, fdb_block, 1 << 20, "",
       HOLD_PROOF},
      {"fdb inside another file", header_check_fdb, &format_fdb, fdb_block, &other, nullptr, {}, 4096, "", HOLD_NONE},
      {"fdb alone", header_check_fdb, &format_fdb, fdb_block, nullptr, nullptr, {}, 0, "", HOLD_NONE},
      {"myo inside myo", header_check_myo, &format_myo, myo_header(9999), &myo, header_check_myo, myo_header(9999),
       8192, "", HOLD_CLAIM},
      {"myo inside another file", header_check_myo, &format_myo, myo_header(9999), &other, nullptr, {}, 8192, "",
       HOLD_NONE},
      {"qdf inside a Quicken backup", header_check_qdf, &format_qdf, qdf_block, &doc, nullptr, {}, 8192,
       "/t/f0001.qdf-backup", HOLD_NONE},
      {"qdf inside another document", header_check_qdf, &format_qdf, qdf_block, &doc, nullptr, {}, 8192,
       "/t/f0001.doc", HOLD_NONE},
      {"qdf alone", header_check_qdf, &format_qdf, qdf_block, nullptr, nullptr, {}, 0, "", HOLD_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery current = kit_blank_record(4096), next = kit_blank_record(4096);
    if (c.current_check != nullptr) {
      ASSERT_EQ(kit_header_check(c.current_check, c.current_head, 4096, &current), 1);
    }
    current.tally = c.current;
    current.size = c.current_size;
    snprintf(current.path, sizeof current.path, "%s", c.path);
    // The header's own check takes it for a file's start in every case; the
    // file in progress then says what it is to it.
    ASSERT_EQ(kit_header_check(c.check, c.block, 4096, &next), 1);
    const hold_t hold = current.tally != nullptr && current.holds != nullptr
                            ? current.holds(&current, current.size, c.inner, c.block.data(), 4096)
                            : HOLD_NONE;
    EXPECT_EQ(hold, c.hold);
  }
}

// ---- QuickBooks backups --------------------------------------------------------------

// A backup: the 14-byte first record, a type-2 record of the given length
// holding the data size and a title, and a record with a wrong tag.
std::vector<uint8_t> qbb_file(uint16_t portable, uint32_t data_size, const char* title, uint16_t type2_len = 60) {
  std::vector<uint8_t> b = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, static_cast<uint8_t>(portable), 0x00};
  b.resize(14, 0);
  const size_t r = b.size();
  put_le16(b, r, 0x8645);
  put_le16(b, r + 2, 2);
  put_le16(b, r + 4, type2_len);
  b.resize(r + 8 + type2_len, 0);
  put_le32(b, r + 14, data_size);
  put_le16(b, r + 28, static_cast<uint16_t>(strlen(title)));
  put_text(b, r + 30, title);
  put_le16(b, b.size(), 0x1234);  // the data starts here
  return b;
}

TEST(QbbTest, RecordWalk) {
  ScopedLogMute mute;
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    const char* ext;
    uint64_t expected;
  } cases[] = {
      {"backup", qbb_file(2, 5000, "Acme"), "qbb", 14 + 68 + 5000},
      {"portable", qbb_file(1, 5000, "Acme"), "qbmb", 14 + 68 + 5000},
      {"no data size", qbb_file(2, 0, "Acme"), nullptr, 0},
      {"second record not at 14", block_with({{0, {0x45, 0x86, 0, 0, 6, 0, 2, 0}}}), nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_recovery next = kit_blank_record();
    const int r = kit_header_check(header_check_qbb, c.block, 4096, &next);
    ASSERT_EQ(r != 0, c.ext != nullptr);
    if (r == 0) continue;
    EXPECT_STREQ(next.ext, c.ext);
    EXPECT_EQ(next.expected_size, c.expected);
    EXPECT_EQ(next.renamer, rename_qbb);
  }
  // A chain that runs to the end of the buffer stops 30 bytes before it,
  // and the records cannot make the walk loop: 64 KiB of empty records.
  std::vector<uint8_t> chain = qbb_file(2, 100, "Acme");
  chain.resize(chain.size() - 2);
  while (chain.size() + 8 <= 65536) {
    append_le16(chain, 0x8645);
    append_le16(chain, 7);
    append_le32(chain, 0);
  }
  file_recovery next = kit_blank_record();
  ASSERT_EQ(kit_header_check(header_check_qbb, chain, 4096, &next), 1);
  EXPECT_GE(next.expected_size, 65536u - 30 + 100);
  EXPECT_LE(next.expected_size, 65536u + 100);
  // The whole backup carves to its declared size and keeps its extension.
  std::vector<uint8_t> file = qbb_file(2, 9000, "Acme Ltd");
  const size_t data_at = file.size() - 2;
  file.resize(data_at + 9000, 0x5A);
  const std::vector<format_enable_t> list = database_list();
  for (const std::string& s : kit_carve_block_sizes(list.data(), file, "qbb", kit_png_header())) ADD_FAILURE() << s;
}

// ---- Outlook nickname files ----------------------------------------------------------

std::vector<uint8_t> nk2_file(const std::vector<std::vector<uint16_t>>& rows, uint32_t string_len = 10) {
  std::vector<uint8_t> b = {0x0D, 0xF0, 0xAD, 0xBA, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
  append_le32(b, static_cast<uint32_t>(rows.size()));
  for (const auto& row : rows) {
    append_le32(b, static_cast<uint32_t>(row.size()));
    for (uint16_t type : row) {
      append_le16(b, type);
      append_le16(b, 0x3001);
      append_le32(b, 0);
      append_le64(b, 0x1122334455667788ull);
      if (type == 0x1F || type == 0x102) {
        append_le32(b, string_len);
        b.resize(b.size() + (string_len < 100000 ? string_len : 0), 'a');
      }
    }
  }
  b.resize(b.size() + 12, 0);  // trailer
  return b;
}

// Test what a file whose header declares its size says of a header found
// inside it (a property list or a picture stored in it): the declared size
// claims it, so it is carved as a file of its own as well, and claims
// nothing past its end. A database whose page count is stale declares
// nothing and holds nothing.
TEST(DatabaseHoldsTest, DeclaredSizesClaimWhatTheyCover) {
  std::vector<uint8_t> qbb = qbb_file(2, 9000, "Acme Ltd");
  const uint64_t qbb_end = qbb.size() - 2 + 9000;
  const struct {
    const char* name;
    header_check_fn check;
    std::vector<uint8_t> head;
    uint64_t end;  // 0: no declared size, holds nothing
  } rows[] = {
      {"QuickBooks backup", header_check_qbb, qbb, qbb_end},
      {"SQLite database", header_check_sqlite, sqlite_header(4096, 10, 3, 3), 40960},
      {"SQLite database, stale page count", header_check_sqlite, sqlite_header(4096, 10, 4, 3), 0},
      {"MYOB company file", header_check_myo, myo_header(9999), 10000},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    file_recovery next = kit_blank_record();
    ASSERT_EQ(kit_header_check(r.check, r.head, 4096, &next), 1);
    if (r.end == 0) {
      EXPECT_EQ(next.holds, nullptr);
      continue;
    }
    ASSERT_NE(next.holds, nullptr);
    EXPECT_EQ(next.holds(&next, 4096, &format_plist, r.head.data(), 4096), HOLD_CLAIM);
    EXPECT_EQ(next.holds(&next, r.end - 1, &format_plist, nullptr, 0), HOLD_CLAIM);
    EXPECT_EQ(next.holds(&next, r.end, &format_plist, r.head.data(), 4096), HOLD_NONE);
  }
}
TEST(Nk2Test, RowWalk) {
  ScopedLogMute mute;
  file_recovery next = kit_blank_record();
  ASSERT_EQ(kit_header_check(header_check_nk2, nk2_file({}), 4096, &next), 1);
  EXPECT_EQ(next.file_check, final_size_nk2);
  const std::vector<uint8_t> good = nk2_file({{0x1F, 0x03, 0x102}, {0x0B, 0x1F}, {}});
  struct Case {
    const char* name;
    std::vector<uint8_t> kept;
    uint64_t expected;
  } cases[] = {
      {"rows parse", good, good.size()},
      {"rows parse, more carved", [&] { auto k = good; k.resize(k.size() + 5000, 0x77); return k; }(), good.size()},
      {"no rows", nk2_file({}), 16 + 12},
      {"unknown type", nk2_file({{0x1F, 0x40}}), 0},
      {"trailer not carved", std::vector<uint8_t>(good.begin(), good.end() - 1), 0},
      {"string past the kept bytes", nk2_file({{0x1F}}, 0xFFFFFFF0u), 0},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 10), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kit_final_size(next, c.kept), c.expected);
  }
  const std::vector<format_enable_t> list = database_list();
  std::vector<uint8_t> big = nk2_file({{0x1F, 0x03, 0x102, 0x0A}, {0x1F}, {0x102, 0x102}}, 3000);
  for (const std::string& s : kit_carve_block_sizes(list.data(), big, "nk2", kit_png_header())) ADD_FAILURE() << s;
}

// ---- Open ends ------------------------------------------------------------------------

// Test that the modules without a known end recognise their header and keep
// every block up to the next recognised header.
TEST(DatabaseOpenEndTest, RunsToNextHeader) {
  ScopedLogMute mute;
  struct Case {
    const char* name;
    std::vector<uint8_t> head;
    const char* ext;
  } cases[] = {
      {"atd", text("ABS0LUTEDATABASE"), "atd"},
      {"DB", {0x19, 0x01, 0x00, 0x08, 0x02, 0x20}, "DB"},
      {"dta 113", {0x71, 0x02, 0x01, 0x00}, "dta"},
      {"dta 114", {0x72, 0x02, 0x01, 0x00}, "dta"},
      {"edb", block_with({{4, {0xEF, 0xCD, 0xAB, 0x89, 0x20, 0x06, 0, 0}}}), "edb"},
      {"fbk", text("TableData 1"), "fbk"},
      {"fdb", block_with({{5, {0, 0, 0, 0x5C, 0xA0, 0x83, 0x02}}}), "fdb"},
      {"fp5", {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0, 0x00}, "fp5"},
      {"mdb", block_with({{0, {0, 1, 0, 0}}, {4, text("Standard Jet DB")}}), "mdb"},
      {"accdb", block_with({{0, {0, 1, 0, 0}}, {4, text("Standard ACE DB")}}), "accdb"},
      {"sav", text("$FL2@(#) SPSS DATA FILE"), "sav"},
      {"paf", {'5', '0', '0', 0, '5', '0', '0', 0, 'P', 'A', 'F'}, "paf"},
      {"sqm", block_with({{0, text("MSQMx")}}), "sqm"},
      {"dmp", block_with({{0, {3, 0, 1}}, {3, text("EXPORT:V10")}}), "dmp"},
      {"ldf", sql_server(2), "ldf"},
      {"mdf", sql_server(1), "mdf"},
      {"nsf", block_with({{0, {0x1A, 0, 0, 4, 0, 0}}, {16, {0x25, 0x85}}}), "nsf"},
      {"pgsql", block_with({{0, text("PGDMP")}, {5, {1, 14, 0, 4, 8, 1}}}), "dump"},
      {"MYI", {0xFE, 0xFE, 0x07, 0x01}, "MYI"},
      {"frm", {0xFE, 0x01, 0x0A, 0x09, 0x03, 0x00}, "frm"},
      {"regf", regf_header(1), "reg"},
      {"CREG", creg_header(0x40), "reg"},
      {"qbw Sybase", block_with({{20, {0x5E, 0xBA, 0x7A, 0xDA}}, {2170, text("Sybase")}}), "qbw"},
      {"qdf", {0xAC, 0x9E, 0xBD, 0x8F, 0, 0}, "qdf"},
      {"wab", {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11, 0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4}, "wab"},
      {"fob", fob_text(200, 100), "fob"},
      {"ibd", ibd_page(8, 0x21), "ibd"},
  };
  const std::vector<format_enable_t> list = database_list();
  const std::vector<uint8_t> fill = kit_random_bytes(3 * 65536, 77);
  for (const Case& c : cases) {
    for (uint32_t bs : {512u, 4096u}) {
      SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(bs));
      // The header, then blocks that hold no header of the formats in the
      // list, then another file.
      // At least 4 KiB: registry hives are never shorter.
      const size_t blocks = ((c.head.size() > 4096 ? c.head.size() : 4096) + bs - 1) / bs + 3;
      std::vector<uint8_t> image(fill.begin(), fill.begin() + blocks * bs);
      for (size_t b = 1; b < blocks; b++) image[b * bs] = 0x00;  // no signature starts a later block
      std::copy(c.head.begin(), c.head.end(), image.begin());
      const std::vector<uint8_t> original(image.begin(), image.end());
      const std::vector<uint8_t> next = kit_png_header();
      image.insert(image.end(), next.begin(), next.end());
      image.resize(image.size() + bs, 0);
      const kit_carve_t r = kit_carve(list.data(), image, 0, bs);
      ASSERT_TRUE(r.recognised);
      EXPECT_EQ(r.ext, c.ext);
      EXPECT_EQ(r.final_size, original.size());
      EXPECT_EQ(r.bytes, original);
    }
  }
}

}  // namespace
