// The Humax recorder's disk: its partitions get no file-system test.
#include "engine/partition/humax.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/boot_sector.h"

namespace {

// 0, 1, 2 ... for primary partitions.
part_node_t* init_part_order_humax(disk_dev_t*, part_node_t* list) {
  // Numbering restarts at 0 for primaries here, replacing the 1-based slot numbers that
  // read_part_humax gives; a record of any other status keeps its old order and is only logged.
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
  // Only primary records are counted, so records of other statuses never make the layout fail.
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
// read_part_humax gives every partition kHumaxTypePartition, so a freshly read partition reports
// its type as not known (0).
int humax_type_known(const part_rec_t* part) { return part->humax_type != kHumaxTypePartition; }

}  // namespace

part_node_t* read_part_humax(disk_dev_t* disk, int, int) {
  text_buffer_clear();
  // The table sector is read whole into a 512-byte buffer, so a disk with smaller sectors is
  // refused without adding any text.
  if (disk->sector_size < kHumaxSectorBytes) return nullptr;
  uint8_t raw[kHumaxSectorBytes];
  if (disk_read(disk, raw, kHumaxSectorBytes, 0) != DISK_READ_OK) {
    text_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  // The recorder stores each 32-bit word byte-reversed: as a big-endian
  // word, written back little-endian, it reads as a plain MBR.
  const byte_view stored(raw, sizeof raw);
  uint8_t sector[kHumaxSectorBytes];
  // Each stored word is taken big-endian and written back low byte first: stored bytes 11 22 33 44
  // give be32 0x11223344, which lands in the sector as 44 33 22 11.
  for (size_t w = 0; w < kHumaxSectorBytes; w += 4) {
    const uint32_t word = stored.be32(w);
    for (size_t k = 0; k < 4; k++) sector[w + k] = static_cast<uint8_t>(word >> (8 * k));
  }
  log_hex_dump(sector, kHumaxSectorBytes);
  const byte_view table(sector, sizeof sector);
  // The signature is tested on the restored sector, since in the raw one its bytes sit swapped
  // within their word.
  if (table.le16(kBootSignatureOff) != kBootSignature) {
    text_buffer_add("Bad HUMAX partition\n");
    return nullptr;
  }
  part_node_t* list = nullptr;
  for (uint32_t i = 0; i < kHumaxEntries; i++) {
    const byte_view entry = table.sub(kHumaxOffEntries + kHumaxEntryBytes * i, kHumaxEntryBytes);
    // The 32-bit fields are widened before being multiplied by the sector size, so 0xFFFFFFFF
    // sectors of 4096 bytes do not wrap.
    const uint64_t count = entry.be32(kHumaxEntOffSectors);
    const uint64_t start = entry.be32(kHumaxEntOffStart);
    if (count == 0) continue;
    part_rec_t* part = part_new(&partition_humax);
    // The order here is the slot number, 1 to 4, which the kind's number_parts replaces.
    part->part_order = i + 1;
    part->humax_type = kHumaxTypePartition;
    // A start of 63 on 512-byte sectors gives a byte offset of 32256.
    part->part_offset = start * disk->sector_size;
    part->part_size = count * disk->sector_size;
    part->part_status = STATUS_PRIMARY;
    text_buffer_add("%s\n", part_line_text(part, disk));
    list = part_list_insert_or_free(list, part);
  }
  return list;
}

const arch_kind_t partition_humax = {
    "Humax",
    "partition_humax",
    kLegendShort,
    read_part_humax,        // read_table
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
