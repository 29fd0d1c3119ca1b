// A whole FAT12/FAT16/FAT32 file system (off by default). The boot sector's
// geometry must be consistent: the FAT must be large enough for the cluster
// count that the geometry implies, and FAT32-only fields must agree with a
// FAT32 cluster count. The file's size is the total sector count times the
// sector size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kBootSignature[2] = {0x55, 0xAA};
constexpr uint32_t kOffBootSignature = 510;

// Boot sector (BIOS parameter block), little-endian.
constexpr uint64_t kOffJump = 0;
constexpr uint64_t kOffSectorSize = 11;        // u16
constexpr uint64_t kOffSectorsPerCluster = 13; // u8
constexpr uint64_t kOffReserved = 14;          // u16
constexpr uint64_t kOffFatCount = 16;          // u8
constexpr uint64_t kOffRootEntries = 17;       // u16
constexpr uint64_t kOffTotal16 = 19;           // u16
constexpr uint64_t kOffMedia = 21;             // u8
constexpr uint64_t kOffFatLength16 = 22;       // u16
constexpr uint64_t kOffTotal32 = 32;           // u32
constexpr uint64_t kOffFatLength32 = 36;       // u32 (FAT32)
constexpr uint64_t kOffRootCluster = 44;       // u32 (FAT32)
constexpr uint64_t kOffBackupBoot = 50;        // u16 (FAT32), sector of the copy

constexpr uint64_t kMaxFat12Clusters = 4085;
constexpr uint64_t kMaxFat16Clusters = 65525;
constexpr uint32_t kDirEntrySize = 32;
constexpr uint32_t kMaxFat12FatLength = 256;

bool is_cluster_size(uint32_t c) { return c != 0 && c <= 128 && (c & (c - 1)) == 0; }

// The declared size of the file system whose boot sector is at v, or 0 when
// the boot sector is not consistent. Every sum in 64 bits: a FAT32 volume's
// sector counts reach 2^32 each.
uint64_t fat_volume_size(byte_view v) {
  if (v.le16(kOffBootSignature) != 0xAA55) return 0;
  const uint8_t jump = v.u8(kOffJump);
  if (!((jump == 0xEB && v.u8(kOffJump + 2) == 0x90) || jump == 0xE9)) return 0;
  const uint64_t s = v.le16(kOffSectorSize);
  const uint32_t c = v.u8(kOffSectorsPerCluster);
  const uint32_t n = v.u8(kOffFatCount);
  const uint64_t r = v.le16(kOffRootEntries);
  const uint16_t total16 = v.le16(kOffTotal16);
  const uint64_t t = total16 != 0 ? total16 : v.le32(kOffTotal32);
  const uint16_t fat16 = v.le16(kOffFatLength16);
  const uint64_t f = fat16 != 0 ? fat16 : v.le32(kOffFatLength32);
  const uint64_t reserved = v.le16(kOffReserved);
  if (n != 1 && n != 2) return 0;
  if (s == 0 || s % 512 != 0 || !is_cluster_size(c)) return 0;
  const uint8_t media = v.u8(kOffMedia);
  if (media != 0xF0 && media < 0xF8) return 0;
  const uint64_t root_sectors = (r * kDirEntrySize + s - 1) / s;
  const uint64_t data_start = reserved + n * f + root_sectors;
  if (data_start > t) return 0;
  const uint64_t k = (t - data_start) / c;
  if (k < kMaxFat12Clusters) {
    if (r == 0 || r % 16 != 0 || fat16 < 1 || fat16 > kMaxFat12FatLength) return 0;
    if (f < (((2 * s / 3) + k + 1) * 3 / 2) / s) return 0;
  } else if (k < kMaxFat16Clusters) {
    if (fat16 == 0 || r == 0 || r % 16 != 0) return 0;
    if (f < ((s / 2 + k) * 2 + 2) / s) return 0;
  } else {
    const uint64_t root_cluster = v.le32(kOffRootCluster);
    if (total16 != 0 || r != 0 || root_cluster < 2 || root_cluster >= k + 2) return 0;
    if (f < ((s / 4 + k) * 4 + 4) / s) return 0;
  }
  return s * t;
}

// A FAT32 volume keeps a copy of its boot sector a few sectors in; with
// small blocks that copy starts a block of its own and would cut the
// volume being carved after a few sectors. The volume holds it as its own:
// a boot sector declaring the same volume, at the sector its backup field
// names.
hold_t holds_fat(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  if (inner != &format_fat || buf == nullptr) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  const uint64_t size = fat_volume_size(v);
  if (size == 0 || fr->expected_size != size || off == 0) return HOLD_NONE;
  return off == v.le16(kOffBackupBoot) * uint64_t{v.le16(kOffSectorSize)} ? HOLD_PROOF : HOLD_NONE;
}

}  // namespace

int header_check_fat(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t size = fat_volume_size(v);
  if (size == 0) return 0;
  accept_declared_size(next, "fat", size);
  next->holds = holds_fat;
  return 1;
}

void register_fat(format_tally_t* tally) {
  register_magic(kOffBootSignature, kBootSignature, header_check_fat, tally);
}
