// The GPT reader on crafted tables: every header and array check with its
// message, the entries it lists or skips (including byte sums that would
// overflow), names, the backup table, the type-name rows and the
// file-system dispatch by type GUID.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_probe.h"
#include "engine/partition/gpt.h"
#include "engine/partition/partition.h"
#include "engine/common/byte_view.h"
#include "tests/support/byte_writer.h"
#include "tests/support/test_disks.h"
#include "tests/support/temp_dir.h"

namespace {

// crc32_update is given the all-ones preset here and its result is inverted, so this yields the
// finished CRC-32 of the first n bytes, the form stored in the header and array CRC fields.
uint32_t crc32_of(const std::vector<uint8_t>& b, size_t n) {
  return crc32_update(0xFFFFFFFFu, b.data(), n) ^ 0xFFFFFFFFu;
}

// A text that fails to parse is reported as a test failure naming that text, and the
// zero-initialised g is still returned so the caller gets a value.
efi_guid_t guid(const char* text) {
  efi_guid_t g{};
  EXPECT_TRUE(guid_from_text(text, &g)) << text;
  return g;
}

// One slot of the entry array. first and last are inclusive LBAs, and name is stored as UTF-16LE
// cut at 36 units.
struct gpt_entry_t {
  const char* type;  // null: unused
  uint64_t first, last;
  std::u16string name;
};

// A table as a tool writes it: header at my_lba, 128 entries of 128 bytes
// at array_lba, usable range first..last.
struct gpt_spec_t {
  // The sector size in bytes, which is also the length of each header buffer.
  uint32_t ss = 512;
  uint64_t disk_sectors = 8192;
  uint32_t count = 128, entry_size = 128;
  // These defaults fit 8192 sectors of 512 bytes. The array takes 128 * 128 = 16384 bytes, or 32
  // sectors at LBA 2..33, so the first usable LBA is 34. The backup array takes LBA 8159..8190
  // below the last LBA 8191, so the last usable LBA is 8158.
  uint64_t first_usable = 34, last_usable = 8158;
  std::vector<gpt_entry_t> entries;
};

// Entry i is written at offset i * entry_size: type GUID at 0, unique GUID at 16, first LBA at 32,
// last LBA at 40 and name at 56. Bytes the spec leaves out stay zero.
std::vector<uint8_t> make_array(const gpt_spec_t& s) {
  std::vector<uint8_t> a(static_cast<size_t>(s.count) * s.entry_size, 0);
  for (size_t i = 0; i < s.entries.size(); i++) {
    const gpt_entry_t& e = s.entries[i];
    const size_t off = i * s.entry_size;
    if (e.type != nullptr) {
      const efi_guid_t t = guid(e.type);
      memcpy(&a[off], t.bytes, 16);
      // The unique GUID bytes are 0xA0 + i + k, so each entry's GUID is distinct and predictable.
      // For entry 0 the first byte is 0xA0.
      for (int k = 0; k < 16; k++) a[off + 16 + k] = static_cast<uint8_t>(0xA0 + i + k);
    }
    put_le(a, off + 32, e.first, 8);
    put_le(a, off + 40, e.last, 8);
    // 36 units take 72 bytes, from offset 56 to 128, which fills a 128-byte entry exactly. A
    // shorter name is not padded, so the zero bytes after it end it.
    for (size_t k = 0; k < e.name.size() && k < 36; k++) put_le(a, off + 56 + 2 * k, e.name[k], 2);
  }
  return a;
}

// Writes the signature, revision 0x00010000, header size 92, my LBA, alternate LBA, usable range,
// array LBA, entry count, entry size and array CRC. The reserved field at 20 and the bytes at
// 56..71 stay zero.
std::vector<uint8_t> make_header(const gpt_spec_t& s, uint64_t my_lba, uint64_t alt_lba, uint64_t array_lba,
                                 const std::vector<uint8_t>& array) {
  std::vector<uint8_t> h(s.ss, 0);
  memcpy(h.data(), "EFI PART", 8);
  put_le(h, 8, 0x00010000, 4);
  put_le(h, 12, 92, 4);
  put_le(h, 24, my_lba, 8);
  put_le(h, 32, alt_lba, 8);
  put_le(h, 40, s.first_usable, 8);
  put_le(h, 48, s.last_usable, 8);
  put_le(h, 72, array_lba, 8);
  put_le(h, 80, s.count, 4);
  put_le(h, 84, s.entry_size, 4);
  // The array CRC lies inside the 92 bytes the header CRC covers, so it must be written first. The
  // header CRC is computed last, while its own field at 16 is still zero.
  put_le(h, 88, crc32_of(array, array.size()), 4);
  put_le(h, 16, crc32_of(h, 92), 4);
  return h;
}

// Recomputes the header CRC after a change, over the length stored at offset 12. The CRC field is
// zeroed first because the checksum is taken with that field at zero. A stored length larger than
// the buffer falls back to 92, so the read stays inside h.
void recrc(std::vector<uint8_t>& h) {
  const uint32_t size = byte_view(h.data(), h.size()).le32(12);
  put_le(h, 16, 0, 4);
  put_le(h, 16, crc32_of(h, size <= h.size() ? size : 92), 4);
}

// Writes the primary table (header LBA 1, array LBA 2) and, when asked, the
// backup (array before the last LBA, header at the last LBA).
struct gpt_disk_t {
  // disk belongs to the caller, who must release it. primary holds the header as written after any
  // change. array and backup hold the unchanged array and the backup header.
  disk_dev_t* disk;
  std::vector<uint8_t> primary, backup, array;
};

// mutate_primary receives the primary header and a private copy of the array. Damage to the
// primary array therefore never reaches the backup array, which is written from g.array.
gpt_disk_t write_gpt(const gpt_spec_t& s, bool with_backup,
                     const std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&)>& mutate_primary = nullptr) {
  gpt_disk_t g;
  g.disk = mem_disk_new(s.disk_sectors * s.ss, s.ss);
  g.array = make_array(s);
  // For the defaults this is LBA 8191, which the primary names as its alternate.
  const uint64_t last = s.disk_sectors - 1;
  g.primary = make_header(s, 1, last, 2, g.array);
  std::vector<uint8_t> primary_array = g.array;
  if (mutate_primary) mutate_primary(g.primary, primary_array);
  mem_disk_write(g.disk, s.ss, g.primary.data(), g.primary.size());
  mem_disk_write(g.disk, 2ull * s.ss, primary_array.data(), primary_array.size());
  if (with_backup) {
    // The array size is rounded up to whole sectors and the backup array is placed directly below
    // the last LBA. For 16384 bytes at 512 that is 8191 - 32 = 8159. At 4096-byte sectors it is
    // 8191 - 4 = 8187, which is why that case sets last usable to 8186.
    const uint64_t array_lba = last - (g.array.size() + s.ss - 1) / s.ss;
    // The backup header names itself at the last LBA and the primary at LBA 1 as its alternate.
    g.backup = make_header(s, last, 1, array_lba, g.array);
    mem_disk_write(g.disk, array_lba * s.ss, g.array.data(), g.array.size());
    mem_disk_write(g.disk, last * s.ss, g.backup.data(), g.backup.size());
  }
  return g;
}

// The buffer keeps lines without their line ends.
bool text_buffer_has(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Trailing newlines are stripped from the expected text, then each of the kTextBufferLines lines
  // is searched for it as a substring, so a message also matches inside a longer line.
  for (int i = 0; i < kTextBufferLines; i++)
    if (strstr(text_buffer_lines[i], text.c_str()) != nullptr) return true;
  return false;
}

const char kMsData[] = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const char kLinux[] = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";

// The two partitions sit inside the usable range 34..8158. The first covers 2048..4095, which is 1
// MiB at 512-byte sectors. The second ends on the last usable LBA.
gpt_spec_t two_partitions() {
  gpt_spec_t s;
  s.entries = {{kMsData, 2048, 4095, u"data"}, {kLinux, 4096, 8158, u"root"}};
  return s;
}

// Keeps the file-system probes out of these tests: every slot answers
// "not recognised" while the test runs.
class GptReader : public ::testing::Test {
 protected:
  // The reader may run file-system checks on what it lists, so every probe slot is emptied for the
  // test. TearDown restores the defaults for the tests that follow.
  void SetUp() override {
    for (int i = 0; i < PROBE_COUNT; i++) fs_probe_set(static_cast<fs_probe_id_t>(i), nullptr);
  }
  void TearDown() override { fs_probe_reset_all(); }
};

// text is a substring expected somewhere in the text buffer after the read fails.
struct reject_row_t {
  const char* what;
  std::function<void(std::vector<uint8_t>& header, std::vector<uint8_t>& array)> mutate;
  bool recrc;  // recompute the header CRC after the change
  const char* text;
};

// Test that each header and array check refuses the primary table with its
// own message, and that nothing else is listed on a disk without a backup.
TEST_F(GptReader, ChecksRefuseWithTheirMessage) {
  // The header-size rows keep the old CRC yet expect the size message, so the size check must come
  // before the CRC check. At 0x38, inside the 92 covered bytes, only the CRC goes wrong. 64 * 128
  // = 8192 bytes is under the 16384 minimum. First usable 33 overlaps the array at 2..33. 2^60 *
  // 512 passes 2^64, and (2^55 - 2) * 512 = 2^64 - 1024 plus 16384 array bytes also passes it.
  const reject_row_t rows[] = {
      {"signature", [](auto& h, auto&) { h[0] = 'X'; }, true, "Bad GPT partition, invalid signature.\n"},
      {"header size 91", [](auto& h, auto&) { put_le(h, 12, 91, 4); }, false, "GPT: invalid header size.\n"},
      {"header size above the sector", [](auto& h, auto&) { put_le(h, 12, 513, 4); }, false,
       "GPT: invalid header size.\n"},
      {"header CRC", [](auto& h, auto&) { h[0x38] ^= 1; }, false, "Bad GPT partition, invalid header checksum.\n"},
      {"my LBA", [](auto& h, auto&) { put_le(h, 24, 2, 8); }, true, "Bad GPT partition, invalid LBA self location.\n"},
      {"first usable = last usable", [](auto& h, auto&) { put_le(h, 40, 8158, 8); }, true,
       "Bad GPT partition, invalid LBA start/end location.\n"},
      {"no entries", [](auto& h, auto&) { put_le(h, 80, 0, 4); }, true,
       "GPT: invalid number (0) of partition entries.\n"},
      {"4097 entries", [](auto& h, auto&) { put_le(h, 80, 4097, 4); }, true,
       "GPT: invalid number (4097) of partition entries.\n"},
      {"entry size 120", [](auto& h, auto&) { put_le(h, 84, 120, 4); }, true, "GPT: invalid partition entry size.\n"},
      {"entry size 132", [](auto& h, auto&) { put_le(h, 84, 132, 4); }, true, "GPT: invalid partition entry size.\n"},
      {"entry size 4104", [](auto& h, auto&) { put_le(h, 84, 4104, 4); }, true, "GPT: invalid partition entry size.\n"},
      {"64 entries of 128 bytes", [](auto& h, auto&) { put_le(h, 80, 64, 4); }, true,
       "GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n"},
      {"array over the header", [](auto& h, auto&) { put_le(h, 72, 1, 8); }, true,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table Header"},
      {"array reaching the first usable LBA", [](auto& h, auto&) { put_le(h, 40, 33, 8); }, true,
       "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table Header"},
      {"array LBA whose byte offset overflows", [](auto& h, auto&) { put_le(h, 72, 1ull << 60, 8); }, true,
       "GPT: invalid partition entry array location.\n"},
      {"array ending past 2^64", [](auto& h, auto&) { put_le(h, 72, (UINT64_MAX / 512) - 1, 8); }, true,
       "GPT: invalid partition entry array location.\n"},
      {"array CRC", [](auto&, auto& a) { a[100] ^= 1; }, false, "Bad GPT partition entries, invalid checksum.\n"},
  };
  for (const reject_row_t& r : rows) {
    SCOPED_TRACE(r.what);
    // No backup is written, so read_part_gpt has nothing to fall back on after the primary fails
    // and must also return null.
    gpt_disk_t g = write_gpt(two_partitions(), false, [&](std::vector<uint8_t>& h, std::vector<uint8_t>& a) {
      r.mutate(h, a);
      if (r.recrc) recrc(h);
    });
    text_buffer_clear();
    // read_part_gpt_at reads only the table whose header is at LBA 1.
    EXPECT_EQ(read_part_gpt_at(g.disk, 0, 0, 1), nullptr);
    // On failure, the first buffered line is printed to help show which check actually fired.
    EXPECT_TRUE(text_buffer_has(r.text)) << text_buffer_lines[0];
    EXPECT_EQ(read_part_gpt(g.disk, 0, 0), nullptr);
    g.disk->release(g.disk);
  }
}

// Test that the two warnings let the table through, and that 128 entries
// of 128 bytes or 64 of 256 bytes pass the array-size check.
TEST_F(GptReader, WarningsAndSizesThatPass) {
  // spec reshapes the table before it is written and mutate edits the header. recrc runs for every
  // row, so the edited field is the only difference. 64 * 256 also makes 16384 bytes. A header
  // size of 512 equals the sector size and passes, while 513 is refused in the test above.
  struct Row {
    const char* what;
    std::function<void(gpt_spec_t&)> spec;
    std::function<void(std::vector<uint8_t>&)> mutate;
    const char* text;
  } rows[] = {
      {"revision 1.1", nullptr, [](auto& h) { put_le(h, 8, 0x00010001, 4); }, "GPT: Warning - not revision 1.0\n"},
      {"reserved set", nullptr, [](auto& h) { put_le(h, 20, 7, 4); }, "GPT: Warning - __reserved!=0\n"},
      {"128 x 128", nullptr, nullptr, nullptr},
      {"64 x 256", [](gpt_spec_t& s) { s.count = 64, s.entry_size = 256; }, nullptr, nullptr},
      {"header size 512", nullptr, [](auto& h) { put_le(h, 12, 512, 4); }, nullptr},
  };
  // Both warning rows must still list both partitions. Rows with no text only check the count.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gpt_spec_t s = two_partitions();
    if (r.spec) r.spec(s);
    gpt_disk_t g = write_gpt(s, false, [&](std::vector<uint8_t>& h, std::vector<uint8_t>&) {
      if (r.mutate) r.mutate(h);
      recrc(h);
    });
    text_buffer_clear();
    part_node_t* list = read_part_gpt_at(g.disk, 0, 0, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(part_list_count(list), 2u);
    if (r.text != nullptr) {
      EXPECT_TRUE(text_buffer_has(r.text));
    }
    part_list_destroy(list);
    g.disk->release(g.disk);
  }
}

// Test which entries are listed: unused, one-sector and reversed entries
// are not; entries whose byte offset or size would pass 2^64 are skipped
// with a line; entries outside the disk are listed as read.
TEST_F(GptReader, EntriesListedAndSkipped) {
  // In entry numbering from 1, entries 2, 3 and 4 are dropped without a message. Entry 5 starts at
  // 2^62 * 512 = 2^71 bytes. Entry 6 spans nearly 2^64 sectors. Entry 7 fits as an offset (2^64 -
  // 1024) but adding its 3 sectors passes 2^64. Entry 10 holds last - first + 1 = 2^64 sectors,
  // which wraps to 0.
  gpt_spec_t s;
  s.entries = {
      {kMsData, 2048, 4095, u"listed"},
      {nullptr, 4096, 5000, u"unused"},
      {kMsData, 5001, 5001, u"one sector"},
      {kMsData, 6000, 5999, u"reversed"},
      {kMsData, 1ull << 62, (1ull << 62) + 10, u"offset overflows"},
      {kMsData, 7000, UINT64_MAX, u"size overflows"},
      {kMsData, (UINT64_MAX / 512) - 1, (UINT64_MAX / 512) + 1, u"sum overflows"},
      {kLinux, 100000, 200000, u"past the disk"},
      {kLinux, 7000, 7000 + 1, u"two sectors"},
      {kMsData, 0, UINT64_MAX, u"2^64 sectors"},
  };
  gpt_disk_t g = write_gpt(s, false);
  text_buffer_clear();
  part_node_t* list = read_part_gpt_at(g.disk, 0, 0, 1);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  // Names come out in list order, which follows offset (2048, 7000, 100000) rather than entry
  // number.
  for (part_node_t* n = list; n != nullptr; n = n->next) names.push_back(n->part->table_name);
  EXPECT_EQ(names, (std::vector<std::string>{"listed", "two sectors", "past the disk"}));
  EXPECT_TRUE(text_buffer_has("GPT: partition entry 5 lies beyond any disk, skipped.\n"));
  EXPECT_TRUE(text_buffer_has("GPT: partition entry 6 lies beyond any disk, skipped.\n"));
  EXPECT_TRUE(text_buffer_has("GPT: partition entry 7 lies beyond any disk, skipped.\n"));
  EXPECT_TRUE(text_buffer_has("GPT: partition entry 10 lies beyond any disk, skipped.\n"));
  const part_rec_t* first = list->part;
  // LBAs 2048..4095 hold 2048 sectors, so the offset and the size are both 2048 * 512 = 1 MiB.
  EXPECT_EQ(first->part_offset, 2048u * 512);
  EXPECT_EQ(first->part_size, 2048u * 512);
  EXPECT_EQ(first->part_order, 1u);
  EXPECT_EQ(first->part_status, STATUS_PRIMARY);
  EXPECT_EQ(first->arch, &partition_gpt);
  EXPECT_TRUE(guid_equal(first->gpt_type_guid, guid(kMsData)));
  // Entry 0's unique GUID starts with 0xA0 + 0 + 0, as make_array writes it.
  EXPECT_EQ(first->part_guid.bytes[0], 0xA0);
  // The second node is entry 9, at 7000..7001, so its size is 2 sectors.
  EXPECT_EQ(list->next->part->part_order, 9u);
  EXPECT_EQ(list->next->part->part_size, 2u * 512);
  part_list_destroy(list);
  g.disk->release(g.disk);
}

// Test the name conversion: a zero unit ends it, units of 256 and above
// show '?', lower units are copied, and 36 units without a zero all show.
TEST(GptNames, Utf16ToText) {
  // raw holds 36 units in 72 bytes. text is prefilled with 'X', so a missing terminator would
  // break EXPECT_STREQ. A unit below 256, such as 0xE9, comes out as that single byte. 36 units
  // need 37 output bytes, which fit in 40.
  struct Row {
    const char* what;
    std::u16string name;
    const char* want;
  } rows[] = {
      {"plain", u"Basic data partition", "Basic data partition"},
      {"Latin-1 kept", u"Donn\u00e9es", "Donn\xe9" "es"},
      {"CJK shown as ?", u"\u6570\u636e x", "?? x"},
      {"stops at zero", std::u16string(u"ab\0cd", 5), "ab"},
      {"36 units", std::u16string(36, u'z'), "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Units after the name stay zero, so every row but the 36-unit one has a terminating zero
    // unit.
    uint8_t raw[72] = {};
    for (size_t k = 0; k < r.name.size() && k < 36; k++) {
      put_le16(raw + 2 * k, r.name[k]);
    }
    char text[40];
    memset(text, 'X', sizeof text);
    utf16le_to_text(raw, sizeof raw, text);
    EXPECT_STREQ(text, r.want);
    // A shorter buffer is never read past.
    utf16le_to_text(raw, 4, text);
    EXPECT_LE(strlen(text), 2u);
  }
}

// Test that a damaged primary table gives way to the backup at the last
// LBA, whose array lies before it (the placement test is for the primary
// only), and that the text buffer then goes to the log.
TEST_F(GptReader, DamagedPrimaryReadFromBackup) {
  // h[0x40] lies inside the CRC-covered bytes, so only the header CRC breaks. The array row
  // damages only the primary's private copy of the array.
  struct Row {
    const char* what;
    uint32_t ss;
    std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&)> damage;
  } rows[] = {
      {"header CRC, 512", 512, [](auto& h, auto&) { h[0x40] ^= 0x55; }},
      {"array CRC, 512", 512, [](auto&, auto& a) { a[0] ^= 0x55; }},
      {"header wiped, 4096", 4096, [](auto& h, auto&) { std::fill(h.begin(), h.end(), 0); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    gpt_spec_t s = two_partitions();
    s.ss = r.ss;
    // At 4096 bytes the array is 16384 / 4096 = 4 sectors at LBA 2..5, so first usable is 6. The
    // backup array lies at 8187..8190, so last usable is 8186.
    if (r.ss == 4096) s.first_usable = 6, s.last_usable = 8186;
    gpt_disk_t g = write_gpt(s, true, r.damage);
    FILE* log = scratch_file();
    ASSERT_NE(log, nullptr);
    // The log file is set only around the read and cleared right after, so no later code writes to
    // this scratch file.
    engine_log_file = log;
    part_node_t* list = read_part_gpt(g.disk, 0, 0);
    engine_log_file = nullptr;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(part_list_count(list), 2u);
    // The offset scales with the sector size, for example 2048 * 4096 bytes in the third row.
    EXPECT_EQ(list->part->part_offset, 2048ull * r.ss);
    EXPECT_TRUE(text_buffer_has("Trying alternate GPT\n"));
    // Writing left the file position at the end, so it is rewound before reading back what was
    // logged.
    rewind(log);
    std::string logged;
    char buf[256];
    while (fgets(buf, sizeof buf, log) != nullptr) logged += buf;
    fclose(log);
    EXPECT_NE(logged.find("Trying alternate GPT"), std::string::npos) << logged;
    part_list_destroy(list);
    g.disk->release(g.disk);
  }
}

// Test that a disk with neither table sound, or too small for a backup,
// gives no list.
TEST_F(GptReader, NoSoundTableNoList) {
  // The same header byte is damaged in both copies. The primary is changed through mutate_primary.
  // The kept backup copy is changed and rewritten at the last LBA, 8191.
  gpt_disk_t g = write_gpt(two_partitions(), true, [](auto& h, auto&) { h[0x40] ^= 1; });
  g.backup[0x40] ^= 1;
  mem_disk_write(g.disk, (8192 - 1) * 512ull, g.backup.data(), g.backup.size());
  EXPECT_EQ(read_part_gpt(g.disk, 0, 0), nullptr);
  g.disk->release(g.disk);
  // A one-sector disk has no LBA 1 for a header, and the zero-byte disk below has no sectors at
  // all.
  disk_dev_t* tiny = mem_disk_new(512, 512);
  EXPECT_EQ(read_part_gpt(tiny, 0, 0), nullptr);
  tiny->release(tiny);
  disk_dev_t* empty = mem_disk_new(0, 512);
  EXPECT_EQ(read_part_gpt(empty, 0, 0), nullptr);
  empty->release(empty);
}

// Test that the type rows carry the published GUIDs, under the names the
// program shows.
TEST(GptTypeNames, PublishedGuids) {
  // Rows with a null name are near misses of listed GUIDs, differing in one digit. They must find
  // no row, so the lookup has to compare the whole GUID.
  struct Row {
    const char* guid;
    const char* name;  // null: no row
  } rows[] = {
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System"},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "MS Data"},
      {"516E7CBA-6ECF-11D6-8FF8-00022D09712B", "FreeBSD ZFS"},
      {"0516E7CB-6ECF-11D6-8FF8-00022D09712B", nullptr},
      {"6A90BA39-1DD2-11B2-99A6-080020736631", "Solaris /home"},
      {"6A90BA39-1DD2-11B2-96A6-080020736631", nullptr},
      {"6A9283A5-1DD2-11B2-99A6-080020736631", "Solaris EFI Alt."},
      {"6A8D2AC7-1DD2-11B2-99A6-080020736631", "Solaris Reserved5"},
      {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", "Linux /src"},
      {"8DA63339-0007-60C0-C436-083AC8230908", "Linux Reserved"},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesys. data"},
      {"00000000-0000-0000-0000-000000000000", nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.guid);
    part_rec_t p;
    // The record is zeroed before part_reset, so it starts from known bytes.
    memset(&p, 0, sizeof p);
    part_reset(&p, &partition_gpt);
    p.gpt_type_guid = guid(r.guid);
    const char* name = gpt_type_name(&p);
    if (r.name == nullptr) {
      EXPECT_EQ(name, nullptr);
    } else {
      EXPECT_STREQ(name, r.name);
    }
  }
  // The table must hold exactly 41 rows. The nested loop compares all 41 * 40 / 2 = 820 pairs for
  // a repeated GUID.
  EXPECT_EQ(gpt_type_names_count, 41u);
  for (size_t i = 0; i < gpt_type_names_count; i++)
    for (size_t j = i + 1; j < gpt_type_names_count; j++) {
      EXPECT_FALSE(guid_equal(gpt_type_names[i].guid, gpt_type_names[j].guid))
          << gpt_type_names[i].name << " / " << gpt_type_names[j].name;
    }
  // The text form goes both ways, and agrees with the FAT recogniser's ESP.
  EXPECT_TRUE(guid_equal(gpt_type_names[0].guid, kEfiSystemPartitionGuid));
  // 36 characters of text form plus the terminator fit in 40 bytes.
  char text[40];
  guid_to_text(gpt_type_names[0].guid, text);
  EXPECT_STREQ(text, "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  efi_guid_t g;
  // The three refused forms are one hex digit short, a '+' in place of a dash, and a non-hex 'G'.
  EXPECT_FALSE(guid_from_text("C12A7328-F81F-11D2-BA4B-00A0C93EC93", &g));
  EXPECT_FALSE(guid_from_text("C12A7328+F81F-11D2-BA4B-00A0C93EC93B", &g));
  EXPECT_FALSE(guid_from_text("G12A7328-F81F-11D2-BA4B-00A0C93EC93B", &g));
}

// --- File-system dispatch --------------------------------------------------

std::vector<fs_probe_id_t> g_calls;
// The call log shared by the recording probes, cleared before each row. g_masks holds
// engine_log_mask as each probe saw it.
std::vector<uint32_t> g_masks;

// Each instance records its own slot ID and the current log mask, then answers PROBE_NONE so the
// dispatch moves on to its next probe.
template <int ID>
probe_result_t recording_probe(disk_dev_t*, part_rec_t*, int) {
  g_calls.push_back(static_cast<fs_probe_id_t>(ID));
  g_masks.push_back(engine_log_mask);
  return PROBE_NONE;
}

// The fold expression installs recording_probe<i> in slot i for every i from 0 to PROBE_COUNT - 1.
template <int... IDs>
void install_recorders(std::integer_sequence<int, IDs...>) {
  (fs_probe_set(static_cast<fs_probe_id_t>(IDs), &recording_probe<IDs>), ...);
}

// Test which probes each type GUID runs, in order, that they run with the
// log muted, and the text when all fail.
TEST_F(GptReader, DispatchByTypeGuid) {
  install_recorders(std::make_integer_sequence<int, PROBE_COUNT>{});
  const std::vector<fs_probe_id_t> kLinuxOrder = {PROBE_JFS,  PROBE_REISER, PROBE_EXT2, PROBE_CRAMFS, PROBE_XFS,
                                                  PROBE_LUKS, PROBE_BTRFS,  PROBE_F2FS, PROBE_GFS2,   PROBE_ZFS};
  // The data type runs the FAT, exFAT, NTFS and ReFS probes first, then the whole Linux family in
  // kLinuxOrder's order.
  std::vector<fs_probe_id_t> ms = {PROBE_CHECK_FAT, PROBE_EXFAT, PROBE_NTFS, PROBE_REFS};
  ms.insert(ms.end(), kLinuxOrder.begin(), kLinuxOrder.end());
  std::vector<fs_probe_id_t> linux_then_swap = kLinuxOrder;
  linux_then_swap.push_back(PROBE_SWAP);
  struct Row {
    const char* type;
    std::vector<fs_probe_id_t> calls;
    int result;
    const char* text;
  } rows[] = {
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", ms, 1, "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n"},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", ms, 1, "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n"},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", {PROBE_CHECK_MD}, 1, "Invalid RAID superblock\n"},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", {PROBE_LVM, PROBE_LVM2}, 1, "No LVM or LVM2 structure\n"},
      {"48465300-0000-11AA-AA11-00306543ECAC", {PROBE_HFS, PROBE_HFSPLUS}, 1, "No HFS or HFS+ structure\n"},
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", {PROBE_CHECK_FAT}, 0, nullptr},
      // Linux data (what the tools give a new partition) and the
      // mount-point types: the Linux family, then swap.
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", linux_then_swap, 1, "No ext2, JFS, Reiser, cramfs, XFS or swap marker\n"},
      {"933AC7E1-2EB4-4F13-B844-0E14E2AEF915", linux_then_swap, 1, "No ext2, JFS, Reiser, cramfs, XFS or swap marker\n"},
      {"3B8F8425-20E0-4F3B-907F-1A25A76F98E8", linux_then_swap, 1, nullptr},
      {"4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709", linux_then_swap, 1, nullptr},
      {"44479540-F297-41B2-9AF7-D131D5F0458A", linux_then_swap, 1, nullptr},
      {"B921B045-1DF0-41C3-AF44-4C6F280D3FAE", linux_then_swap, 1, nullptr},
      {"8484680C-9521-48C6-9C11-B0720656F69E", linux_then_swap, 1, nullptr},
      {"4D21B016-B534-45C2-A9FB-5C16E091FD2D", linux_then_swap, 1, nullptr},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", {PROBE_SWAP}, 1, nullptr},
      {"CA7D7CCB-63ED-4C53-861C-1742536059CC", {PROBE_LUKS}, 1, nullptr},
      // Reserved, plain dm-crypt (no header) and types of other systems.
      {"8DA63339-0007-60C0-C436-083AC8230908", {}, 0, nullptr},
      {"7FFEC5C9-2D00-49B7-8941-3EA10A5586B7", {}, 0, nullptr},
      {"516E7CB6-6ECF-11D6-8FF8-00022D09712B", {}, 0, nullptr},
  };
  // The recorders never read the disk, so a blank 1 MiB disk is enough for every row.
  disk_dev_t* disk = mem_disk_new(1 << 20, 512);
  // Starting from the default mask, each probe must see a mask of 0, and the default must be back
  // after each call.
  engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    part_rec_t* p = part_new(&partition_gpt);
    p->gpt_type_guid = guid(r.type);
    p->part_size = 4096;
    g_calls.clear();
    g_masks.clear();
    text_buffer_clear();
    // A row expects 1 when its probes ran and all failed. The last three rows run no probe and
    // expect 0, and the ESP row expects 0 after one FAT probe.
    EXPECT_EQ(check_part_gpt(disk, 0, p, 0), r.result);
    EXPECT_EQ(g_calls, r.calls);
    for (uint32_t m : g_masks) EXPECT_EQ(m, 0u);
    EXPECT_EQ(engine_log_mask, static_cast<uint32_t>(ENGINE_LOG_DEFAULT_MASK));
    if (r.text != nullptr) {
      EXPECT_TRUE(text_buffer_has(r.text));
    }
    // The record from part_new is released with free.
    free(p);
  }
  disk->release(disk);
}

// Test that random header fields (with a correct CRC) and random entries
// never make the reader crash, hang or list more than the header's count.
TEST_F(GptReader, RandomHeadersAndEntries) {
  // The fixed seed makes a failing round repeat.
  std::mt19937_64 rng(20261214);
  const uint64_t kFields[] = {0, 1, 2, 33, 34, 127, 128, 4096, 4097, 8191, 8192, UINT32_MAX, 1ull << 55, UINT64_MAX};
  // One time in three pick gives a full random 64-bit value. Otherwise it gives a boundary value:
  // 0, the table LBAs, counts around 4096 and 8192, UINT32_MAX, 2^55 (near UINT64_MAX / 512) or
  // UINT64_MAX.
  auto pick = [&]() { return rng() % 3 == 0 ? rng() : kFields[rng() % (sizeof kFields / sizeof kFields[0])]; };
  for (int round = 0; round < 300; round++) {
    SCOPED_TRACE(round);
    gpt_spec_t s = two_partitions();
    // The count is 128, 192 or 256, so the written array spans 16384 to 32768 bytes. 256 is the
    // bound checked below.
    s.count = 128 + static_cast<uint32_t>(rng() % 3) * 64;
    s.entry_size = 128;
    for (int i = 0; i < 20; i++)
      s.entries.push_back({(rng() & 1) ? kMsData : kLinux, pick(), pick(), u"r"});
    gpt_disk_t g = write_gpt(s, (rng() & 1) != 0, [&](std::vector<uint8_t>& h, std::vector<uint8_t>&) {
      // Three random picks among my, alternate, first usable, last usable and array LBA are
      // overwritten, and each 4-byte field is changed one time in four. recrc then lets the read
      // get past the CRC check to the later checks.
      static const size_t kOffsets[] = {24, 32, 40, 48, 72};
      for (int k = 0; k < 3; k++) put_le(h, kOffsets[rng() % 5], pick(), 8);
      if (rng() % 4 == 0) put_le(h, 80, pick(), 4);
      if (rng() % 4 == 0) put_le(h, 84, pick(), 4);
      if (rng() % 4 == 0) put_le(h, 12, pick(), 4);
      recrc(h);
    });
    // Half the rounds also have a sound backup, which exercises the fallback path.
    part_node_t* list = read_part_gpt(g.disk, 0, 0);
    EXPECT_LE(part_list_count(list), 128u + 2 * 64u);
    for (part_node_t* n = list; n != nullptr; n = n->next) {
      EXPECT_GT(n->part->part_size, 0u);
      // Each listed record must have a nonzero size, and its end must not wrap past 2^64.
      EXPECT_GE(n->part->part_offset + n->part->part_size, n->part->part_offset);
    }
    part_list_destroy(list);
    g.disk->release(g.disk);
  }
}

}  // namespace
