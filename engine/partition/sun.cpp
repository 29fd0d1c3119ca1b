// The Sun disklabel kind's row, its type names and the label's geometry. The
// label reader and its file-system dispatch come with the Sun reader; until
// then the kind finds no table.
#include "engine/partition/partition.h"

#include "engine/common/common.h"
#include "engine/common/log.h"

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
  whole->sun_type = 5;
  whole->part_order = 2;
  whole->part_status = STATUS_PRIMARY;
  return part_list_insert_or_free(list, whole);
}

// Heads (big-endian u16 at 436) and sectors per track (at 438) of the label.
int get_geometry_from_sunmbr(const uint8_t* sector, int verbose, disk_geometry_t* out) {
  if (verbose > 1) log_write(ENGINE_LOG_TRACE, "get_geometry_from_sunmbr\n");
  out->cylinders = 0;
  out->heads = read_be16(sector, 512, 436);
  out->sectors = read_be16(sector, 512, 438);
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

const char* sun_type_name(const part_rec_t* part) {
  for (const type_name_row_t* row = sun_type_names; row->name != nullptr; row++)
    if (row->code == part->sun_type) return row->name;
  return nullptr;
}

const arch_kind_t partition_sun = {
    "Sun",
    "partition_sun",
    kLegendShort,
    read_table_absent,         // read_table
    write_table_refused,       // write_table
    init_part_order_sun,       // number_parts
    get_geometry_from_sunmbr,  // geometry_from_table
    recognise_nothing,         // recognise_part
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
