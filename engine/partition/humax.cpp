// The Humax kind's row. The word-swapped table reader comes with the Humax
// reader; until then the kind finds no table.
#include "engine/partition/partition.h"

#include "engine/common/log.h"

namespace {

// 0, 1, 2 ... for primary partitions.
part_node_t* init_part_order_humax(disk_dev_t*, part_node_t* list) {
  uint32_t order = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    if (n->part->part_status == STATUS_PRIMARY)
      n->part->part_order = order++;
    else
      log_write(ENGINE_LOG_CRITICAL, "init_part_order_humax: severe error\n");
  }
  return list;
}

// More than four primary partitions do not fit the table.
int test_structure_humax(part_node_t* list) {
  unsigned primaries = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (n->part->part_status == STATUS_PRIMARY) primaries++;
  if (primaries > 4) {
    log_write(ENGINE_LOG_CRITICAL, "test_structure_humax: severe error\n");
    return 1;
  }
  return 0;
}

uint32_t humax_type(const part_rec_t* part) { return part->humax_type; }
const char* humax_type_name(const part_rec_t*) { return "Partition"; }
int humax_type_known(const part_rec_t* part) { return part->humax_type != 1; }

}  // namespace

const arch_kind_t partition_humax = {
    "Humax",
    "partition_humax",
    kLegendShort,
    read_table_absent,      // read_table
    write_table_refused,    // write_table
    init_part_order_humax,  // number_parts
    nullptr,                // geometry_from_table
    nullptr,                // recognise_part: Humax partitions get no file-system test
    nullptr,                // write_boot_code
    status_toggle,          // status_back
    status_toggle,          // status_forward
    test_structure_humax,   // verify_layout
    humax_type,             // type_code_of
    nullptr,                // set_type_code
    init_statuses_generic,  // init_statuses
    nullptr,                // erase_table
    humax_type_name,        // type_name_of
    humax_type_known,       // type_code_known
};
