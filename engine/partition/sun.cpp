// The Sun disklabel: slice tags say what each slice holds and which
// file-system test applies; the whole-disk slice (tag 5) is not listed as a
// partition.
#include "engine/partition/sun.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_probe.h"

namespace {

struct type_name_row_t {
  uint32_t code;
  const char* name;
};

const type_name_row_t sun_type_names[] = {
    {0x00, "Empty"},       {0x01, "Boot"},         {0x02, "SunOS root"},    {0x03, "SunOS swap"},
    {0x04, "SunOS usr"},   {0x05, "Whole disk"},   {0x06, "SunOS stand"},   {0x07, "SunOS var"},
    {0x08, "SunOS home"},  {0x09, "SunOS alt."},   {0x0A, "SunOS cachefs"}, {0x82, "Linux swap"},
    {0x83, "Linux native"}, {0x8E, "Linux LVM"},   {0xFD, "Linux raid autodetect"},
    {0, nullptr},
};

// Slice 2 is the whole disk by Sun convention: data slices are numbered
// around it, and the whole-disk slice is added last.
part_node_t* init_part_order_sun(disk_dev_t* disk, part_node_t* list) {
  uint32_t order = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    if (order == 2) order++;
    if (n->part->part_status == STATUS_PRIMARY)
      n->part->part_order = order++;
    else
      log_write(ENGINE_LOG_CRITICAL, "init_part_order_sun: severe error\n");
  }
  part_rec_t* whole = part_new(&partition_sun);
  whole->part_offset = 0;
  whole->part_size = disk != nullptr ? disk->usable_size : 0;
  whole->sun_type = kSunTagWholeDisk;
  whole->part_order = 2;
  whole->part_status = STATUS_PRIMARY;
  return part_list_insert_or_free(list, whole);
}

// The label's heads and sectors per track.
int get_geometry_from_sunmbr(byte_view sector, int verbose, disk_geometry_t* out) {
  if (verbose > 1) log_write(ENGINE_LOG_TRACE, "get_geometry_from_sunmbr\n");
  out->cylinders = 0;
  out->heads = sector.be16(kSunOffHeads);
  out->sectors = sector.be16(kSunOffSectors);
  if (out->sectors != 0)
    log_write(ENGINE_LOG_INFO, "Geometry from SUN MBR: head=%u sector=%u\n", out->heads, out->sectors);
  return 0;
}

uint32_t sun_type(const part_rec_t* part) { return part->sun_type; }

int sun_set_type(part_rec_t* part, uint32_t code) {
  if (code < 1 || code > 255) return 1;
  part->sun_type = code;
  return 0;
}

int sun_type_known(const part_rec_t* part) { return part->sun_type != 255; }

}  // namespace

namespace {

const char* sun_failed_text(uint32_t tag) {
  return tag == 0x83 ? "No EXT2, JFS, Reiser, cramfs or XFS marker\n" : nullptr;
}

// The probers' routes say which probes a Sun tag calls for.
const type_check_t kSunCheck = {ROUTE_SUN, "check_part_sun", ENGINE_LOG_INFO, nullptr, sun_failed_text};

}  // namespace

probe_result_t check_part_sun(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  return check_part_by_type(disk, verbose, part, part->sun_type, kSunCheck);
}

part_node_t* read_part_sun(disk_dev_t* disk, int verbose, int save_header) {
  text_buffer_clear();
  if (disk->sector_size < kSunLabelBytes) return nullptr;
  uint8_t buf[kSunLabelBytes];
  if (disk_read(disk, buf, kSunLabelBytes, 0) != DISK_READ_OK) {
    text_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  const byte_view label(buf, sizeof buf);
  if (label.be16(kSunOffMagic) != kSunMagic) {
    text_buffer_add("Bad SUN partition\n");
    return nullptr;
  }
  const uint64_t heads = label.be16(kSunOffHeads);
  const uint64_t sectors = label.be16(kSunOffSectors);
  part_node_t* list = nullptr;
  for (uint32_t i = 0; i < kSunSlices; i++) {
    // The tag is a big-endian u16; its low byte is the type.
    const uint32_t tag = label.u8(kSunOffTags + kSunTagBytes * i + 1);
    const byte_view slice = label.sub(kSunOffSlices + kSunSliceBytes * i, kSunSliceBytes);
    const uint64_t start_cylinder = slice.be32(kSunSliceOffStartCyl);
    const uint64_t blocks = slice.be32(kSunSliceOffBlocks);
    if (blocks == 0 || tag == 0 || tag == kSunTagWholeDisk) continue;
    // A damaged label can name a start beyond any disk: a start whose byte
    // offset does not fit in 64 bits is left out rather than wrapped.
    uint64_t offset = 0;
    if (__builtin_mul_overflow(start_cylinder, heads, &offset) ||
        __builtin_mul_overflow(offset, sectors, &offset) ||
        __builtin_mul_overflow(offset, uint64_t{disk->sector_size}, &offset)) {
      continue;
    }
    part_rec_t* part = part_new(&partition_sun);
    part->part_order = i;
    part->sun_type = tag;
    part->part_offset = offset;
    part->part_size = blocks * disk->sector_size;
    part->part_status = STATUS_PRIMARY;
    check_part_sun(disk, verbose, part, save_header);
    text_buffer_add("%s\n", part_line_text(part, disk));
    list = part_list_insert_or_free(list, part);
  }
  return list;
}

const char* sun_type_name(const part_rec_t* part) {
  for (const type_name_row_t* row = sun_type_names; row->name != nullptr; row++)
    if (row->code == part->sun_type) return row->name;
  return nullptr;
}

const arch_kind_t partition_sun = {
    "Sun",
    "partition_sun",
    kLegendShort,
    read_part_sun,             // read_table
    write_table_refused,       // write_table
    init_part_order_sun,       // number_parts
    get_geometry_from_sunmbr,  // geometry_from_table
    check_part_sun,            // recognise_part
    nullptr,                   // write_boot_code
    status_toggle,             // status_back
    status_toggle,             // status_forward
    verify_layout_generic,     // verify_layout
    sun_type,                  // type_code_of
    sun_set_type,              // set_type_code
    init_statuses_generic,     // init_statuses
    nullptr,                   // erase_table
    sun_type_name,             // type_name_of
    sun_type_known,            // type_code_known
};
