// ISO 9660 primary volume descriptor: the re-test probe, the search test and
// the prober.
#include "engine/fs/iso9660.h"

#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

namespace {

// Both-byte-order fields of n bytes: the two copies must agree for the
// value to count.
bool both_orders(byte_view d, size_t le_off, size_t be_off, unsigned n, uint64_t* out) {
  if (!d.has(le_off, n) || !d.has(be_off, n)) return false;
  *out = d.le(le_off, n);
  return *out == d.be(be_off, n);
}

}  // namespace

bool iso_is_pvd(const uint8_t* desc, size_t len) {
  const byte_view d(desc, len);
  return d.u8(kIsoOffType) == 1 && d.equals_text(kIsoOffMagic, "CD001");
}

bool iso_fill_info(const uint8_t* desc, size_t len, part_rec_t* part) {
  const byte_view d(desc, len);
  part->fs_kind = FS_ISO9660;
  part->volume_name[0] = '\0';
  if (const uint8_t* id = d.ptr(kIsoOffVolumeId, kIsoVolumeIdLen))
    set_volume_name_trimmed(part, reinterpret_cast<const char*>(id), kIsoVolumeIdLen);
  uint64_t blocks = 0;
  uint64_t block_size = 0;
  // A block size that is not a power of two is damage: nothing downstream
  // should take it as the volume's block size.
  const bool agree = both_orders(d, kIsoOffSpaceSizeLe, kIsoOffSpaceSizeBe, 4, &blocks) &&
                     both_orders(d, kIsoOffBlockSizeLe, kIsoOffBlockSizeBe, 2, &block_size) &&
                     block_size != 0 && (block_size & (block_size - 1)) == 0;
  if (agree) {
    part->blocksize = static_cast<uint32_t>(block_size);
    engine_snprintf(part->info_text, sizeof part->info_text, "ISO9660 blocksize=%u", part->blocksize);
  } else {
    engine_snprintf(part->info_text, sizeof part->info_text, "ISO");
  }
  return agree;
}

probe_result_t iso_probe(disk_dev_t* disk, part_rec_t* part, int verbose) {
  std::vector<uint8_t> desc(kIsoPvdReadSize);
  const disk_read_t r = disk_read_at(disk, desc.data(), kIsoPvdReadSize, part->part_offset, kIsoPvdOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!iso_is_pvd(desc.data(), desc.size())) return PROBE_NONE;
  iso_fill_info(desc.data(), desc.size(), part);
  return PROBE_FOUND;
}

probe_result_t iso_from_search(const uint8_t* desc, size_t len, part_rec_t* part) {
  if (!iso_is_pvd(desc, len)) return PROBE_NONE;
  if (iso_fill_info(desc, len, part)) {
    const byte_view d(desc, len);
    part->part_size = static_cast<uint64_t>(d.le32(kIsoOffSpaceSizeLe)) * d.le16(kIsoOffBlockSizeLe);
  }
  return PROBE_FOUND;
}

// No magic rows: the descriptor at 32 KiB is a step of the search of its own.
const fs_kind_row_t kIsoKinds[] = {{FS_ISO9660, "ISO"}};
const fs_prober_t iso_prober = {"iso_probe", iso_probe, kIsoKinds, nullptr, {}};
