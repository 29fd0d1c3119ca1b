// ISO 9660 primary volume descriptor: the re-test probe and the search test.
#include "engine/fs/iso9660.h"

#include <cstring>
#include <vector>

#include "engine/common/common.h"

namespace {

// Both-byte-order fields: the two copies must agree for the value to count.
bool both_orders_u32(const uint8_t* d, size_t len, size_t le_off, size_t be_off, uint32_t* out) {
  if (!fits(le_off, 4, len) || !fits(be_off, 4, len)) return false;
  *out = read_le32(d, len, le_off);
  return *out == read_be32(d, len, be_off);
}

bool both_orders_u16(const uint8_t* d, size_t len, size_t le_off, size_t be_off, uint16_t* out) {
  if (!fits(le_off, 2, len) || !fits(be_off, 2, len)) return false;
  *out = read_le16(d, len, le_off);
  return *out == read_be16(d, len, be_off);
}

}  // namespace

bool iso_is_pvd(const uint8_t* desc, size_t len) {
  return len >= 6 && desc[kIsoOffType] == 1 && memcmp(desc + kIsoOffMagic, "CD001", 5) == 0;
}

bool iso_fill_info(const uint8_t* desc, size_t len, part_rec_t* part) {
  part->fs_kind = FS_ISO9660;
  part->volume_name[0] = '\0';
  if (fits(kIsoOffVolumeId, kIsoVolumeIdLen, len)) {
    set_volume_name_trimmed(part, reinterpret_cast<const char*>(desc + kIsoOffVolumeId), kIsoVolumeIdLen);
  }
  uint32_t blocks = 0;
  uint16_t block_size = 0;
  // A block size that is not a power of two is damage: nothing downstream
  // should take it as the volume's block size.
  const bool agree = both_orders_u32(desc, len, kIsoOffSpaceSizeLe, kIsoOffSpaceSizeBe, &blocks) &&
                     both_orders_u16(desc, len, kIsoOffBlockSizeLe, kIsoOffBlockSizeBe, &block_size) &&
                     block_size != 0 && (block_size & (block_size - 1)) == 0;
  if (agree) {
    part->blocksize = block_size;
    engine_snprintf(part->info_text, sizeof part->info_text, "ISO9660 blocksize=%u", block_size);
  } else {
    engine_snprintf(part->info_text, sizeof part->info_text, "ISO");
  }
  return agree;
}

int iso_probe(disk_dev_t* disk, part_rec_t* part, int verbose) {
  std::vector<uint8_t> desc(kIsoPvdReadSize);
  if (disk->pread(disk, desc.data(), kIsoPvdReadSize, part->part_offset + kIsoPvdOffset) !=
      static_cast<int32_t>(kIsoPvdReadSize)) {
    return 1;
  }
  if (!iso_is_pvd(desc.data(), desc.size())) return 1;
  iso_fill_info(desc.data(), desc.size(), part);
  return 0;
}

int iso_from_search(const uint8_t* desc, size_t len, part_rec_t* part) {
  if (!iso_is_pvd(desc, len)) return 1;
  if (iso_fill_info(desc, len, part)) {
    part->part_size = static_cast<uint64_t>(read_le32(desc, len, kIsoOffSpaceSizeLe)) *
                      read_le16(desc, len, kIsoOffBlockSizeLe);
  }
  return 0;
}
