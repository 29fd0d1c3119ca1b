// Small helpers for the tests of single file-system recognisers: a
// superblock taken from a fixture image, a disk holding given bytes at a
// partition's start (healthy, or failing at one sector), and a capture of
// the engine log.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "tests/support/fs_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

// count bytes at offset of a fixture image; empty (with a failure) when the
// fixture cannot be read.
inline std::vector<uint8_t> fixture_bytes(const char* fixture, uint64_t offset, uint32_t count) {
  disk_dev_t* disk = fs_fixture_disk(fixture, 512);
  if (disk == nullptr) return {};
  std::vector<uint8_t> out(count);
  const int32_t got = disk->pread(disk, out.data(), count, offset);
  disk->release(disk);
  EXPECT_EQ(got, static_cast<int32_t>(count)) << fixture;
  if (got != static_cast<int32_t>(count)) return {};
  return out;
}

// A disk of size bytes (512-byte sectors) with bytes written at offset.
inline disk_dev_t* disk_with(uint64_t size, uint64_t offset, const std::vector<uint8_t>& bytes) {
  disk_dev_t* disk = mem_disk_new(size, 512);
  if (!bytes.empty()) mem_disk_write(disk, offset, bytes.data(), bytes.size());
  return disk;
}

// The same, but every read that touches the sector at bad_offset fails.
inline disk_dev_t* failing_disk_with(uint64_t size, uint64_t offset, const std::vector<uint8_t>& bytes,
                                     uint64_t bad_offset) {
  disk_dev_t* disk = faulty_disk_new(disk_with(size, offset, bytes), fault_mode_t::whole_read_fails);
  faulty_disk_add_bad_sector(disk, bad_offset / 512);
  return disk;
}

// Sends the engine log to a temporary file for the life of the object.
class LogCapture {
 public:
  LogCapture() : saved_mask_(engine_log_mask), saved_file_(engine_log_file) {
    engine_log_mask = ENGINE_LOG_DEFAULT_MASK;
    engine_log_file = scratch_file();
  }
  ~LogCapture() {
    if (engine_log_file != nullptr) fclose(engine_log_file);
    engine_log_file = saved_file_;
    engine_log_mask = saved_mask_;
  }
  std::string text() {
    std::string out;
    if (engine_log_file == nullptr) return out;
    fflush(engine_log_file);
    rewind(engine_log_file);
    char buf[512];
    while (fgets(buf, sizeof buf, engine_log_file) != nullptr) out += buf;
    return out;
  }

 private:
  uint32_t saved_mask_;
  FILE* saved_file_;
};

// A partition that a fixture disk's table must list, by its order, with the
// file system its reader's probe named.
struct listed_part_t {
  uint32_t order;
  fs_kind_t kind;
  const char* info;
  const char* label;
};

// Detects the fixture disk's partition-table kind (which must be kind),
// reads its table and checks each listed partition's kind, text and label.
inline void expect_listed_parts(const char* fixture, const arch_kind_t* kind, const std::vector<listed_part_t>& parts) {
  SCOPED_TRACE(fixture);
  disk_dev_t* disk = fs_fixture_disk(fixture, 512);
  ASSERT_NE(disk, nullptr);
  detect_arch(disk);
  ASSERT_EQ(disk->arch, kind);
  part_node_t* list = disk->arch->read_table(disk, 0, 0);
  ASSERT_NE(list, nullptr);
  for (const listed_part_t& e : parts) {
    SCOPED_TRACE(e.order);
    const part_rec_t* p = nullptr;
    for (part_node_t* n = list; n != nullptr; n = n->next)
      if (n->part->part_order == e.order) p = n->part;
    EXPECT_NE(p, nullptr);
    if (p == nullptr) continue;
    EXPECT_EQ(p->fs_kind, e.kind);
    EXPECT_STREQ(p->info_text, e.info);
    EXPECT_STREQ(p->volume_name, e.label);
  }
  part_list_destroy(list);
  disk->release(disk);
}
