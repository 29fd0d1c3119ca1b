// The Apple partition map: every entry is listed and its file system tested
// by the type its text names.
#include "engine/partition/mac.h"

#include <cstring>
#include <string>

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

// A fixed-size text field of the map, cut at its first zero byte; empty
// when the field does not lie inside the block.
std::string field_text(byte_view block, size_t offset, size_t size) {
  const char* p = reinterpret_cast<const char*>(block.ptr(offset, size));
  return p != nullptr ? std::string(p, strnlen(p, size)) : std::string();
}

struct mac_type_row_t {
  const char* text;
  uint32_t code;
};

const mac_type_row_t mac_type_texts[] = {
    {"Apple_Bootstrap", 0x09},     {"Apple_Scratch", 0x82},      {"Apple_Driver", 0x0A},
    {"Apple_Driver43", 0x01},      {"Apple_Driver_ATA", 0x02},   {"Apple_Driver_IOKit", 0x03},
    {"Apple_Free", 0x04},          {"Apple_FWDriver", 0x05},     {"Apple_partition_map", 0x06},
    {"Apple_Patches", 0x07},       {"Apple_HFS", 0xAF},          {"Apple_MFS", 0x0B},
    {"Apple_PRODOS", 0x0C},        {"DOS_FAT_32", 0x0D},
};

}  // namespace

uint32_t mac_type_from_text(const char* type_text, const char* part_name) {
  if (strcmp(type_text, "Apple_UNIX_SVR2") == 0)
    return strcmp(part_name, "Swap") == 0 || strcmp(part_name, "swap") == 0 ? 0x82 : 0x83;
  for (const mac_type_row_t& row : mac_type_texts)
    if (strcmp(type_text, row.text) == 0) return row.code;
  log_write(ENGINE_LOG_ERROR, "%s\n", type_text);
  return 0x08;
}

namespace {

// The Apple partition map's own types hold no file system to test.
bool mac_type_holds_no_fs(uint32_t type) { return (type >= 0x01 && type <= 0x0C) || type == 0x82; }

const char* mac_failed_text(uint32_t type) {
  return type == 0x83 ? "No ext2, JFS, Reiser, cramfs or XFS marker\n" : nullptr;
}

// The probers' routes say which probes a Mac type calls for.
const type_check_t kMacCheck = {ROUTE_MAC, "check_part_mac", ENGINE_LOG_INFO, mac_type_holds_no_fs, mac_failed_text};

}  // namespace

probe_result_t check_part_mac(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  return check_part_by_type(disk, verbose, part, part->mac_type, kMacCheck);
}

part_node_t* read_part_mac(disk_dev_t* disk, int verbose, int save_header) {
  text_buffer_clear();
  uint8_t buf[kMacBlockSize];
  const byte_view block(buf, sizeof buf);
  if (disk_read(disk, buf, kMacBlockSize, 0) != DISK_READ_OK) return nullptr;
  if (!block.equals_text(kMacOffDdmSignature, "ER")) text_buffer_add("Bad MAC partition, invalid block0 signature\n");
  part_node_t* list = nullptr;
  // The count comes from entry 1. A short read or a block without "PM" ends
  // the walk before it, and kMaxMacEntries ends a damaged one.
  uint64_t entries = 1;
  for (uint64_t n = 1; n <= entries && n <= kMaxMacEntries; n++) {
    if (disk_read(disk, buf, kMacBlockSize, n * kMacBlockSize) != DISK_READ_OK) break;
    if (!block.equals_text(kMacEntOffSignature, "PM")) {
      text_buffer_add("read_part_mac: bad DPME signature\n");
      break;
    }
    const std::string name = field_text(block, kMacEntOffName, kMacEntTextLen);
    const std::string type = field_text(block, kMacEntOffType, kMacEntTextLen);
    part_rec_t* part = part_new(&partition_mac);
    part->part_order = static_cast<uint32_t>(n);
    part->mac_type = mac_type_from_text(type.c_str(), name.c_str());
    part->part_offset = uint64_t{block.be32(kMacEntOffFirstBlock)} * kMacBlockSize;
    part->part_size = uint64_t{block.be32(kMacEntOffBlockCount)} * kMacBlockSize;
    part->part_status = STATUS_PRIMARY;
    check_part_mac(disk, verbose, part, save_header);
    text_buffer_add("%s\n", part_line_text(part, disk));
    list = part_list_insert_or_free(list, part);
    if (n == 1) entries = block.be32(kMacEntOffMapEntries);
  }
  return list;
}

const char* mac_type_name(const part_rec_t* part) {
  for (const type_name_row_t* row = mac_type_names; row->name != nullptr; row++)
    if (row->code == part->mac_type) return row->name;
  return nullptr;
}

const arch_kind_t partition_mac = {
    "Mac",
    "partition_mac",
    kLegendShort,
    read_part_mac,          // read_table
    write_table_refused,    // write_table
    number_parts_identity,  // number_parts
    nullptr,                // geometry_from_table
    check_part_mac,         // recognise_part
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
