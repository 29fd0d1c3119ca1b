// LUKS: header test, description, partition probe, the search recogniser and
// the prober.
#include "engine/fs/luks.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The header at the volume's start.
constexpr fs_magic_t kLuksMagics[] = {{SEARCH_TYPE_0, 0, text_magic(kLuksMagic)}};

// Only the six magic bytes are compared. Any version word passes, so versions other than 1 and 2
// are also named LUKS.
bool luks_header_test(const uint8_t* header, size_t len) {
  return byte_view(header, len).equals(0, kLuksMagic, kLuksMagicLen);
}

void luks_fill_info(const uint8_t* header, size_t len, part_rec_t* part) {
  // The version is a big-endian u16 at byte 6. For example, the bytes 00 02 give 2, and the text
  // becomes "LUKS 2".
  const unsigned version = byte_view(header, len).be16(kLuksOffVersion);
  part->fs_kind = FS_LUKS;
  // A part_size of 0 is the only case that adds "(Data size unknown)". The label and blocksize are
  // not touched here.
  if (part->part_size != 0)
    engine_snprintf(part->info_text, sizeof part->info_text, "LUKS %u", version);
  else
    engine_snprintf(part->info_text, sizeof part->info_text, "LUKS %u (Data size unknown)", version);
}

probe_result_t luks_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t header[kLuksProbeBytes];
  const disk_read_t r = disk_read(disk, header, sizeof header, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!luks_header_test(header, sizeof header)) return PROBE_NONE;
  luks_fill_info(header, sizeof header, part);
  return PROBE_FOUND;
}

// Unlike luks_probe, this clears blocksize and the superblock fields. It leaves part_size as the
// caller set it, so the info text depends on whether a size is already known.
probe_result_t luks_from_search(const uint8_t* header, size_t len, disk_dev_t*, part_rec_t* part) {
  if (!luks_header_test(header, len)) return PROBE_NONE;
  luks_fill_info(header, len, part);
  part->blocksize = 0;
  part->superblock_home = 0;
  part->superblock_found = 0;
  return PROBE_FOUND;
}

const fs_kind_row_t kLuksKinds[] = {{FS_LUKS, "Linux LUKS"}};
// This is the same Linux route macro that JFS uses, with a different argument, plus the GPT LUKS
// class.
const fs_route_t kLuksRoutes[] = {FS_LINUX_ROUTES(6), {ROUTE_GPT, GPT_CLASS_LINUX_LUKS, 1}};
const fs_prober_t luks_prober = {"luks_probe", luks_probe, kLuksKinds, luks_from_search, kLuksMagics, kLuksRoutes};
