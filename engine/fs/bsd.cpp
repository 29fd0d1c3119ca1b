// BSD disklabel: label test, partition probes, the search recogniser and the
// probers.
#include "engine/fs/bsd.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The label in sector 1, by its two magics.
constexpr fs_magic_t kBsdMagics[] = {
    {SEARCH_TYPE_1, kBsdOffMagic, le32_magic(kBsdMagic), kBsdOffMagic2, le32_magic(kBsdMagic)},
};

namespace {

// Clears the name first, so a label too short to hold the 16-byte pack name leaves it empty.
void set_pack_name(part_rec_t* part, byte_view v) {
  part->volume_name[0] = '\0';
  if (const uint8_t* name = v.ptr(kBsdOffPackName, kBsdPackNameLen))
    set_volume_name(part, reinterpret_cast<const char*>(name), kBsdPackNameLen);
}

// Only the pack name is set on success; the kind and info text are left as the caller set them.
probe_result_t bsd_probe(disk_dev_t* disk, part_rec_t* part, unsigned max_parts) {
  uint8_t label[kBsdLabelBytes];
  const disk_read_t r = disk_read_at(disk, label, sizeof label, part->part_offset, kBsdLabelOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (bsd_label_test(label, sizeof label, max_parts) != 0) return PROBE_NONE;
  set_pack_name(part, byte_view(label, sizeof label));
  return PROBE_FOUND;
}

}  // namespace

int bsd_label_test(const uint8_t* label, size_t len, unsigned max_parts) {
  const byte_view v(label, len);
  // Both magic fields, at offsets 0 and 132, must hold the same value.
  if (v.le32(kBsdOffMagic) != kBsdMagic || v.le32(kBsdOffMagic2) != kBsdMagic) return 1;
  const unsigned parts = v.le16(kBsdOffPartCount);
  if (parts > max_parts) return 1;
  // The table ends after parts entries of 16 bytes; 8 partitions give 148 + 128 = 276 bytes. end
  // is always even, so the loop below reads whole 16-bit words.
  const uint64_t end = kBsdOffParts + kBsdPartBytes * static_cast<uint64_t>(parts);
  if (!v.has(0, end)) return 1;
  uint16_t sum = 0;
  // XORing every 16-bit word of the header and table, the stored checksum included, yields 0 for a
  // valid label. A nonzero result is the value the checksum would have to be XORed with.
  for (uint64_t off = 0; off < end; off += 2) sum ^= v.le16(off);
  if (sum != 0) {
    log_write(ENGINE_LOG_ERROR, "Bad CRC! CRC must be xor'd by %04X\n", sum);
    return 1;
  }
  return 0;
}

probe_result_t bsd_probe8(disk_dev_t* disk, part_rec_t* part, int) { return bsd_probe(disk, part, 8); }

probe_result_t bsd_probe16(disk_dev_t* disk, part_rec_t* part, int) { return bsd_probe(disk, part, 16); }

probe_result_t bsd_from_search(const uint8_t* label, size_t len, disk_dev_t*, part_rec_t* part) {
  // The 8-partition test runs first, so any valid label with at most 8 partitions becomes
  // FS_FREEBSD. Only labels with 9 to 16 partitions become FS_OPENBSD.
  if (bsd_label_test(label, len, 8) == 0)
    part->fs_kind = FS_FREEBSD;
  else if (bsd_label_test(label, len, 16) == 0)
    part->fs_kind = FS_OPENBSD;
  else
    return PROBE_NONE;
  set_pack_name(part, byte_view(label, len));
  // The search leaves no info text, unlike the BeFS recogniser, which fills in the block size.
  part->info_text[0] = '\0';
  return PROBE_FOUND;
}

// One label, two probes: the partition types say how many partitions to
// allow. The search's hit tells 8 from 16 itself, so only one carries the
// rows.
const fs_kind_row_t kBsd8Kinds[] = {{FS_FREEBSD, "FreeBSD"}};
const fs_route_t kBsd8Routes[] = {{ROUTE_I386, 0xA5, 1}, {ROUTE_I386, 0xA9, 1}};
const fs_prober_t bsd8_prober = {"bsd_probe/8", bsd_probe8, kBsd8Kinds, bsd_from_search, kBsdMagics, kBsd8Routes};

const fs_kind_row_t kBsd16Kinds[] = {{FS_OPENBSD, "OpenBSD"}};
const fs_route_t kBsd16Routes[] = {{ROUTE_I386, 0xA6, 1}};
const fs_prober_t bsd16_prober = {"bsd_probe/16", bsd_probe16, kBsd16Kinds, nullptr, {}, kBsd16Routes};
