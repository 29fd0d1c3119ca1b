// FAT directory reader: cluster chains, the fixed FAT12/16 root, the FAT32
// root chain and the 32-byte entries with VFAT long names.
#include "engine/fs/fat/fat_dir.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fat/fat_boot.h"

// A VFAT long name has at most 20 entries of 13 UTF-16 units (255 units).
constexpr unsigned kMaxLfnEntries = 20;
constexpr unsigned kLfnUnitsPerEntry = 13;
constexpr size_t kMaxNameBytes = kFatNameSize - 2;  // 1022

namespace {

bool read_exact(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  return disk_read(disk, buffer, count, offset) == DISK_READ_OK;
}

// A directory entry is 32 bytes: name 0..10, attribute 11, checksum of a
// long-name piece 13, cluster high 20, time 22, date 24, cluster low 26,
// size 28.
constexpr size_t kDirEntryBytes = 32;

// The standard VFAT checksum of the 11 short-name bytes of an entry.
uint8_t lfn_checksum(byte_view entry) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; i++) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry.u8(i));
  return sum;
}

void list_append(file_list_t* list, file_entry_t* entry) {
  entry->next = reinterpret_cast<file_entry_t*>(list);
  entry->prev = list->prev;
  list->prev->next = entry;
  list->prev = entry;
}

unsigned list_count(const file_list_t* list) {
  unsigned n = 0;
  for (const file_entry_t* e = list->next; e != reinterpret_cast<const file_entry_t*>(list); e = e->next) n++;
  return n;
}

// Appends UTF-16 units to a name: ASCII as is, others through the current
// locale's conversion; once a conversion fails, the low byte is copied for
// the rest of the call.
void append_units(char* name, size_t* used, const uint16_t* units, size_t count, bool* convert_failed) {
  for (size_t i = 0; i < count; i++) {
    const uint16_t u = units[i];
    char bytes[16];
    size_t n = 0;
    if (u < 128) {
      bytes[0] = static_cast<char>(u);
      n = 1;
    } else if (!*convert_failed) {
      mbstate_t state;
      memset(&state, 0, sizeof state);
      size_t r = wcrtomb(bytes, static_cast<wchar_t>(u), &state);
      if (r == static_cast<size_t>(-1) || r == 0 || r > sizeof bytes) {
        *convert_failed = true;
        bytes[0] = static_cast<char>(u & 0xFF);
        n = 1;
      } else {
        n = r;
      }
    } else {
      bytes[0] = static_cast<char>(u & 0xFF);
      n = 1;
    }
    if (*used + n > kMaxNameBytes) return;
    memcpy(name + *used, bytes, n);
    *used += n;
  }
  name[*used] = '\0';
}

// The short name: name field up to its first blank, then a dot and the
// extension up to its first blank when the extension does not start blank.
size_t short_name(byte_view entry, char* out) {
  size_t n = 0;
  for (int i = 0; i < 8 && entry.u8(i) != ' '; i++) out[n++] = static_cast<char>(entry.u8(i));
  if (entry.u8(8) != ' ') {
    out[n++] = '.';
    for (int i = 8; i < 11 && entry.u8(i) != ' '; i++) out[n++] = static_cast<char>(entry.u8(i));
  }
  out[n] = '\0';
  return n;
}

struct lfn_state_t {
  uint16_t units[kMaxLfnEntries * kLfnUnitsPerEntry];
  unsigned count;     // entries the chain announced
  unsigned expected;  // sequence number of the next entry, 0 when complete
  uint8_t checksum;
  bool active;
  bool deleted;       // a deleted chain: pieces collected in reverse
  unsigned pieces;
};

void lfn_reset(lfn_state_t* s) {
  s->active = false;
  s->deleted = false;
  s->count = 0;
  s->expected = 0;
  s->pieces = 0;
}

void lfn_copy_piece(byte_view entry, uint16_t* dest) {
  static const size_t kOffsets[kLfnUnitsPerEntry] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (unsigned i = 0; i < kLfnUnitsPerEntry; i++) dest[i] = entry.le16(kOffsets[i]);
}

// The first cluster: high word at 20, low word at 26.
uint32_t entry_cluster(byte_view entry) {
  return (static_cast<uint32_t>(entry.le16(20)) << 16) | entry.le16(26);
}

// The name's units in order, cut at the first 0x0000 (0xFFFF pads the rest).
size_t lfn_units(const lfn_state_t* s, const uint16_t** out, uint16_t* scratch) {
  const unsigned n = s->deleted ? s->pieces : s->count;
  const uint16_t* units = s->units;
  if (s->deleted) {
    // Pieces were stored in the order met: last part first.
    for (unsigned p = 0; p < n; p++) {
      memcpy(scratch + p * kLfnUnitsPerEntry, s->units + (n - 1 - p) * kLfnUnitsPerEntry,
             kLfnUnitsPerEntry * sizeof(uint16_t));
    }
    units = scratch;
  }
  size_t len = 0;
  while (len < n * kLfnUnitsPerEntry && units[len] != 0) len++;
  *out = units;
  return len;
}

}  // namespace

void file_list_init(file_list_t* list) {
  list->next = reinterpret_cast<file_entry_t*>(list);
  list->prev = reinterpret_cast<file_entry_t*>(list);
}

unsigned free_file_list(file_list_t* list) {
  unsigned n = 0;
  file_entry_t* e = list->next;
  while (e != reinterpret_cast<file_entry_t*>(list)) {
    file_entry_t* next = e->next;
    free(e);
    n++;
    e = next;
  }
  file_list_init(list);
  return n;
}

int fat_dir_starts_with_dots(const uint8_t* buffer, size_t len) {
  const byte_view dir(buffer, len);
  if (len < 2 * kDirEntryBytes) return 0;
  if (!dir.equals_text(0, ".          ") || !dir.equals_text(32, "..         ")) return 0;
  const uint8_t a1 = dir.u8(11);
  const uint8_t a2 = dir.u8(43);
  return (a1 & 0x10) != 0 && a1 != 0x0F && (a2 & 0x10) != 0 && a2 != 0x0F ? 1 : 0;
}

void fat_parse_dir_entries(const uint8_t* buffer, size_t length, uint32_t flags, file_list_t* list) {
  lfn_state_t lfn;
  lfn_reset(&lfn);
  bool convert_failed = false;
  const bool list_deleted = (flags & kFatDirListDeleted) != 0;
  // Entries listed so far, kept as we go: counting the list at each deleted
  // entry would make a directory of 65536 entries quadratic.
  unsigned listed = list_count(list);
  const byte_view dir(buffer, length);
  for (uint64_t off = 0; dir.has(off, kDirEntryBytes); off += kDirEntryBytes) {
    const byte_view entry = dir.sub(off, kDirEntryBytes);
    const uint8_t first = entry.u8(0);
    if (first == 0) break;
    const uint8_t attr = entry.u8(11);
    const uint8_t checksum = entry.u8(13);
    const bool entry_deleted = first == 0xE5;
    if (attr == 0x0F) {
      if (entry_deleted) {
        if (!list_deleted) {
          lfn_reset(&lfn);
          continue;
        }
        if (!lfn.active || !lfn.deleted) {
          lfn_reset(&lfn);
          lfn.active = true;
          lfn.deleted = true;
          lfn.checksum = checksum;
        }
        if (lfn.pieces >= kMaxLfnEntries || checksum != lfn.checksum) {
          lfn_reset(&lfn);
          continue;
        }
        lfn_copy_piece(entry, lfn.units + lfn.pieces * kLfnUnitsPerEntry);
        lfn.pieces++;
        continue;
      }
      const unsigned seq = first & 0x1F;
      if ((first & 0x40) != 0) {
        lfn_reset(&lfn);
        if (seq < 1 || seq > kMaxLfnEntries) continue;
        lfn.active = true;
        lfn.count = seq;
        lfn.expected = seq;
        lfn.checksum = checksum;
        for (auto& u : lfn.units) u = 0;
      } else if (!lfn.active || lfn.deleted || seq != lfn.expected || checksum != lfn.checksum) {
        lfn_reset(&lfn);
        continue;
      }
      lfn_copy_piece(entry, lfn.units + (seq - 1) * kLfnUnitsPerEntry);
      lfn.expected = seq - 1;
      continue;
    }
    if ((attr & 0x08) != 0) {  // volume label: not a file
      lfn_reset(&lfn);
      continue;
    }
    if (first == ' ') break;  // the short name would be empty
    if (entry_deleted) {
      bool name_bytes_set = true;
      for (int i = 1; i <= 7; i++) name_bytes_set = name_bytes_set && entry.u8(i) != 0;
      if (!list_deleted || entry_cluster(entry) == 0 || !name_bytes_set) {
        lfn_reset(&lfn);
        continue;
      }
    }
    file_entry_t* fe = static_cast<file_entry_t*>(alloc_or_exit(sizeof(file_entry_t)));
    size_t used = 0;
    uint16_t scratch[kMaxLfnEntries * kLfnUnitsPerEntry];
    bool named = false;
    if (lfn.active) {
      // A live chain must be complete and match the short entry's checksum;
      // a deleted one has lost its sequence numbers and the short name's first
      // byte, so only its own checksum agreement joined it.
      const bool complete = lfn.deleted ? (entry_deleted && lfn.pieces > 0)
                                        : (!entry_deleted && lfn.expected == 0 && lfn_checksum(entry) == lfn.checksum);
      if (complete) {
        const uint16_t* units = nullptr;
        size_t n = lfn_units(&lfn, &units, scratch);
        append_units(fe->name, &used, units, n, &convert_failed);
        named = used > 0;
      }
    }
    if (!named) {
      used = short_name(entry, fe->name);
      if (entry_deleted) {
        const bool is_dir = (attr & 0x10) != 0;
        if (is_dir && used == 1 && listed == 0) {
          fe->name[0] = '.';
        } else if (is_dir && used == 2 && fe->name[1] == '.' && listed == 1) {
          fe->name[0] = '.';
        } else {
          fe->name[0] = '_';
        }
      }
    }
    lfn_reset(&lfn);
    uint32_t cluster = entry_cluster(entry);
    if (flags & kFatDirCluster12) {
      cluster &= 0xFFF;
    } else if (flags & kFatDirCluster16) {
      cluster &= 0xFFFF;
    } else {
      cluster &= 0x0FFFFFFF;
    }
    fe->first_cluster = cluster;
    fe->mode = (attr & 0x10) != 0 ? 0x41ED : 0x81ED;
    if (attr & 0x01) fe->mode -= 0x80;
    fe->size = entry.le32(28);
    const int64_t t = fat_datetime_to_time(entry.le16(24), entry.le16(22));
    fe->access_time = fe->modification_time = fe->change_time = static_cast<uint64_t>(t);
    fe->deleted = entry_deleted ? 1 : 0;
    list_append(list, fe);
    listed++;
  }
}

uint32_t get_next_cluster_fat12(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster) {
  const uint32_t ss = disk->sector_size;
  if (ss == 0) return 0;
  const uint64_t at = static_cast<uint64_t>(cluster) + cluster / 2;
  std::vector<uint8_t> buf(2 * static_cast<size_t>(ss));
  if (!read_exact(disk, buf.data(), 2 * ss, part->part_offset + (fat_start + at / ss) * ss)) {
    log_write(ENGINE_LOG_ERROR, "get_next_cluster_fat12 read error\n");
    return 0;
  }
  const uint16_t v = byte_view(buf.data(), buf.size()).le16(at % ss);
  return (cluster & 1) ? (v >> 4) : (v & 0xFFF);
}

uint32_t get_next_cluster_fat16(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster) {
  const uint32_t ss = disk->sector_size;
  if (ss < 2) return 0;
  std::vector<uint8_t> buf(ss);
  const uint32_t per_sector = ss / 2;
  if (!read_exact(disk, buf.data(), ss, part->part_offset + (fat_start + cluster / per_sector) * ss)) {
    log_write(ENGINE_LOG_ERROR, "get_next_cluster_fat16 read error\n");
    return 0;
  }
  return byte_view(buf.data(), buf.size()).le16(static_cast<uint64_t>(cluster % per_sector) * 2);
}

uint32_t get_next_cluster_fat32(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster) {
  const uint32_t ss = disk->sector_size;
  if (ss < 4) return 0;
  std::vector<uint8_t> buf(ss);
  const uint32_t per_sector = ss / 4;
  if (!read_exact(disk, buf.data(), ss, part->part_offset + (fat_start + cluster / per_sector) * ss)) {
    log_write(ENGINE_LOG_ERROR, "get_next_cluster_fat32 read error\n");
    return 0;
  }
  return byte_view(buf.data(), buf.size()).le32(static_cast<uint64_t>(cluster % per_sector) * 4) & 0x0FFFFFFF;
}

uint32_t get_next_cluster(disk_dev_t* disk, uint32_t fat_type, uint64_t fat_start, const part_rec_t* part,
                          uint32_t cluster) {
  switch (fat_type) {
    case FS_FAT12:
      return get_next_cluster_fat12(disk, part, fat_start, cluster);
    case FS_FAT16:
      return get_next_cluster_fat16(disk, part, fat_start, cluster);
    case FS_FAT32:
      return get_next_cluster_fat32(disk, part, fat_start, cluster);
    default:
      log_write(ENGINE_LOG_CRITICAL, "fat.c get_next_cluster unknown fat type\n");
      return 0;
  }
}

int fat_end_of_chain(uint32_t value, uint32_t fat_type) {
  switch (fat_type) {
    case FS_FAT12:
      return (value & 0xFF8) == 0xFF8;
    case FS_FAT16:
      return (value & 0xFFF8) == 0xFFF8;
    case FS_FAT32:
      return (value & 0x0FFFFFF8) == 0x0FFFFFF8;
    default:
      return 0;
  }
}

int fat_listing_open(const part_rec_t* part, dir_listing_t* listing, disk_dev_t* disk) {
  memset(listing, 0, sizeof *listing);
  if (!read_exact(disk, listing->boot, sizeof listing->boot, part->part_offset)) {
    log_write(ENGINE_LOG_ERROR, "Can't read FAT boot sector.\n");
    return -1;
  }
  // dos_time_bias is left alone on purpose: it is process-wide and also
  // dates the files carved later, which a listing must not change.
  engine_snprintf(listing->current_path, sizeof listing->current_path, "/");
  listing->fat_type = part->fs_kind;
  switch (part->fs_kind) {
    case FS_FAT12:
      listing->flags = kFatDirListDeleted | kFatDirCluster12;
      break;
    case FS_FAT16:
      listing->flags = kFatDirListDeleted | kFatDirCluster16;
      break;
    case FS_FAT32:
      listing->flags = kFatDirListDeleted;
      break;
    default:
      return -1;
  }
  return 0;
}

void fat_listing_close(dir_listing_t* listing) { memset(listing->boot, 0, sizeof listing->boot); }

int fat1x_rootdir(disk_dev_t* disk, const part_rec_t* part, dir_listing_t* listing, file_list_t* list) {
  fat_boot_info_t info;
  fat_boot_parse(listing->boot, sizeof listing->boot, &info);
  const uint64_t ss = disk->sector_size;
  uint64_t bytes = ss * info.root_dir_sectors;
  if (bytes == 0) return -1;
  // The root area holds at most 65535 entries; a larger figure is damage.
  if (bytes > kFatDirMaxBytes) bytes = kFatDirMaxBytes;
  std::vector<uint8_t> buf(static_cast<size_t>(bytes));
  const uint64_t start = static_cast<uint64_t>(info.reserved) + static_cast<uint64_t>(info.fat_count) * info.fat_length;
  if (!read_exact(disk, buf.data(), static_cast<uint32_t>(bytes), part->part_offset + start * ss)) {
    // Nothing that failed to read is parsed as if it were entries.
    log_write(ENGINE_LOG_ERROR, "FAT 1x: Can't read root directory.\n");
    return 0;
  }
  fat_parse_dir_entries(buf.data(), buf.size(), listing->flags, list);
  return 0;
}

int fat_read_dir(disk_dev_t* disk, const part_rec_t* part, dir_listing_t* listing, uint32_t cluster,
                 file_list_t* list) {
  const byte_view boot(listing->boot, sizeof listing->boot);
  if (boot.u8(kFatOffSectorsPerCluster) == 0) {
    log_write(ENGINE_LOG_ERROR, "FAT: Can't list files, bad cluster size.\n");
    return -1;
  }
  if (boot.le16(kFatOffBytesPerSector) == 0) {
    log_write(ENGINE_LOG_ERROR, "FAT: Can't list files, bad sector size.\n");
    return -1;
  }
  fat_boot_info_t info;
  if (!fat_boot_parse(listing->boot, sizeof listing->boot, &info)) return -1;
  if (cluster == 0 && listing->fat_type != FS_FAT32) return fat1x_rootdir(disk, part, listing, list);

  const bool root = cluster == 0;
  uint32_t current = root ? info.root_cluster : cluster;
  if (current < 2) {
    log_write(ENGINE_LOG_ERROR, "FAT32: Can't list files, bad root cluster.\n");
    return -1;
  }
  const uint64_t cluster_bytes = static_cast<uint64_t>(info.sectors_per_cluster) * info.bytes_per_sector;
  if (cluster_bytes > kFatDirMaxBytes) return -1;
  const uint64_t fat_start = info.reserved;
  if (get_next_cluster(disk, listing->fat_type, fat_start, part, current) == 0) {
    log_write(ENGINE_LOG_WARNING, "FAT: Directory entry is marked as free.\n");
  }
  // The walk is bounded by the buffer: at most kFatDirMaxBytes / cluster size
  // clusters, whatever the chain says, so a looping chain ends too.
  const uint64_t max_clusters = kFatDirMaxBytes / cluster_bytes;
  std::vector<uint8_t> buf;  // grows one cluster at a time
  uint64_t nread = 0;
  bool consecutive = false;
  while (nread < max_clusters) {
    const uint64_t pos =
        part->part_offset + (info.data_start + static_cast<uint64_t>(current - 2) * info.sectors_per_cluster) *
                                info.bytes_per_sector;
    log_write(ENGINE_LOG_DEBUG, "FAT: cluster=%u(0x%x), pos=%lu\n", current, current, static_cast<unsigned long>(pos));
    buf.resize(static_cast<size_t>((nread + 1) * cluster_bytes));
    uint8_t* dest = buf.data() + nread * cluster_bytes;
    if (!read_exact(disk, dest, static_cast<uint32_t>(cluster_bytes), pos)) {
      log_write(ENGINE_LOG_ERROR, "FAT: Can't read directory cluster.\n");
      break;
    }
    // A directory other than the root starts with its "." and ".." entries.
    if (!root && nread == 0 && !fat_dir_starts_with_dots(dest, static_cast<size_t>(cluster_bytes))) break;
    nread++;
    if (consecutive) {
      current++;
      continue;
    }
    const uint32_t next = get_next_cluster(disk, listing->fat_type, fat_start, part, current);
    if (next == 0 || fat_end_of_chain(next, listing->fat_type)) break;
    if (next < 2 || next > info.clusters + 1) {
      consecutive = true;
      current++;
    } else {
      current = next;
    }
  }
  if (nread > 0) fat_parse_dir_entries(buf.data(), static_cast<size_t>(nread * cluster_bytes), listing->flags, list);
  return 0;
}

int fat_root_has_efi(const part_rec_t* part, disk_dev_t* disk) {
  dir_listing_t* listing = static_cast<dir_listing_t*>(alloc_or_exit(sizeof(dir_listing_t)));
  int found = 0;
  if (fat_listing_open(part, listing, disk) == 0) {
    file_list_t list;
    file_list_init(&list);
    if (fat_read_dir(disk, part, listing, 0, &list) == 0) {
      for (const file_entry_t* e = list.next; e != reinterpret_cast<const file_entry_t*>(&list); e = e->next) {
        // A deleted "EFI" entry is history, not what the volume holds now.
        if (e->deleted == 0 && strcmp(e->name, "EFI") == 0) found = 1;
      }
    }
    free_file_list(&list);
    fat_listing_close(listing);
  }
  free(listing);
  return found;
}
