// Partition records, sorted lists, line texts and the slot behaviours shared
// by the partition-table kinds.
#include "engine/partition/partition.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat_boot.h"

// Legend for kinds whose records are only primary or deleted; the Mac kind's row uses it, while
// kLegendLong also covers the bootable, logical and extended letters.
const char kLegendShort[] = "                P=Primary  D=Deleted";
const char kLegendLong[] = "*=Primary bootable  P=Primary  L=Logical  E=Extended  D=Deleted";
const char kWholeDiskName[] = "Whole disk";

// True only when all bytes of the GUID are zero.
bool guid_is_null(const efi_guid_t& guid) {
  for (uint8_t b : guid.bytes)
    if (b != 0) return false;
  return true;
}

bool guid_equal(const efi_guid_t& a, const efi_guid_t& b) { return memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0; }

// --- Records ----------------------------------------------------------------

void part_reset(part_rec_t* part, const arch_kind_t* kind) {
  // Resets every field except part_offset, which keeps whatever it held, so callers such as
  // none_read_table set the offset themselves afterwards; mac_type 8 is the Mac code that
  // mac_type_known reports as not known.
  part->part_size = 0;
  part->superblock_home = 0;
  part->superblock_found = 0;
  part->superblock_size = 0;
  part->blocksize = 0;
  part->i386_type = 0;
  part->xbox_type = 0;
  part->fs_kind = FS_UNKNOWN;
  part->part_status = STATUS_DEL;
  part->entry_error = 0;
  part->mac_type = 8;
  part->sun_type = 255;
  memset(&part->part_guid, 0, sizeof part->part_guid);
  memset(&part->gpt_type_guid, 0, sizeof part->gpt_type_guid);
  part->volume_name[0] = 0;
  part->table_name[0] = 0;
  part->info_text[0] = 0;
  part->part_order = PART_ORDER_NONE;
  part->arch = kind;
}

part_rec_t* part_new(const arch_kind_t* kind) {
  auto* part = static_cast<part_rec_t*>(alloc_or_exit(sizeof(part_rec_t)));
  // The new record gets its kind in arch and starts deleted, with no order and no size, until its
  // reader fills it.
  part_reset(part, kind);
  return part;
}

static void copy_volume_name(part_rec_t* part, const char* text, size_t max_len, bool trim) {
  // At most kPartTextSize - 1 bytes are copied so the terminating zero always fits; copying also
  // stops at the text's first zero, and a null text gives an empty name.
  size_t limit = max_len < kPartTextSize - 1 ? max_len : kPartTextSize - 1;
  size_t n = 0;
  if (text != nullptr)
    while (n < limit && text[n] != 0) n++;
  memcpy(part->volume_name, text, n);
  // Trimming drops trailing spaces only, e.g. "NO NAME    " becomes "NO NAME"; leading spaces
  // stay.
  if (trim)
    while (n > 0 && part->volume_name[n - 1] == ' ') n--;
  part->volume_name[n] = 0;
}

void set_volume_name(part_rec_t* part, const char* text, size_t max_len) { copy_volume_name(part, text, max_len, false); }

void set_volume_name_trimmed(part_rec_t* part, const char* text, size_t max_len) {
  copy_volume_name(part, text, max_len, true);
}

// Gives the inclusive last byte, e.g. offset 1024 and size 512 give 1535; false for a size-0
// partition, which has no bytes.
bool part_last_byte(const part_rec_t* part, uint64_t* last) {
  if (part->part_size == 0) return false;
  const uint64_t end = part->part_offset + part->part_size;
  // Sizes read from a damaged table can run past 2^64; the last byte then
  // stays at the top of the range.
  *last = end < part->part_offset ? UINT64_MAX : end - 1;
  return true;
}

// offset + size, saturating: the first byte after the partition.
static uint64_t part_end(const part_rec_t* p) {
  // Unlike part_last_byte this also answers for size 0, where the end equals the offset.
  const uint64_t end = p->part_offset + p->part_size;
  return end < p->part_offset ? UINT64_MAX : end;
}

// --- Lists ------------------------------------------------------------------

static part_node_t* new_part_node(part_rec_t* part) {
  // calloc leaves prev, next and overlap_mark zero, so an unlinked node needs no further setup.
  auto* node = static_cast<part_node_t*>(calloc(1, sizeof(part_node_t)));
  if (node == nullptr) engine_out_of_memory(sizeof(part_node_t));
  node->part = part;
  return node;
}

static bool same_place(const part_rec_t* a, const part_rec_t* b) {
  return a->part_offset == b->part_offset && a->part_size == b->part_size;
}

// True when listed sorts after the new record (the new one goes before it).
static bool sorts_after(const part_rec_t* listed, const part_rec_t* added, int force) {
  // Orders by offset, then size, both ascending; for the same place with force set, a smaller
  // superblock_found comes first, and otherwise the new record goes before the first equal one.
  if (listed->part_offset != added->part_offset) return listed->part_offset > added->part_offset;
  if (listed->part_size != added->part_size) return listed->part_size > added->part_size;
  if (force) return listed->superblock_found > added->superblock_found;
  return true;
}

part_node_t* part_list_insert(part_node_t* list, part_rec_t* part, int force, int* dup) {
  if (dup) *dup = 0;
  // Duplicates are looked for only without force; a new record with FS_UNKNOWN matches any listed
  // file-system kind. On a duplicate the list is returned unchanged and the new record is neither
  // linked nor freed, so the caller still owns it.
  if (!force) {
    for (part_node_t* n = list; n != nullptr; n = n->next) {
      part_rec_t* listed = n->part;
      if (!same_place(listed, part)) continue;
      // Only the first listed record of the same place is compared.
      if (listed->i386_type == part->i386_type && listed->mac_type == part->mac_type &&
          listed->sun_type == part->sun_type && listed->xbox_type == part->xbox_type &&
          (listed->fs_kind == part->fs_kind || part->fs_kind == FS_UNKNOWN)) {
        // A deleted listed record takes the duplicate's status, so finding the same entry again
        // can revive it.
        if (listed->part_status == STATUS_DEL) listed->part_status = part->part_status;
        if (dup) *dup = 1;
        return list;
      }
      break;
    }
  }
  part_node_t* node = new_part_node(part);
  part_node_t* prev = nullptr;
  part_node_t* n = list;
  while (n != nullptr && !sorts_after(n->part, part, force)) {
    prev = n;
    n = n->next;
  }
  node->prev = prev;
  node->next = n;
  if (n != nullptr) n->prev = node;
  // Inserting before the head makes the new node the head, so callers must always keep the
  // returned pointer.
  if (prev == nullptr) return node;
  prev->next = node;
  return list;
}

part_node_t* part_list_insert_or_free(part_node_t* list, part_rec_t* part) {
  int dup = 0;
  list = part_list_insert(list, part, 0, &dup);
  // Only a duplicate is freed; otherwise the list now owns the record.
  if (dup) free(part);
  return list;
}

// Frees the records as well as the nodes; lists that share records with another list must use
// part_list_free_nodes instead.
void part_list_destroy(part_node_t* list) {
  while (list != nullptr) {
    part_node_t* next = list->next;
    log_write(ENGINE_LOG_INFO, "delete part\n");
    free(list->part);
    free(list);
    list = next;
  }
}

void part_list_free_nodes(part_node_t* list) {
  while (list != nullptr) {
    part_node_t* next = list->next;
    free(list);
    list = next;
  }
}

// Force 1 skips the duplicate check, so every non-deleted record is listed; the records are shared
// with the source list, so free the result with part_list_free_nodes.
part_node_t* part_list_live(part_node_t* list) {
  part_node_t* live = nullptr;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (n->part->part_status != STATUS_DEL) live = part_list_insert(live, n->part, 1, nullptr);
  return live;
}

// Compares only neighbours, which is enough because the list is sorted by offset. Example: a at 0
// with size 1024 and a primary b at 1024 pass, since end 1024 is not past 1024, but a logical b at
// 1024 fails the second test.
int part_list_overlap(part_node_t* list) {
  for (part_node_t* n = list; n != nullptr && n->next != nullptr; n = n->next) {
    const part_rec_t* a = n->part;
    const part_rec_t* b = n->next->part;
    // a's last byte at or past b's start; a partition of size 0 has no bytes.
    if (a->part_size != 0 && part_end(a) > b->part_offset) return 1;
    // A logical partition needs room before it for its extended boot record.
    const bool a_takes_room = a->part_status == STATUS_PRIMARY || a->part_status == STATUS_PRIMARY_BOOT ||
                              a->part_status == STATUS_LOGICAL;
    if (b->part_status == STATUS_LOGICAL && a_takes_room && part_end(a) >= b->part_offset) return 1;
  }
  return 0;
}

size_t part_list_count(const part_node_t* list) {
  size_t n = 0;
  for (; list != nullptr; list = list->next) n++;
  return n;
}

// --- Texts ------------------------------------------------------------------

char status_letter(const part_rec_t* part) {
  // Statuses outside these cases print as a space.
  switch (part->part_status) {
    case STATUS_DEL: return 'D';
    case STATUS_PRIMARY: return 'P';
    case STATUS_PRIMARY_BOOT: return '*';
    case STATUS_LOGICAL: return 'L';
    case STATUS_EXT: return 'E';
    case STATUS_EXT_LINK: return 'X';
  }
  return ' ';
}

namespace {

// Appends formatted pieces into a fixed buffer; once a piece is cut, later
// pieces are dropped so the text never moves backwards.
struct LineBuilder {
  char* buf;
  size_t size;
  size_t pos = 0;
  bool full = false;

  // A printf-style function, so the compiler checks every format against
  // its arguments (argument 1 is this).
  __attribute__((format(printf, 2, 3))) void add(const char* format, ...) {
    // A negative return from engine_vsnprintf marks the builder full, after which every later add
    // does nothing.
    if (full) return;
    va_list ap;
    va_start(ap, format);
    const int n = engine_vsnprintf(buf + pos, size - pos, format, ap);
    va_end(ap);
    if (n < 0) {
      full = true;
      return;
    }
    pos += static_cast<size_t>(n);
  }
};

// Shared by every call: each part_line_text overwrites it, so its result holds only until the next
// call.
char part_line_buffer[kPartLineSize];

}  // namespace

// Falls back from the kind's name to the raw code in hex, e.g. a code 0x07 without a name gives
// "Sys=07", and to "Unknown" when the kind has neither slot.
const char* part_type_text(const part_rec_t* part, char* text, size_t size) {
  const arch_kind_t* kind = part->arch;
  const char* name = kind != nullptr && kind->type_name_of != nullptr ? kind->type_name_of(part) : nullptr;
  if (name != nullptr)
    engine_snprintf(text, size, "%s", name);
  else if (kind != nullptr && kind->type_code_of != nullptr)
    engine_snprintf(text, size, "Sys=%02X", kind->type_code_of(part));
  else
    engine_snprintf(text, size, "Unknown");
  return text;
}

const char* part_line_text(const part_rec_t* part, const disk_dev_t* disk) {
  part_line_buffer[0] = 0;
  if (part->arch == nullptr) {
    log_write(ENGINE_LOG_ERROR, "BUG: No arch for a partition\n");
    return part_line_buffer;
  }
  LineBuilder line{part_line_buffer, sizeof part_line_buffer};

  // Link records and records without an order get a blank order column.
  if (part->part_status == STATUS_EXT_LINK || part->part_order == PART_ORDER_NONE)
    line.add("   ");
  else
    line.add("%2u ", part->part_order);

  // A deleted record without an order shows a blank status letter instead of D.
  const bool blank_letter = part->part_order == PART_ORDER_NONE && part->part_status == STATUS_DEL;
  line.add("%c", blank_letter ? ' ' : status_letter(part));

  char type[kPartTypeTextSize];
  line.add(" %-20s ", part_type_text(part, type, sizeof type));

  // A record may be shown before any disk was opened for it; a geometry
  // without heads or sectors counts them as 1.
  const uint64_t ss = disk && disk->sector_size ? disk->sector_size : 512;
  const uint64_t first = part->part_offset / ss;
  uint64_t last_byte = 0;
  // A partition of size 0 has no last byte: its end is shown at its start.
  const uint64_t last = part_last_byte(part, &last_byte) ? last_byte / ss : first;
  // Display unit 1 shows first and last sectors; otherwise both are shown as cylinder, head and
  // sector. Example: 255 heads, 63 sectors and sector 16065 give cylinder 1, head 0, sector 1.
  if (disk != nullptr && disk->display_unit == 1) {
    line.add(" %10llu %10llu ", static_cast<unsigned long long>(first), static_cast<unsigned long long>(last));
  } else {
    const uint64_t heads = disk && disk->geometry.heads ? disk->geometry.heads : 1;
    const uint64_t sectors = disk && disk->geometry.sectors ? disk->geometry.sectors : 1;
    auto c = [&](uint64_t s) { return static_cast<unsigned>(s / sectors / heads); };
    auto h = [&](uint64_t s) { return static_cast<unsigned>(s / sectors % heads); };
    auto sec = [&](uint64_t s) { return static_cast<unsigned>(s % sectors + 1); };
    line.add("%5u %3u %2u %5u %3u %2u ", c(first), h(first), sec(first), c(last), h(last), sec(last));
  }
  // The size is shown in whole sectors, rounded down.
  line.add("%10llu", static_cast<unsigned long long>(part->part_size / ss));
  if (part->table_name[0] != 0) line.add(" [%s]", part->table_name);
  if (part->volume_name[0] != 0) line.add(" [%s]", part->volume_name);
  return part_line_buffer;
}

void text_buffer_add_part(const disk_dev_t* disk, const part_rec_t* part) {
  text_buffer_add("%s\n", part_line_text(part, disk));
}

void log_part_line(const disk_dev_t* disk, const part_rec_t* part) {
  log_write(ENGINE_LOG_INFO, "%s", part_line_text(part, disk));
  // Records with an info text get a second log line holding that text and the size as text.
  if (part->info_text[0] != 0) {
    char size[16];
    size_to_text(size, part->part_size);
    log_write(ENGINE_LOG_INFO, "\n     %s, %s", part->info_text, size);
  }
  log_write(ENGINE_LOG_INFO, "\n");
}

// --- FAT questions ----------------------------------------------------------

int partition_is_fat16_type(const part_rec_t* part) {
  // Only Intel records are judged by type code; every other kind answers 0.
  if (part->arch != &partition_i386) return 0;
  switch (part->i386_type) {
    case 0x04: case 0x06: case 0x0E: case 0x14: case 0x16: case 0x1E: return 1;
  }
  return 0;
}

int partition_is_fat32_type(const part_rec_t* part) {
  if (part->arch == &partition_i386) {
    switch (part->i386_type) {
      case 0x0B: case 0x0C: case 0x1B: case 0x1C: return 1;
    }
  }
  // Mac type 13 is 0x0D, the code the Mac tables give to DOS_FAT_32.
  if (part->arch == &partition_mac && part->mac_type == 13) return 1;
  return 0;
}

int partition_is_fat(const part_rec_t* part) {
  // A record counts as FAT by its Intel type code (0x01 and 0x11 here, or the FAT16 and FAT32
  // codes) or by a FAT file-system kind found by probing.
  if (part->arch == &partition_i386 && (part->i386_type == 0x01 || part->i386_type == 0x11)) return 1;
  if (part->fs_kind == FS_FAT12 || part->fs_kind == FS_FAT16 || part->fs_kind == FS_FAT32) return 1;
  return partition_is_fat16_type(part) || partition_is_fat32_type(part);
}

// --- Shared slot behaviours -------------------------------------------------

int write_table_refused(disk_dev_t*, part_node_t*, int read_only, int) { return read_only ? 0 : -1; }

part_node_t* number_parts_identity(disk_dev_t*, part_node_t* list) { return list; }

// Deleted becomes primary and any other status becomes deleted.
void status_toggle(disk_dev_t*, part_rec_t* part) {
  part->part_status = part->part_status == STATUS_DEL ? STATUS_PRIMARY : STATUS_DEL;
}

void status_unchanged(disk_dev_t*, part_rec_t*) {}

// 1 when the non-deleted records overlap or a logical one lacks room; the temporary list's nodes
// are freed, the records are not.
int verify_layout_generic(part_node_t* list) {
  part_node_t* live = part_list_live(list);
  const int overlap = part_list_overlap(live);
  part_list_free_nodes(live);
  return overlap;
}

// Both records of each overlapping neighbour pair are marked and keep their status; every unmarked
// record becomes primary, and if the disk's kind then rejects the unmarked layout, all of them
// become deleted.
void init_statuses_generic(disk_dev_t* disk, part_node_t* list, int) {
  for (part_node_t* n = list; n != nullptr; n = n->next) n->overlap_mark = 0;
  for (part_node_t* n = list; n != nullptr && n->next != nullptr; n = n->next) {
    const part_rec_t* a = n->part;
    if (a->part_size != 0 && part_end(a) > n->next->part->part_offset) {
      n->overlap_mark = 1;
      n->next->overlap_mark = 1;
    }
  }
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (!n->overlap_mark) n->part->part_status = STATUS_PRIMARY;
  // The check uses the disk's current kind, not each record's own arch.
  const arch_kind_t* kind = disk != nullptr ? disk->arch : nullptr;
  if (kind == nullptr || kind->verify_layout == nullptr) return;
  // Build the list of unmarked partitions and let the kind judge it.
  part_node_t* unmarked = nullptr;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (!n->overlap_mark) unmarked = part_list_insert(unmarked, n->part, 1, nullptr);
  const int bad = kind->verify_layout(unmarked);
  part_list_free_nodes(unmarked);
  if (bad)
    for (part_node_t* n = list; n != nullptr; n = n->next)
      if (!n->overlap_mark) n->part->part_status = STATUS_DEL;
}

// The read_table for kinds that find no partitions: always an empty list.
part_node_t* read_table_absent(disk_dev_t*, int, int) { return nullptr; }

// The recognise_part for kinds that test nothing: every record counts as recognised.
probe_result_t recognise_nothing(disk_dev_t*, int, part_rec_t*, int) { return PROBE_FOUND; }
