// The None kind: the whole disk as one partition that begins at byte 0. Its
// reader runs the whole-disk search (engine/fs) on one record; its
// recognise operation re-tests a partition by the file-system kind already
// recorded; its type name is the file system's display name.
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/boot_sector.h"
#include "engine/fs/fs_probe.h"
#include "engine/partition/partition.h"

namespace {

uint32_t none_type_code(const part_rec_t* part) { return part->fs_kind; }

int none_set_type(part_rec_t* part, uint32_t code) {
  part->fs_kind = static_cast<fs_kind_t>(code);
  return 0;
}

int none_type_known(const part_rec_t*) { return 1; }
int none_verify_layout(part_node_t*) { return 0; }

void none_init_statuses(disk_dev_t*, part_node_t* list, int) {
  for (part_node_t* n = list; n != nullptr; n = n->next) n->part->part_status = STATUS_PRIMARY;
}

// The geometry a boot sector states (sectors per track at 24, heads at 26,
// bytes per sector at 11), taken only within the ranges a BIOS geometry can
// have; the sector size only when it is a non-zero multiple of 512.
int none_geometry_from_boot_sector(byte_view sector, int, disk_geometry_t* out) {
  if (sector.le16(kBootSignatureOff) != kBootSignature) return 0;
  const uint16_t sectors = sector.le16(24);
  const uint16_t heads = sector.le16(26);
  if (sectors < 1 || sectors > 63 || heads < 1 || heads > 255) return 0;
  out->sectors = sectors;
  out->heads = heads;
  const uint16_t bps = sector.le16(11);
  if (bps != 0 && bps % 512 == 0) out->sector_bytes = bps;
  return 0;
}

// Every disk starts as the None kind: named to the disk layer, which knows
// no kinds, before main runs. The pointer it sets is constant-initialised,
// so the order in which files initialise does not matter.
[[maybe_unused]] const bool kNoneIsInitialArch = (disk_set_initial_arch(&partition_none), true);

}  // namespace

const char* none_type_name(const part_rec_t* part) { return fs_kind_name(part->fs_kind); }

probe_result_t none_recognise(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  const fs_probe_id_t probe = fs_probe_for_kind(part->fs_kind);
  if (probe == PROBE_COUNT) return PROBE_FOUND;
  const probe_result_t result = run_probes(disk, part, verbose, {probe});
  if (result != PROBE_FOUND && probe == PROBE_CHECK_MD) text_buffer_add("Invalid RAID superblock\n");
  if (result != PROBE_FOUND && probe == PROBE_NTFS) text_buffer_add("Invalid NTFS boot\n");
  return result;
}

part_node_t* none_read_table(disk_dev_t* disk, int verbose, int save_header) {
  part_rec_t* part = part_new(&partition_none);
  part->part_size = disk->usable_size;
  whole_disk_search_fn search = whole_disk_search_get();
  const probe_result_t found = search != nullptr ? search(disk, part, verbose) : PROBE_NONE;
  if (found != PROBE_FOUND) part_reset(part, &partition_none);
  // The list says no file system at byte 0 either way; only the log tells
  // a disk that could not be read from a blank one.
  if (found == PROBE_ERROR) log_write(ENGINE_LOG_ERROR, "none_read_table: read error, no file system found\n");
  // The record spans the whole disk whatever the search computed.
  part->part_offset = 0;
  part->part_size = disk->usable_size;
  part->part_order = PART_ORDER_NONE;
  part->part_status = STATUS_PRIMARY;
  text_buffer_clear();
  const arch_kind_t* kind = disk->arch != nullptr ? disk->arch : &partition_none;
  if (kind->recognise_part != nullptr) kind->recognise_part(disk, verbose, part, save_header);
  text_buffer_add("%s\n", part_line_text(part, disk));
  return part_list_insert(nullptr, part, 0, nullptr);
}

const arch_kind_t partition_none = {
    "None",
    "partition_none",
    nullptr,                // legend
    none_read_table,        // read_table
    nullptr,                // write_table
    number_parts_identity,  // number_parts
    none_geometry_from_boot_sector,  // geometry_from_table
    none_recognise,         // recognise_part
    nullptr,                // write_boot_code
    status_unchanged,       // status_back
    status_unchanged,       // status_forward
    none_verify_layout,     // verify_layout
    none_type_code,         // type_code_of
    none_set_type,          // set_type_code
    none_init_statuses,     // init_statuses
    nullptr,                // erase_table
    none_type_name,         // type_name_of
    none_type_known,        // type_code_known
};
