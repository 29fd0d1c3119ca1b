// Partition records, sorted partition lists, the partition-table kinds
// (`arch_kind_t` rows of fifteen operations) and their autodetection.
//
// Each kind lives in its own file pair (i386, gpt, mac, sun, xbox, humax;
// the None kind in none.cpp) and defines its row there; the shared slot
// behaviours a row may point at are declared at the end of this header.
//
// Not thread safe: detect_arch changes the process-wide log mask, and
// part_line_text returns one process-wide buffer. Partition listing runs
// under the engine lock of the user interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/byte_view.h"
#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/fs_kind.h"

enum part_status_t : uint32_t {
  STATUS_DEL = 0,           // D
  STATUS_PRIMARY = 1,       // P
  STATUS_PRIMARY_BOOT = 2,  // *
  STATUS_LOGICAL = 3,       // L
  STATUS_EXT = 4,           // E
  STATUS_EXT_LINK = 5,      // X: an extended entry inside the EBR chain
};

constexpr uint32_t PART_ORDER_NONE = 255;

struct efi_guid_t {
  uint8_t bytes[16];  // on-disk order; the first three groups little-endian
};
bool guid_is_null(const efi_guid_t& guid);
bool guid_equal(const efi_guid_t& a, const efi_guid_t& b);

constexpr size_t kPartTextSize = 128;

struct part_rec_t {
  disk_dev_t* disk;  // not owned; set only for listed volumes
  char volume_name[kPartTextSize];
  char table_name[kPartTextSize];
  char info_text[kPartTextSize];
  uint32_t display_order;
  uint64_t part_offset;
  uint64_t part_size;
  uint64_t superblock_home;
  uint64_t superblock_found;
  uint32_t superblock_size;
  uint32_t blocksize;
  efi_guid_t part_guid;
  efi_guid_t gpt_type_guid;
  uint32_t humax_type;
  uint32_t i386_type;
  uint32_t mac_type;
  uint32_t sun_type;
  uint32_t xbox_type;
  fs_kind_t fs_kind;
  part_status_t part_status;
  uint32_t part_order;
  uint32_t entry_error;
  const arch_kind_t* arch;
};

struct part_node_t {
  part_rec_t* part;  // owned by whoever holds the node
  part_node_t* prev;
  part_node_t* next;
  uint32_t overlap_mark;
};

// One partition-table kind.
struct arch_kind_t {
  const char* name;
  const char* option_name;
  const char* legend;  // or null

  part_node_t* (*read_table)(disk_dev_t* disk, int verbose, int save_header);
  int (*write_table)(disk_dev_t* disk, part_node_t* list, int read_only, int verbose);
  part_node_t* (*number_parts)(disk_dev_t* disk, part_node_t* list);
  int (*geometry_from_table)(byte_view sector0, int verbose, disk_geometry_t* out);
  // PROBE_FOUND when the partition's file system was recognised or there is
  // nothing to test, PROBE_NONE when the tests failed, PROBE_ERROR when
  // they could not read.
  probe_result_t (*recognise_part)(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);
  int (*write_boot_code)(disk_dev_t* disk);
  void (*status_back)(disk_dev_t* disk, part_rec_t* part);
  void (*status_forward)(disk_dev_t* disk, part_rec_t* part);
  int (*verify_layout)(part_node_t* list);
  uint32_t (*type_code_of)(const part_rec_t* part);
  int (*set_type_code)(part_rec_t* part, uint32_t code);
  void (*init_statuses)(disk_dev_t* disk, part_node_t* list, int verbose);
  int (*erase_table)(disk_dev_t* disk);
  const char* (*type_name_of)(const part_rec_t* part);
  int (*type_code_known)(const part_rec_t* part);
};

// The seven rows, each defined in its kind's file.
extern const arch_kind_t partition_xbox;
extern const arch_kind_t partition_sun;
extern const arch_kind_t partition_none;
extern const arch_kind_t partition_mac;
extern const arch_kind_t partition_i386;
extern const arch_kind_t partition_humax;
extern const arch_kind_t partition_gpt;

// The None kind's slot functions, which other code may call directly. The
// other kinds' readers, file-system dispatch and type names are declared
// with their on-disk layouts in their headers (i386.h, gpt.h, mac.h, sun.h,
// xbox.h, humax.h).
part_node_t* none_read_table(disk_dev_t* disk, int verbose, int save_header);
probe_result_t none_recognise(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);
const char* none_type_name(const part_rec_t* part);  // fs_kind_name of its fs_kind; null for FS_EXTENDED, FS_FATX

// In the order they are laid out, ended by null.
extern const arch_kind_t* const arch_kinds[];

extern const char kLegendShort[];  // "                P=Primary  D=Deleted"
extern const char kLegendLong[];   // "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted"

// --- Records ----------------------------------------------------------------

// Prepares a record for a kind; keeps disk, display_order, part_offset and
// humax_type.
void part_reset(part_rec_t* part, const arch_kind_t* kind);

// A zero-filled record reset for kind. Never null.
part_rec_t* part_new(const arch_kind_t* kind);

// Copy a file-system label into volume_name: stops at a zero byte, after
// max_len bytes or after 127 characters; the _trimmed form cuts trailing
// blanks.
void set_volume_name(part_rec_t* part, const char* text, size_t max_len);
void set_volume_name_trimmed(part_rec_t* part, const char* text, size_t max_len);

// Last byte of a partition, or false for a partition of size 0 (it has none).
bool part_last_byte(const part_rec_t* part, uint64_t* last);

// --- Lists ------------------------------------------------------------------

// Inserts a record in order of part_offset, then part_size. With force, equal
// offset and size go after entries whose superblock_found is not greater.
// Without force, a duplicate of the first listed record of the same offset
// and size (same i386, mac, sun and xbox types, and the same fs_kind or a new
// fs_kind of 0) is not inserted: *dup := 1, a deleted listed record takes the
// new status, and the caller frees the new record. Returns the head.
part_node_t* part_list_insert(part_node_t* list, part_rec_t* part, int force, int* dup);

// Inserts without force and frees a duplicate. Returns the head.
part_node_t* part_list_insert_or_free(part_node_t* list, part_rec_t* part);

// Frees every record and node.
void part_list_destroy(part_node_t* list);

// The non-deleted records in new nodes that share the records; free with
// part_list_free_nodes.
part_node_t* part_list_live(part_node_t* list);
void part_list_free_nodes(part_node_t* list);

// 1 when a partition reaches into the next one, or a logical partition
// follows a P, * or L partition with no byte between them; else 0.
int part_list_overlap(part_node_t* list);

size_t part_list_count(const part_node_t* list);

// --- Texts ------------------------------------------------------------------

char status_letter(const part_rec_t* part);

// The partition's type as the line text shows it, without padding: the
// kind's name of the type ("Linux filesys. data"), else "Sys=%02X" with the
// kind's type code, else "Unknown"; written into text (size bytes, cut to
// fit) and returned. A record without a kind is "Unknown".
const char* part_type_text(const part_rec_t* part, char* text, size_t size);
constexpr size_t kPartTypeTextSize = 48;

// One line describing the partition, in a process-wide 200-byte buffer.
const char* part_line_text(const part_rec_t* part, const disk_dev_t* disk);
constexpr size_t kPartLineSize = 200;

void text_buffer_add_part(const disk_dev_t* disk, const part_rec_t* part);
void log_part_line(const disk_dev_t* disk, const part_rec_t* part);

// --- FAT questions ----------------------------------------------------------

int partition_is_fat(const part_rec_t* part);
int partition_is_fat16_type(const part_rec_t* part);
int partition_is_fat32_type(const part_rec_t* part);

// --- Autodetection ----------------------------------------------------------

// Sets arch and arch_detected of the disk and hands back the partition list
// it read on the way (*list, when list is not null; else it is freed): the
// kept kind's list, or the None kind's whole-disk list when no kind was
// found, so a caller reads the table and runs its probes once. Answers
// PROBE_FOUND when a kind was kept, PROBE_NONE when none is there, and
// PROBE_ERROR when none was found and a read failed on the way: the disk
// may hold a table that could not be read. The answer stays on the disk
// (arch_answer) for whoever shows the disk later. Runs with the log mask at
// 0 and restores it.
probe_result_t detect_arch(disk_dev_t* disk, part_node_t** list = nullptr);

// The table-geometry step: for a disk whose geometry_detected is set, reads
// sector 0, runs the kind's geometry_from_table on it and adopts the heads,
// sectors per track and sector size the table states (255 and 63 when it
// states none), then recomputes the cylinders. Nothing sets
// geometry_detected, so it never changes a disk in this system; the scan
// context runs it over the disk list after building it.
void disk_apply_table_geometry(disk_dev_t* disk);
void disk_list_update_geometry(disk_node_t* list);

// The whole-disk entry the user interface and the scan context add: size
// usable_size, volume_name "Whole disk", PART_ORDER_NONE, inserted without
// force (a duplicate is freed). Returns the head.
part_node_t* part_list_add_whole_disk(part_node_t* list, disk_dev_t* disk);
extern const char kWholeDiskName[];  // "Whole disk"

// --- Shared slot behaviours for the rows ------------------------------------

// write_table of kinds that never write: 0 when read_only is set, else -1.
int write_table_refused(disk_dev_t* disk, part_node_t* list, int read_only, int verbose);
part_node_t* number_parts_identity(disk_dev_t* disk, part_node_t* list);
// status := 1 when it was 0, else 0.
void status_toggle(disk_dev_t* disk, part_rec_t* part);
void status_unchanged(disk_dev_t* disk, part_rec_t* part);
// 1 when the live partitions overlap.
int verify_layout_generic(part_node_t* list);
// Marks overlapping neighbours, sets the others primary, and deletes them all
// when the kind's verify_layout rejects them.
void init_statuses_generic(disk_dev_t* disk, part_node_t* list, int verbose);
// A read_table for a kind whose reader is not built: no list.
part_node_t* read_table_absent(disk_dev_t* disk, int verbose, int save_header);
// A recognise_part with nothing to test: PROBE_FOUND.
probe_result_t recognise_nothing(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);
