// The Apple partition map kind's row and its type names. The map reader and
// its file-system dispatch come with the Mac reader; until then the kind
// finds no table.
#include "engine/partition/partition.h"

namespace {

struct type_name_row_t {
  uint32_t code;
  const char* name;
};

const type_name_row_t mac_type_names[] = {
    {0x01, "Driver43"}, {0x02, "Driver_ATA"},    {0x03, "Driver_IOKit"}, {0x04, "Free"},
    {0x05, "FWDriver"}, {0x82, "Swap"},          {0x83, "Linux"},        {0xAF, "HFS"},
    {0x06, "partition_map"}, {0x07, "Patches"},  {0x08, "Unknown"},      {0x09, "NewWorld"},
    {0x0A, "Driver"},   {0x0B, "MFS"},           {0x0C, "ProDOS"},       {0x0D, "DOS_FAT_32"},
    {0, nullptr},
};

uint32_t mac_type(const part_rec_t* part) { return part->mac_type; }

int mac_set_type(part_rec_t* part, uint32_t code) {
  if (code < 1 || code > 255) return 1;
  part->mac_type = code;
  return 0;
}

int mac_type_known(const part_rec_t* part) { return part->mac_type != 8; }

}  // namespace

const char* mac_type_name(const part_rec_t* part) {
  for (const type_name_row_t* row = mac_type_names; row->name != nullptr; row++)
    if (row->code == part->mac_type) return row->name;
  return nullptr;
}

const arch_kind_t partition_mac = {
    "Mac",
    "partition_mac",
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
    mac_type,               // type_code_of
    mac_set_type,           // set_type_code
    init_statuses_generic,  // init_statuses
    nullptr,                // erase_table
    mac_type_name,          // type_name_of
    mac_type_known,         // type_code_known
};
