// The Intel (MBR) kind's row: partition numbering, the status cycle and the
// accepted type codes. The MBR and EBR-chain reader, its file-system
// dispatch, type names, geometry from the MBR and layout tests come with the
// Intel reader; until then the kind finds no table.
#include "engine/partition/partition.h"

#include "engine/common/log.h"

namespace {

// Primary, bootable and extended partitions 1, 2 ... in list order, logical
// ones from 5.
part_node_t* init_part_order_i386(disk_dev_t*, part_node_t* list) {
  uint32_t primary = 1;
  uint32_t logical = 5;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    switch (n->part->part_status) {
      case STATUS_PRIMARY:
      case STATUS_PRIMARY_BOOT:
      case STATUS_EXT:
        n->part->part_order = primary++;
        break;
      case STATUS_LOGICAL:
        n->part->part_order = logical++;
        break;
      default:
        log_write(ENGINE_LOG_CRITICAL, "init_part_order_i386: severe error\n");
        break;
    }
  }
  return list;
}

// A logical partition needs an EBR in front of it: one that starts on head 0
// (or right at C/H/S 0/1/1) cannot be logical.
bool logical_allowed(const disk_dev_t* disk, const part_rec_t* part) {
  if (disk == nullptr) return true;
  uint32_t c, h, s;
  offset_to_chs(disk, part->part_offset, &c, &h, &s);
  return !(h == 0 || (c == 0 && h == 1 && s == 1));
}

void i386_status_forward(disk_dev_t* disk, part_rec_t* part) {
  switch (part->part_status) {
    case STATUS_DEL: part->part_status = STATUS_PRIMARY; break;
    case STATUS_PRIMARY: part->part_status = STATUS_PRIMARY_BOOT; break;
    case STATUS_PRIMARY_BOOT:
      part->part_status = logical_allowed(disk, part) ? STATUS_LOGICAL : STATUS_DEL;
      break;
    case STATUS_LOGICAL: part->part_status = STATUS_DEL; break;
    default: break;
  }
}

void i386_status_back(disk_dev_t* disk, part_rec_t* part) {
  switch (part->part_status) {
    case STATUS_DEL:
      part->part_status = logical_allowed(disk, part) ? STATUS_LOGICAL : STATUS_PRIMARY_BOOT;
      break;
    case STATUS_LOGICAL: part->part_status = STATUS_PRIMARY_BOOT; break;
    case STATUS_PRIMARY_BOOT: part->part_status = STATUS_PRIMARY; break;
    case STATUS_PRIMARY: part->part_status = STATUS_DEL; break;
    default: break;
  }
}

uint32_t i386_type(const part_rec_t* part) { return part->i386_type; }

// Extended types (5, 15, 0x85) and 0 are not data partition types.
int i386_set_type(part_rec_t* part, uint32_t code) {
  if (code == 0 || code == 5 || code == 15 || code == 133 || code > 255) return 1;
  part->i386_type = code;
  return 0;
}

int i386_type_known(const part_rec_t* part) { return part->i386_type != 0 && part->i386_type != 255; }

}  // namespace

const arch_kind_t partition_i386 = {
    "Intel",
    "partition_i386",
    kLegendLong,
    read_table_absent,      // read_table
    nullptr,                // write_table: the system never writes a table
    init_part_order_i386,   // number_parts
    nullptr,                // geometry_from_table
    recognise_nothing,      // recognise_part
    nullptr,                // write_boot_code
    i386_status_back,       // status_back
    i386_status_forward,    // status_forward
    verify_layout_generic,  // verify_layout
    i386_type,              // type_code_of
    i386_set_type,          // set_type_code
    init_statuses_generic,  // init_statuses
    nullptr,                // erase_table
    nullptr,                // type_name_of
    i386_type_known,        // type_code_known
};
