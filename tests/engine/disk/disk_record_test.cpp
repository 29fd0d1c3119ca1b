// The disk record helpers: size correction, the sector-exact bounce read,
// CHS arithmetic, descriptions and the disk list's rules against duplicates.
#include "engine/disk/disk.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "engine/partition/partition.h"
#include "tests/support/test_disks.h"

namespace {

// The record is zeroed before disk_dev_init so that fields init does not set start at zero. It is
// returned by value, and tests free its read_bounce themselves.
disk_dev_t blank_disk() {
  disk_dev_t d;
  memset(&d, 0, sizeof d);
  disk_dev_init(&d);
  return d;
}

// Test the size correction table, including geometries that would divide by
// zero and products beyond 32 bits.
TEST(DiskFixSize, Table) {
  // 8225280 is 255*63*512, so 100 times it gives 100 cylinders. 100000*255*63*512 = 822528000000
  // does not fit in 32 bits. With zero heads, 1048576/(63*512) = 32.5 becomes 32. With zero heads
  // and sectors, 1048576/512 = 2048. 4 TiB/512 = 2^33 is capped at UINT32_MAX. Every row expects
  // usable_size to equal device_size.
  struct Row {
    const char* what;
    uint64_t size;
    uint32_t cyl, heads, sectors, ss;
    uint64_t want_size;
    uint32_t want_cyl, want_heads, want_sectors;
  } rows[] = {
      {"size gives cylinders", 8225280ULL * 100, 0, 255, 63, 512, 8225280ULL * 100, 100, 255, 63},
      {"CHS gives size, 64-bit", 0, 100000, 255, 63, 512, 822528000000ULL, 100000, 255, 63},
      {"no size, no cylinders", 0, 0, 1, 1, 512, 0, 1, 1, 1},
      {"zero heads", 1 << 20, 0, 0, 63, 512, 1 << 20, 32, 1, 63},
      {"zero heads and sectors", 1 << 20, 0, 0, 0, 512, 1 << 20, 2048, 1, 1},
      {"cylinders capped at 32 bits", 4ULL << 40, 0, 1, 1, 512, 4ULL << 40, UINT32_MAX, 1, 1},
      {"tiny device", 100, 5, 1, 1, 512, 100, 5, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t d = blank_disk();
    d.device_size = r.size;
    d.geometry = {r.cyl, r.heads, r.sectors, 0};
    d.sector_size = r.ss;
    disk_fix_size(&d);
    EXPECT_EQ(d.device_size, r.want_size);
    EXPECT_EQ(d.usable_size, r.want_size);
    EXPECT_EQ(d.geometry.cylinders, r.want_cyl);
    EXPECT_EQ(d.geometry.heads, r.want_heads);
    EXPECT_EQ(d.geometry.sectors, r.want_sectors);
  }
}

// Raw reads recorded for the bounce tests; they read the pattern of seed 3
// up to the device end.
std::vector<read_call_t> raw_calls;
// recording_raw serves bytes of the seed-3 pattern up to usable_size and zero-fills the rest. It
// records offset, count and the delivered n, and returns n; for example, an offset of 4096 on a
// 4096-byte device gives n = 0. raw_last_buffer shows whether the read went into the caller's
// buffer or into the bounce buffer.
void* raw_last_buffer;
int32_t recording_raw(disk_dev_t* d, void* buffer, uint32_t count, uint64_t offset) {
  raw_last_buffer = buffer;
  uint64_t n = offset >= d->usable_size ? 0 : std::min<uint64_t>(count, d->usable_size - offset);
  pattern_fill(3, offset, static_cast<uint8_t*>(buffer), static_cast<size_t>(n));
  memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
  raw_calls.push_back({offset, count, static_cast<int32_t>(n)});
  return static_cast<int32_t>(n);
}

// Test which sectors an unaligned read asks for and how the bounce buffer
// grows.
TEST(DiskAlignedRead, SpansAndBounceGrowth) {
  // For 100 bytes at 1000, bytes 1000..1099 span sectors 512..1535, so one 1024-byte read is made
  // at 512. 70000 bytes at 1 end at 70001, which rounds up to 70144 (137 sectors). 300000 bytes at
  // 5 round up to 300032. In these rows the bounce buffer is the smallest power of two of at least
  // 65536 that holds the span.
  struct Row {
    const char* what;
    uint64_t offset;
    uint32_t count;
    uint64_t want_raw_offset;
    uint32_t want_raw_count;
    uint32_t want_bounce;  // 0: read went straight into the caller's buffer
  } rows[] = {
      {"100 bytes at 1000", 1000, 100, 512, 1024, 65536},
      {"100 bytes at 700", 700, 100, 512, 512, 65536},
      {"aligned goes direct", 4096, 8192, 4096, 8192, 0},
      {"70000 unaligned", 1, 70000, 0, 70144, 131072},
      {"300000 unaligned", 5, 300000, 0, 300032, 524288},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_dev_t d = blank_disk();
    d.sector_size = 512;
    // An 8 MiB device holds every row, so each read returns its full count.
    d.usable_size = d.device_size = 8 << 20;
    raw_calls.clear();
    std::vector<uint8_t> buf(r.count, 0xEE);
    EXPECT_EQ(disk_aligned_pread(&d, buf.data(), r.count, r.offset, recording_raw), static_cast<int32_t>(r.count));
    ASSERT_EQ(raw_calls.size(), 1u);
    EXPECT_EQ(raw_calls[0].offset, r.want_raw_offset);
    EXPECT_EQ(raw_calls[0].count, r.want_raw_count);
    EXPECT_EQ(d.read_bounce_size, r.want_bounce);
    if (r.want_bounce == 0) {
      EXPECT_EQ(raw_last_buffer, buf.data());
    }
    std::vector<uint8_t> want(r.count);
    pattern_fill(3, r.offset, want.data(), r.count);
    EXPECT_EQ(buf, want);
    // The record is never released, so each row frees the bounce buffer it grew.
    free(d.read_bounce);
  }
}

// Test that the bounce buffer is kept and reused, and that the forced-
// alignment mode bounces an aligned request into an unaligned buffer.
TEST(DiskAlignedRead, BounceKeptAndAlignedMode) {
  disk_dev_t d = blank_disk();
  d.sector_size = 512;
  d.usable_size = d.device_size = 1 << 20;
  std::vector<uint8_t> buf(2000);
  disk_aligned_pread(&d, buf.data(), 100, 3, recording_raw);
  uint8_t* first = d.read_bounce;
  // The span 0..1007 rounds up to 1024 bytes, which fits the buffer kept from the first call, so
  // the pointer stays the same.
  disk_aligned_pread(&d, buf.data(), 1000, 7, recording_raw);
  EXPECT_EQ(d.read_bounce, first);

  d.open_mode = kOpenModeAlignedBuffers;
  raw_calls.clear();
  std::vector<uint8_t> big(1024 + 1);
  // Offset 512 and count 1024 are whole sectors, but big.data()+1 is misaligned. In the
  // forced-alignment mode this sends the read through the bounce buffer.
  EXPECT_EQ(disk_aligned_pread(&d, big.data() + 1, 1024, 512, recording_raw), 1024);
  ASSERT_EQ(raw_calls.size(), 1u);
  EXPECT_EQ(raw_last_buffer, d.read_bounce);
  free(d.read_bounce);
}

// Test the short answers at the device end: the real count, zeros after.
TEST(DiskAlignedRead, DeviceEnd) {
  disk_dev_t d = blank_disk();
  d.sector_size = 512;
  d.usable_size = d.device_size = 4096;
  std::vector<uint8_t> buf(300, 0xEE);
  // The span 4000..4299 needs sectors 3584..4607, but the fake delivers only up to 4096. That
  // leaves 4096-4000 = 96 bytes, and the rest of the buffer is zero.
  EXPECT_EQ(disk_aligned_pread(&d, buf.data(), 300, 4000, recording_raw), 96);
  for (size_t i = 96; i < buf.size(); i++) ASSERT_EQ(buf[i], 0) << i;
  buf.assign(300, 0xEE);
  // A read that starts past the device end delivers nothing and clears the whole buffer.
  EXPECT_EQ(disk_aligned_pread(&d, buf.data(), 300, 4097, recording_raw), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(300, 0));
  free(d.read_bounce);
}

// Test CHS conversions both ways on a 255/63 geometry.
TEST(DiskChs, Conversions) {
  disk_dev_t d = blank_disk();
  d.sector_size = 512;
  d.geometry = {1000, 255, 63, 0};
  // With sectors numbered from 1, offset = ((c*255+h)*63 + s-1)*512. For example, 0/1/1 gives
  // 63*512, and 1023/254/63 is the last sector of 1024 cylinders.
  struct Row { uint32_t c, h, s; uint64_t offset; } rows[] = {
      {0, 0, 1, 0}, {0, 1, 1, 63 * 512}, {1, 0, 1, 255 * 63 * 512ULL}, {1023, 254, 63, (1024ULL * 255 * 63 - 1) * 512},
      {300000, 0, 1, 300000ULL * 255 * 63 * 512},  // beyond 4 GiB
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.c << "/" << r.h << "/" << r.s);
    EXPECT_EQ(chs_to_offset(r.c, r.h, r.s, &d), r.offset);
    uint32_t c, h, s;
    offset_to_chs(&d, r.offset, &c, &h, &s);
    EXPECT_EQ(c, r.c);
    EXPECT_EQ(h, r.h);
    EXPECT_EQ(s, r.s);
  }
  disk_dev_t zero = blank_disk();  // never opened: no geometry, no sector size
  // The expected 8 is what 512-byte sectors with one head and one sector per track give for 4096
  // bytes.
  EXPECT_EQ(offset_to_cylinder(&zero, 4096), 8u);
}

// Test the descriptions of lettered and other paths, with and without model.
TEST(DiskDescribe, Texts) {
  disk_dev_t* d = mem_disk_new(10 << 20, 512, "\\\\.\\E:");
  // "\\.\E:" is described as "Drive E:" and other paths as "Disk <path>". 10485760/512 gives 20480
  // cylinders of one head and one sector. Passing true adds " (RO)", and a model is appended after
  // " - ".
  EXPECT_STREQ(disk_format_description(d, true), "Drive E: - 10 MB  - CHS 20480 1 1 (RO)");
  EXPECT_STREQ(disk_format_short_description(d, true), "Drive E: - 10 MB  (RO)");
  EXPECT_STREQ(disk_format_short_description(d, false), "Drive E: - 10 MB ");
  d->model_str = strdup("Kingston DataTraveler");
  EXPECT_STREQ(disk_format_short_description(d, true), "Drive E: - 10 MB  (RO) - Kingston DataTraveler");
  d->release(d);
  disk_dev_t* p = mem_disk_new(10 << 20, 512, "\\\\.\\PhysicalDrive1");
  EXPECT_STREQ(disk_format_description(p, true), "Disk \\\\.\\PhysicalDrive1 - 10 MB  - CHS 20480 1 1 (RO)");
  EXPECT_STREQ(disk_format_short_description(p, true), "Disk \\\\.\\PhysicalDrive1 - 10 MB  (RO)");
  p->release(p);
  // A letter is returned only for the "\\.\X:" form, keeping its case. Without the colon, or with
  // another prefix, the result is 0.
  EXPECT_EQ(disk_path_letter("\\\\.\\c:"), 'c');
  EXPECT_EQ(disk_path_letter("\\\\.\\C"), 0);
  EXPECT_EQ(disk_path_letter("C:\\x"), 0);
}

// --- Disk list --------------------------------------------------------------

int released_count;
std::map<disk_dev_t*, void (*)(disk_dev_t*)> real_release;
// Counts a release, then calls the record's original release, found by pointer and removed from
// the map. at() throws for a record that make_disk did not create.
void counting_release(disk_dev_t* d) {
  released_count++;
  auto real = real_release.at(d);
  real_release.erase(d);
  real(d);
}

disk_dev_t* make_disk(const char* name, uint64_t size, uint32_t ss, const char* model) {
  disk_dev_t* d = mem_disk_new(size, ss, name);
  if (model) d->model_str = strdup(model);
  real_release[d] = d->release;
  d->release = counting_release;
  return d;
}

// Walks the list forward and checks that each next node's prev points back.
std::vector<std::string> names(disk_node_t* list) {
  std::vector<std::string> out;
  for (disk_node_t* n = list; n; n = n->next) {
    out.push_back(n->disk->device_name);
    if (n->next) {
      EXPECT_EQ(n->next->prev, n);
    }
  }
  return out;
}

// Test that the same path is listed once and the second record released.
TEST(DiskList, SamePathListedOnce) {
  released_count = 0;
  disk_node_t* list = nullptr;
  // Adding null leaves the list unchanged.
  list = disk_list_add(list, nullptr);
  EXPECT_EQ(list, nullptr);
  list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive0", 1 << 20, 512, "A"));
  list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive1", 1 << 20, 512, "B"));
  list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive0", 1 << 20, 512, "A"));
  // The duplicate path is released at once, and destroying the list releases the remaining two,
  // for 3 in all.
  EXPECT_EQ(released_count, 1);
  EXPECT_EQ(names(list), (std::vector<std::string>{"\\\\.\\PhysicalDrive0", "\\\\.\\PhysicalDrive1"}));
  disk_list_destroy(list);
  EXPECT_EQ(released_count, 3);
}

// Test the lettered-volume rules against duplicates.
TEST(DiskList, LetterVolumes) {
  // The three listed disks are 1 MiB/512/"Disk Model", 2 MiB/4096/"Disk 4K" and 3 MiB/512/no
  // model. The rows expect a volume to be dropped when its model matches a listed disk (unless its
  // sector size is 2048), or when it has no model and its size matches a model-less disk.
  struct Row {
    const char* what;
    uint64_t size;
    uint32_t ss;
    const char* model;
    bool listed;
  } rows[] = {
      {"same model, 512", 1 << 20, 512, "Disk Model", false},
      {"same model, 4096", 2 << 20, 4096, "Disk 4K", false},
      {"same model, optical 2048", 1 << 20, 2048, "Disk Model", true},
      {"other model", 1 << 20, 512, "Other", true},
      {"no model, same size as a model-less disk", 3 << 20, 512, nullptr, false},
      {"no model, other size", 5 << 20, 512, nullptr, true},
      {"no model against model disks of equal size", 1 << 20, 512, nullptr, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    disk_node_t* list = nullptr;
    list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive0", 1 << 20, 512, "Disk Model"));
    list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive1", 2 << 20, 4096, "Disk 4K"));
    list = disk_list_add(list, make_disk("\\\\.\\PhysicalDrive2", 3 << 20, 512, nullptr));
    // The count is reset after the three adds, so only the release of the lettered volume is
    // counted.
    released_count = 0;
    list = disk_list_add_letter(list, make_disk("\\\\.\\E:", r.size, r.ss, r.model));
    EXPECT_EQ(names(list).size(), r.listed ? 4u : 3u);
    EXPECT_EQ(released_count, r.listed ? 0 : 1);
    disk_list_destroy(list);
  }
}

// Test that a machine with one disk and two volumes on it lists the disk only.
TEST(DiskList, OneDiskTwoVolumes) {
  // Both 4 MiB volumes differ in size from the 8 MiB disk, so they are dropped for their matching
  // model alone.
  disk_node_t* list = disk_list_add(nullptr, make_disk("\\\\.\\PhysicalDrive0", 8 << 20, 512, "SanDisk Ultra"));
  list = disk_list_add_letter(list, make_disk("\\\\.\\C:", 4 << 20, 512, "SanDisk Ultra"));
  list = disk_list_add_letter(list, make_disk("\\\\.\\D:", 4 << 20, 512, "SanDisk Ultra"));
  EXPECT_EQ(names(list), std::vector<std::string>{"\\\\.\\PhysicalDrive0"});
  disk_list_destroy(list);
}

// Test that the table-geometry step leaves every disk alone while nothing
// sets geometry_detected.
TEST(DiskList, TableGeometryStepDoesNotAct) {
  disk_node_t* list = disk_list_add(nullptr, make_disk("a", 8 << 20, 512, nullptr));
  const disk_geometry_t before = list->disk->geometry;
  // Heads, sectors and cylinders are compared one by one against the copy taken before the call.
  disk_list_update_geometry(list);
  EXPECT_EQ(list->disk->geometry.heads, before.heads);
  EXPECT_EQ(list->disk->geometry.sectors, before.sectors);
  EXPECT_EQ(list->disk->geometry.cylinders, before.cylinders);
  disk_list_destroy(list);
}

}  // namespace
