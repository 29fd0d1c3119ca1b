// libFuzzer target for the file-system recognisers: the input becomes the
// first 128 KiB and the last 8 KiB of a disk of a fixed declared size (the
// rest reads as zeros, and reads past the end come back short), and the
// whole-disk search, the None kind and every partition probe run on it, at
// two sector sizes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/fs/befs.h"
#include "engine/fs/bsd.h"
#include "engine/fs/ext2.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fat/fat_dir.h"
#include "engine/fs/fs_probe.h"
#include "engine/fs/hfs.h"
#include "engine/fs/iso9660.h"
#include "engine/fs/luks.h"
#include "engine/fs/lvm.h"
#include "engine/fs/md.h"
#include "engine/fs/ntfs.h"
#include "engine/fs/sun_vtoc.h"
#include "engine/fs/swap.h"
#include "engine/fs/sysv4.h"
#include "engine/fs/ufs.h"
#include "engine/partition/partition.h"

namespace {

constexpr uint64_t kDiskSize = 64ull << 20;
constexpr size_t kHeadBytes = 128 * 1024;
constexpr size_t kTailBytes = 8 * 1024;

struct fuzz_disk_t {
  disk_dev_t dev;
  uint8_t head[kHeadBytes];
  uint8_t tail[kTailBytes];
};

int32_t fuzz_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  fuzz_disk_t* f = reinterpret_cast<fuzz_disk_t*>(disk);
  uint8_t* out = static_cast<uint8_t*>(buffer);
  memset(out, 0, count);
  if (offset >= kDiskSize) return 0;
  const uint64_t avail = kDiskSize - offset;
  const uint32_t n = count < avail ? count : static_cast<uint32_t>(avail);
  for (uint32_t i = 0; i < n;) {
    const uint64_t at = offset + i;
    if (at < kHeadBytes) {
      const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n - i, kHeadBytes - at));
      memcpy(out + i, f->head + at, k);
      i += k;
    } else if (at >= kDiskSize - kTailBytes) {
      const uint32_t k = n - i;  // the tail runs to the end of the disk
      memcpy(out + i, f->tail + (at - (kDiskSize - kTailBytes)), k);
      i += k;
    } else {
      const uint64_t gap_end = kDiskSize - kTailBytes;
      i += static_cast<uint32_t>(std::min<uint64_t>(n - i, gap_end - at));
    }
  }
  return static_cast<int32_t>(n);
}

int32_t fuzz_pwrite(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
const char* fuzz_describe(disk_dev_t* disk) { return disk->description_buf; }
int fuzz_flush(disk_dev_t*) { return 0; }
void fuzz_release(disk_dev_t*) {}

void run_all(fuzz_disk_t* f, uint32_t sector_size) {
  disk_dev_t* disk = &f->dev;
  memset(disk, 0, sizeof *disk);
  disk->describe = fuzz_describe;
  disk->describe_short = fuzz_describe;
  disk->pread = fuzz_pread;
  disk->pwrite = fuzz_pwrite;
  disk->flush = fuzz_flush;
  disk->release = fuzz_release;
  disk->usable_size = kDiskSize;
  disk->device_size = kDiskSize;
  disk->sector_size = sector_size;
  disk->geometry.heads = 255;
  disk->geometry.sectors = 63;
  disk->geometry.cylinders = static_cast<uint32_t>(kDiskSize / sector_size / 255 / 63);
  disk->display_unit = 2;
  disk->arch = &partition_none;

  text_buffer_clear();
  // The None kind's reader runs the whole-disk search and the re-test.
  part_node_t* list = partition_none.read_table(disk, 0, 0);
  part_list_destroy(list);
  if (sector_size == 512) {
    detect_arch(disk);
    disk->arch = &partition_none;
  }

  // Every registered partition probe on a partition at byte 0 of known size;
  // check_FAT also with the size unknown (its size test is then skipped).
  part_rec_t* part = nullptr;
  for (int id = 0; id < PROBE_COUNT; id++) {
    for (uint64_t size : {kDiskSize, uint64_t{0}}) {
      if (size == 0 && id != PROBE_CHECK_FAT) continue;
      part = part_new(&partition_i386);
      part->part_size = size;
      if (fs_probe_run(static_cast<fs_probe_id_t>(id), disk, part, 0) == 0 &&
          (part->fs_kind == FS_FAT12 || part->fs_kind == FS_FAT16 || part->fs_kind == FS_FAT32)) {
        fat_root_has_efi(part, disk);
      }
      free(part);
    }
  }
  probe_linux_fs(disk, part = part_new(&partition_i386), 0);
  free(part);
  // An MD member as large as the input's head: its 0.90 and 1.0 places lie
  // in the bytes the input gives (the disk's own end is only its tail).
  part = part_new(&partition_i386);
  part->part_size = kHeadBytes;
  check_MD(disk, part, 1);
  free(part);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz_disk_t* f = static_cast<fuzz_disk_t*>(calloc(1, sizeof(fuzz_disk_t)));
  memset(f->head, 0, sizeof f->head);
  memset(f->tail, 0, sizeof f->tail);
  const size_t head = size < kHeadBytes ? size : kHeadBytes;
  memcpy(f->head, data, head);
  if (size > kHeadBytes) {
    const size_t tail = size - kHeadBytes < kTailBytes ? size - kHeadBytes : kTailBytes;
    memcpy(f->tail, data + kHeadBytes, tail);
  }
  engine_log_mask = 0;
  run_all(f, 512);
  run_all(f, 4096);

  // The ext superblock test and the backup rule straight on the input (at
  // a candidate start the input's first bytes choose), and the NTFS record
  // walk over it as an MFT record.
  part_rec_t* part = part_new(&partition_none);
  if (ext2_superblock_check(data, size, nullptr) == 0) {
    part->part_offset = size >= 8 ? byte_view(data, size).le64(0) : 0;
    recover_EXT2(data, size, nullptr, part);
  }
  ext2_fill_info(part, data, size, 0);
  free(part);
  char name[kPartTextSize];
  ntfs_volume_name_from_record(data, size, name, sizeof name);

  // The container descriptions straight on the input: the MD texts of
  // both versions and byte orders, the swap, LVM and LUKS tests.
  part = part_new(&partition_none);
  if (md_sb_test_le(part, &f->dev, data, size) == 0) md_fill_info_le(data, size, part, 1);
  if (md_sb_test_be(part, &f->dev, data, size) == 0) md_fill_info_be(data, size, part, 1);
  md_fill_info_le(data, size, part, 0);
  md_fill_info_be(data, size, part, 0);
  if (swap_sig_test(data, size) == 0) swap_fill_info(part, data, size);
  lvm_pv_test(data, size);
  lvm2_label_test(data, size);
  if (luks_header_test(data, size)) luks_fill_info(data, size, part);
  // The Apple and Unix tests and descriptions.
  if (hfs_mdb_test(data, size) == 0) hfs_fill_info(part, data, size);
  hfs_fill_info(part, data, size);
  if (hfsplus_vh_test(data, size) == 0) hfsplus_fill_info(part, data, size);
  bsd_label_test(data, size, 16);
  if (ufs_sb_test(data, size) == 0) ufs_fill_info(part, data, size);
  ufs_fill_info(part, data, size);
  if (sun_vtoc_test(data, size, &f->dev, part) == 0) recover_sun(data, size, &f->dev, part);
  if (sysv4_sb_test(data, size) == 0) sysv4_fill_info(part, data, size);
  befs_fill_info(part, data, size);
  free(part);

  // The directory-entry parser straight on the input, with every flag set.
  file_list_t entries;
  file_list_init(&entries);
  fat_parse_dir_entries(data, size, kFatDirListDeleted, &entries);
  free_file_list(&entries);
  return 0;
}
