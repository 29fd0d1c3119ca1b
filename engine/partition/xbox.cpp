// The XBox kind's row and its type names. The fixed-layout reader and its
// FATX test come with the XBox reader; until then the kind finds no table.
#include "engine/partition/partition.h"

namespace {

uint32_t xbox_type(const part_rec_t* part) { return part->xbox_type; }

int xbox_set_type(part_rec_t* part, uint32_t code) {
  if (code < 1 || code > 255) return 1;
  part->xbox_type = code;
  return 0;
}

int xbox_type_known(const part_rec_t* part) { return part->xbox_type != 0; }

}  // namespace

const char* xbox_type_name(const part_rec_t* part) {
  switch (part->xbox_type) {
    case 0: return "Unknown";
    case 1: return "FATX";
  }
  return nullptr;
}

const arch_kind_t partition_xbox = {
    "XBox",
    "partition_xbox",
    kLegendShort,
    read_table_absent,      // read_table
    write_table_refused,    // write_table
    number_parts_identity,  // number_parts
    nullptr,                // geometry_from_table
    recognise_nothing,      // recognise_part
    nullptr,                // write_boot_code
    status_toggle,          // status_back
    status_toggle,          // status_forward
    verify_layout_generic,  // verify_layout
    xbox_type,              // type_code_of
    xbox_set_type,          // set_type_code
    init_statuses_generic,  // init_statuses
    nullptr,                // erase_table
    xbox_type_name,         // type_name_of
    xbox_type_known,        // type_code_known
};
