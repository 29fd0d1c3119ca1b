/*
 * Loads a gzip-compressed sparse image onto a new in-memory disk. The file starts with a 16-byte
 * head: the 8-byte "TVSPARSE" magic, then the image size as a little-endian 64-bit value. Records
 * follow, each a 64-bit offset and a 32-bit length and then that many data bytes, and a zero
 * length ends them. Each run is written at its offset. After the disk is made, a bad record adds a
 * gtest failure and stops reading, but the disk is still returned holding the runs written so far.
 */
#include "tests/support/fs_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "tests/support/test_disks.h"

namespace {

bool read_all(gzFile f, void* out, unsigned n) {
  // gzread returns an int that is -1 on error, so any short or failed read compares unequal and
  // gives false.
  return n == 0 || gzread(f, out, n) == static_cast<int>(n);
}

}  // namespace

disk_dev_t* fs_fixture_disk(const std::string& name, uint32_t sector_size) {
  const std::string path = std::string(TORVA_FIXTURE_DIR) + "/fs/" + name + ".sparse.gz";
  gzFile f = gzopen(path.c_str(), "rb");
  if (f == nullptr) {
    ADD_FAILURE() << "cannot open fixture " << path;
    return nullptr;
  }
  uint8_t head[16];
  if (!read_all(f, head, sizeof head) || memcmp(head, "TVSPARSE", 8) != 0) {
    gzclose(f);
    ADD_FAILURE() << "not a sparse fixture: " << path;
    return nullptr;
  }
  // The size sits in head bytes 8 to 15.
  const uint64_t size = byte_view(head, sizeof head).le64(8);
  disk_dev_t* disk = mem_disk_new(size, sector_size, name.c_str());
  std::vector<uint8_t> run;
  for (;;) {
    uint8_t rec[12];
    if (!read_all(f, rec, sizeof rec)) {
      ADD_FAILURE() << "truncated fixture " << path;
      break;
    }
    const uint64_t offset = byte_view(rec, sizeof rec).le64(0);
    const uint32_t length = byte_view(rec, sizeof rec).le32(8);
    if (length == 0) break;
    // Written as length > size - offset so the sum cannot overflow: with offset = size - 4 and
    // length 8, 8 > 4 rejects the run.
    if (offset > size || length > size - offset) {
      ADD_FAILURE() << "run outside the image in " << path;
      break;
    }
    run.resize(length);
    if (!read_all(f, run.data(), length)) {
      ADD_FAILURE() << "truncated run in " << path;
      break;
    }
    mem_disk_write(disk, offset, run.data(), length);
  }
  gzclose(f);
  return disk;
}
