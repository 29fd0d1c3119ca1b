// The EFI GPT kind's row. The table reader, its file-system dispatch and the
// type-name table come with the GPT reader; until then the kind finds no
// table.
#include "engine/partition/partition.h"

// Numbers 1, 2, 3 ... in list order every partition with a size and a type.
static part_node_t* gpt_renumber(disk_dev_t*, part_node_t* list) {
  uint32_t order = 1;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (n->part->part_size != 0 && !guid_is_null(n->part->gpt_type_guid)) n->part->part_order = order++;
  return list;
}

static int gpt_type_code_known(const part_rec_t* part) { return guid_is_null(part->gpt_type_guid) ? 0 : 1; }

const arch_kind_t partition_gpt = {
    "EFI GPT",
    "partition_gpt",
    kLegendShort,
    read_table_absent,        // read_table
    write_table_refused,      // write_table
    gpt_renumber,             // number_parts
    nullptr,                  // geometry_from_table
    recognise_nothing,        // recognise_part
    nullptr,                  // write_boot_code
    status_toggle,            // status_back
    status_toggle,            // status_forward
    verify_layout_generic,    // verify_layout
    nullptr,                  // type_code_of
    nullptr,                  // set_type_code
    init_statuses_generic,    // init_statuses
    nullptr,                  // erase_table
    nullptr,                  // type_name_of
    gpt_type_code_known,      // type_code_known
};
