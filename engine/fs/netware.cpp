// NetWare: the partition-sector test, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/netware.h"

#include "engine/common/byte_view.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The partition sector's signature.
constexpr fs_magic_t kNetwareMagics[] = {{SEARCH_TYPE_0, kNetwareOffSignature, text_magic(kNetwareSignature)}};

namespace {

// Shared by the probe and the search recogniser, so both accept exactly the same sectors: the
// signature text standing at byte 1.
bool netware_test(const byte_view& sector) { return sector.equals_text(kNetwareOffSignature, kNetwareSignature); }

}  // namespace

// A failed read goes through probe_read_miss, giving PROBE_ERROR or, past the disk's end,
// PROBE_NONE. A miss is never reported for a sector it could not read. Only fs_kind is written;
// the texts keep what they held.
probe_result_t netware_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t buf[kNetwareSectorRead];
  const disk_read_t r = disk_read(disk, buf, sizeof buf, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!netware_test(byte_view(buf, sizeof buf))) return PROBE_NONE;
  part->fs_kind = FS_NETWARE;
  return PROBE_FOUND;
}

// Unlike the probe, it also empties volume_name and info_text, since the sector gives nothing to
// put there. No disk read is made.
probe_result_t netware_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (!netware_test(byte_view(buf, len))) return PROBE_NONE;
  part->fs_kind = FS_NETWARE;
  part->volume_name[0] = '\0';
  part->info_text[0] = '\0';
  return PROBE_FOUND;
}

const fs_kind_row_t kNetwareKinds[] = {{FS_NETWARE, "Netware"}};
// Joins the probe, its one kind row, the search recogniser and the signature row. No route list is
// given.
const fs_prober_t netware_prober = {"netware_probe", netware_probe, kNetwareKinds, netware_from_search,
                                    kNetwareMagics};
