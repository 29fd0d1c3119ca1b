// The XBox disk: a smaller disk lists the partitions that begin on it, the
// last cut at the disk's end.
#include "engine/partition/xbox.h"

#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_probe.h"

namespace {

uint32_t xbox_type(const part_rec_t* part) { return part->xbox_type; }

int xbox_set_type(part_rec_t* part, uint32_t code) {
  if (code < 1 || code > 255) return 1;
  part->xbox_type = code;
  return 0;
}

int xbox_type_known(const part_rec_t* part) { return part->xbox_type != 0; }

}  // namespace

// Only a FATX partition is probed; any other type returns PROBE_FOUND without reading the disk.
// When the FATX probe fails, the failure goes to the text buffer and the log, and run_probes' own
// answer (PROBE_NONE or PROBE_ERROR) is handed back.
probe_result_t check_part_xbox(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  if (part->xbox_type != kXboxTypeFatx) {
    if (verbose > 0)
      log_write(ENGINE_LOG_INFO, "check_part_xbox %u type %02X: no test\n", part->part_order, part->xbox_type);
    return PROBE_FOUND;
  }
  const probe_result_t ret = run_probes(disk, part, verbose, {PROBE_FATX});
  if (ret == PROBE_FOUND) return PROBE_FOUND;
  text_buffer_add("Invalid FATX signature\n");
  log_write(ENGINE_LOG_ERROR, "check_part_xbox failed for partition type %02X\n", part->xbox_type);
  text_buffer_add("%s\n", part_line_text(part, disk));
  return ret;
}

part_node_t* read_part_xbox(disk_dev_t* disk, int verbose, int save_header) {
  text_buffer_clear();
  uint8_t header[kXboxHeaderBytes];
  // A failed read returns null without adding a text, unlike a missing signature.
  if (disk_read(disk, header, kXboxHeaderBytes, 0) != DISK_READ_OK) return nullptr;
  if (!byte_view(header, sizeof header).equals_text(kXboxOffSignature, "BRFR")) {
    text_buffer_add("\nBad XBOX partition, invalid signature\n");
    return nullptr;
  }
  const uint64_t end = disk->usable_size;
  part_node_t* list = nullptr;
  for (size_t i = 0; i < kXboxPartitions; i++) {
    const uint64_t start = kXboxStarts[i];
    // The starts ascend, so the first start at or past the disk's end ends the list.
    if (start >= end) break;
    // The partition runs to the next start when that start is on the disk, else to the disk's end.
    // For usable_size 0x60000000, the third partition (start 0x5DC80000) is cut to 0x2380000
    // bytes, and the fourth is never listed.
    const uint64_t next = i + 1 < kXboxPartitions && kXboxStarts[i + 1] < end ? kXboxStarts[i + 1] : end;
    part_rec_t* part = part_new(&partition_xbox);
    part->part_order = static_cast<uint32_t>(i + 1);
    part->xbox_type = kXboxTypeFatx;
    part->part_offset = start;
    part->part_size = next - start;
    part->part_status = STATUS_PRIMARY;
    // The probe's answer is not used here: a partition that fails the FATX test is still listed,
    // and its messages are already in the text buffer.
    check_part_xbox(disk, verbose, part, save_header);
    text_buffer_add("%s\n", part_line_text(part, disk));
    list = part_list_insert_or_free(list, part);
  }
  return list;
}

// For any code other than 0 and FATX the answer is null, so part_type_text shows "Sys=%02X".
const char* xbox_type_name(const part_rec_t* part) {
  switch (part->xbox_type) {
    case 0: return "Unknown";
    case kXboxTypeFatx: return "FATX";
  }
  return nullptr;
}

const arch_kind_t partition_xbox = {
    "XBox",
    "partition_xbox",
    kLegendShort,
    read_part_xbox,         // read_table
    write_table_refused,    // write_table
    number_parts_identity,  // number_parts
    nullptr,                // geometry_from_table
    check_part_xbox,        // recognise_part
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
