// The Intel (MBR) kind: reads the four primary entries of sector 0 and the
// chain of extended boot records, checks each entry against the disk's
// geometry, and hands every partition to the file-system probes its type
// byte calls for. Findings about a damaged or unusual table go to the
// diagnostic text buffer; the partitions are listed anyway.
#include "engine/partition/i386.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_probe.h"

const i386_type_name_t i386_type_names[] = {
    {0x00, "No partition"},       {0x01, "FAT12"},
    {0x02, "XENIX root"},         {0x03, "XENIX /usr"},
    {0x04, "FAT16 <32M"},         {0x05, "extended"},
    {0x06, "FAT16 >32M"},         {0x07, "HPFS - NTFS"},
    {0x09, "AIX data"},           {0x0A, "OS/2 Boot Manager"},
    {0x0B, "FAT32"},              {0x0C, "FAT32 LBA"},
    {0x0E, "FAT16 LBA"},          {0x0F, "extended LBA"},
    {0x10, "OPUS"},               {0x11, "hid. FAT12"},
    {0x12, "Compaq Diagnostics"}, {0x14, "hid. FAT16 <32M"},
    {0x16, "hid. FAT16 >32M"},    {0x17, "hid. HPFS/NTFS"},
    {0x18, "AST swap"},           {0x19, "Willowtech Photon"},
    {0x1B, "hid. FAT32"},         {0x1C, "hid. FAT32 LBA"},
    {0x1E, "hid. FAT16 LBA"},     {0x20, "Willowsoft OFS1"},
    {0x24, "NEC MS-DOS 3.x"},     {0x27, "Windows RE(store)"},
    {0x38, "Theos"},              {0x3C, "PMagic recovery"},
    {0x40, "VENIX 80286"},        {0x41, "PPC PReP Boot"},
    {0x42, "W2K Dynamic/SFS"},    {0x50, "OnTrack DM RO"},
    {0x51, "OnTrack DM RW-NOVEL"}, {0x52, "CP/M-Microport V/386"},
    {0x53, "OnTrack DM WO ???"},  {0x54, "OnTrack DM DDO"},
    {0x55, "EZ-Drive"},           {0x56, "GoldenBow VFeature"},
    {0x61, "SpeedStor"},          {0x63, "Unixware, HURD, SCO"},
    {0x64, "NetWare 286"},        {0x65, "NetWare 3.11+"},
    {0x67, "Novell"},             {0x68, "Novell"},
    {0x69, "Novell"},             {0x70, "DiskSecure MB"},
    {0x75, "PC/IX"},              {0x80, "Minix v1.1-1.4a"},
    {0x81, "Minix / old Linux"},  {0x82, "Linux Swap"},
    {0x83, "Linux"},              {0x85, "Linux extended"},
    {0x86, "NT FAT16 V/S set"},   {0x87, "HPFS FT mirror-V/S set"},
    {0x8E, "Linux LVM"},          {0x93, "Amoeba"},
    {0x94, "Amoeba bad block"},   {0xA0, "NoteBIOS save2disk"},
    {0xA5, "FreeBSD"},            {0xA6, "OpenBSD"},
    {0xA8, "Darwin UFS"},         {0xA9, "NetBSD"},
    {0xAB, "Darwin boot"},        {0xAF, "HFS"},
    {0xB7, "BSDI"},               {0xB8, "BSDI swap"},
    {0xBC, "Acronis"},            {0xBE, "Solaris boot"},
    {0xBF, "Solaris"},            {0xC1, "secured FAT12"},
    {0xC4, "secured FAT16"},      {0xC6, "sec. Huge-bad FAT16"},
    {0xC7, "Syrinx Boot-bad NTFS"}, {0xD8, "CP/M-86"},
    {0xDB, "CP/M"},               {0xDE, "Dell Utility"},
    {0xE1, "SpeedStor FAT12 ext"}, {0xE3, "DOS RO"},
    {0xE4, "SpeedStor FAT16 ext"}, {0xEB, "BeFS"},
    {0xEE, "EFI GPT"},            {0xEF, "EFI (FAT-12/16/32)"},
    {0xF0, "Linux/PA-RISC boot"}, {0xF1, "Storage Dimensions"},
    {0xF2, "DOS secondary"},      {0xF4, "SpeedStor"},
    {0xFB, "VMFS"},               {0xFD, "Linux RAID"},
    {0xFE, "LANstep"},            {0xFF, "Xenix bad block"},
    {0x00, nullptr},
};

bool i386_type_is_extended(uint32_t type) { return type == 0x05 || type == 0x0F || type == 0x85; }

const char* i386_type_name(const part_rec_t* part) {
  for (const i386_type_name_t* row = i386_type_names; row->name != nullptr; row++)
    if (row->code == part->i386_type) return row->name;
  return nullptr;
}

const char* errmsg_i386_entry2partition(uint32_t error) {
  switch (error) {
    case 0: return "";
    case 1: return "\nWarning: Bad starting sector (CHS and LBA don't match)";
    case 2: return "\nWarning: Bad ending sector (CHS and LBA don't match)";
    case 3: return "\nWarning: Bad starting head (CHS and LBA don't match)";
    case 4: return "\nWarning: Bad ending head (CHS and LBA don't match)";
    case 5: return "\nPartition end < start !";
    case 6: return "\nBad relative sector.";
    case 7: return "\nWarning: Bad starting cylinder (CHS and LBA don't match)";
    case 8: return "\nWarning: Bad ending cylinder (CHS and LBA don't match)";
    case 9: return "\nBad sector count.";
  }
  log_write(ENGINE_LOG_CRITICAL, "errmsg_i386_entry2partition: unhandled error\n");
  return "";
}

namespace {

// A CHS triple as an entry stores it.
struct chs_t {
  uint32_t cylinder, head, sector;
};

chs_t entry_chs(byte_view entry, size_t head_off, size_t sector_off, size_t cyl_off) {
  chs_t c;
  c.head = entry.u8(head_off);
  c.sector = entry.u8(sector_off) & 0x3F;
  c.cylinder = (static_cast<uint32_t>(entry.u8(sector_off) & 0xC0) << 2) | entry.u8(cyl_off);
  return c;
}

chs_t entry_start(byte_view e) { return entry_chs(e, kMbrEntOffStartHead, kMbrEntOffStartSector, kMbrEntOffStartCyl); }
chs_t entry_end(byte_view e) { return entry_chs(e, kMbrEntOffEndHead, kMbrEntOffEndSector, kMbrEntOffEndCyl); }

// Entry i of an MBR or EBR; empty when the sector is too short to hold it.
byte_view mbr_entry(byte_view sector, size_t i) { return sector.sub(kMbrOffEntries + i * kMbrEntrySize, kMbrEntrySize); }

bool has_endmark(byte_view sector) { return sector.le16(kMbrOffSignature) == 0xAA55; }

// The disk's heads and sectors per track; a device without a geometry
// counts them as 1 so no division can be by zero.
uint64_t geo_heads(const disk_dev_t* disk) { return disk->geometry.heads != 0 ? disk->geometry.heads : 1; }
uint64_t geo_sectors(const disk_dev_t* disk) { return disk->geometry.sectors != 0 ? disk->geometry.sectors : 1; }

// Checks a stored CHS position against the byte offset it should give.
// Below cylinder 1024 the CHS must give the offset exactly; above, CHS
// cannot express it and tools store 1023 or the cylinder modulo 1024.
bool chs_matches(const disk_dev_t* disk, const chs_t& chs, uint64_t offset, uint64_t* chs_sector) {
  const uint64_t ss = disk->sector_size;
  const uint64_t heads = geo_heads(disk), sectors = geo_sectors(disk);
  const uint64_t lba = offset / ss;
  const uint64_t c = lba / sectors / heads;
  *chs_sector = (static_cast<uint64_t>(chs.cylinder) * heads + chs.head) * sectors + chs.sector - 1;
  if (c <= 1023) return chs.sector != 0 && *chs_sector == lba;
  return chs.cylinder == 1023 || chs.cylinder == c % 1024;
}

void log_i386_entry(byte_view entry) {
  part_rec_t tmp;
  memset(&tmp, 0, sizeof tmp);
  tmp.i386_type = entry.u8(kMbrEntOffType);
  const char* name = i386_type_name(&tmp);
  if (name != nullptr)
    log_write(ENGINE_LOG_INFO, " %-20s ", name);
  else
    log_write(ENGINE_LOG_INFO, " Sys=%02X               ", tmp.i386_type);
  const chs_t s = entry_start(entry), e = entry_end(entry);
  log_write(ENGINE_LOG_INFO, "%4u %3u %2u %4u %3u %2u %10lu %10lu\n", s.cylinder, s.head, s.sector, e.cylinder,
            e.head, e.sector, static_cast<unsigned long>(entry.le32(kMbrEntOffStartLba)),
            static_cast<unsigned long>(entry.le32(kMbrEntOffSectors)));
}

// True when part lies inside ext: starts after ext's start and ends no later.
// A partition of size 0 has no bytes and ends where it starts.
bool inside(const part_rec_t* part, const part_rec_t* ext) {
  if (part->part_offset <= ext->part_offset) return false;
  uint64_t last = 0, ext_last = 0;
  if (!part_last_byte(ext, &ext_last)) return false;
  if (!part_last_byte(part, &last)) last = part->part_offset;
  return last <= ext_last;
}

bool overlaps(const part_rec_t* a, const part_rec_t* b) {
  uint64_t a_last = 0, b_last = 0;
  if (!part_last_byte(a, &a_last) || !part_last_byte(b, &b_last)) return false;
  return a->part_offset <= b_last && b->part_offset <= a_last;
}

void test_MBR_data(part_node_t* list) {
  unsigned bootable = 0, extended = 0, fat_primary = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    const part_rec_t* p = n->part;
    switch (p->part_status) {
      case STATUS_PRIMARY_BOOT: bootable++; [[fallthrough]];
      case STATUS_PRIMARY:
        if (p->i386_type == 0x01 || p->i386_type == 0x04 || p->i386_type == 0x06) fat_primary++;
        break;
      case STATUS_EXT: extended++; break;
      default: log_write(ENGINE_LOG_CRITICAL, "test_MBR_data: severe error\n"); break;
    }
  }
  if (fat_primary > 1) text_buffer_add("Partition Table contains two or more Primary DOS FAT partitions\n");
  if (extended > 1) text_buffer_add("Partition Table may contain only one Extended partition\n");
  if (bootable == 0) text_buffer_add("No partition is bootable\n");
  if (bootable > 1) text_buffer_add("Only one partition must be bootable\n");
}

void test_space_conflicts(const disk_dev_t* disk, part_node_t* list) {
  for (part_node_t* n = list; n != nullptr && n->next != nullptr; n = n->next) {
    uint64_t last = 0;
    if (!part_last_byte(n->part, &last) || last < n->next->part->part_offset) continue;
    text_buffer_add("Space conflict between the following two partitions\n");
    text_buffer_add("%s\n", part_line_text(n->part, disk));
    text_buffer_add("%s\n", part_line_text(n->next->part, disk));
  }
}

void add_entry_texts(const disk_dev_t* disk, const part_rec_t* part) {
  text_buffer_add("%s\n", part_line_text(part, disk));
  if (part->entry_error != 0) text_buffer_add("%s\n", errmsg_i386_entry2partition(part->entry_error));
}

// Follows the chain of extended boot records inside the first extended
// partition and adds its logical partitions and links to the list.
part_node_t* test_logical(disk_dev_t* disk, part_node_t* list, int verbose, int save_header) {
  const part_rec_t* ext = nullptr;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (n->part->part_status == STATUS_EXT) {
      ext = n->part;
      break;
    }
  if (ext == nullptr) return list;

  uint64_t link_offset = ext->part_offset;
  uint32_t next_logical = 5;
  uint32_t added = 0;
  // EBRs already read: a chain that points back to one of them loops. The
  // record count below bounds the list; this bounds the reads.
  std::vector<uint64_t> visited;
  uint8_t ebr[kMbrBytes];
  while (added < kMaxLogicalRecords && link_offset != 0) {
    bool seen = false;
    for (uint64_t v : visited) seen = seen || v == link_offset;
    if (seen) {
      text_buffer_add("\ntest_logical: \nExtended partition chain loops back to an earlier record\n");
      break;
    }
    visited.push_back(link_offset);
    // A link past the disk's end names no record; reading there would only
    // fail, and a damaged chain must end rather than wander.
    if (!disk_range_inside(disk, link_offset, kMbrBytes)) {
      text_buffer_add("\ntest_logical: \nExtended partition chain points outside the disk\n");
      break;
    }
    if (disk_read(disk, ebr, sizeof ebr, link_offset) != DISK_READ_OK) break;
    const byte_view ebr_view(ebr, sizeof ebr);
    if (!has_endmark(ebr_view)) {
      text_buffer_add("\ntest_logical: \nPartition sector doesn't have the endmark 0xAA55\n");
      break;
    }
    unsigned bootable = 0, links = 0, multiboot = 0, hidden = 0, data = 0;
    for (size_t i = 0; i < kMbrEntryCount; i++) {
      const byte_view e = mbr_entry(ebr_view, i);
      const uint32_t type = e.u8(kMbrEntOffType);
      if (e.u8(kMbrEntOffBoot) == 0x80) bootable++;
      if (type == 0) continue;
      if (i386_type_is_extended(type))
        links++;
      else if (type == 0x0A)
        multiboot++;
      else if (type == 0x14 || type == 0x16 || type == 0x17)
        hidden++;
      else
        data++;
    }
    if (hidden > 0) text_buffer_add("Partition must not be hidden\n");
    if (multiboot > 0) text_buffer_add("Multiboot must be a primary partition, not a logical\n");
    if (links > 1) text_buffer_add("A logical partition must not have more than one link to another logical partition\n");
    if (data > 1) text_buffer_add("A logical partition must contain only one partition\n");
    if (bootable > 0) text_buffer_add("Logical partition must not be bootable\n");

    const uint64_t current = link_offset;
    link_offset = 0;
    for (size_t i = 0; i < kMbrEntryCount; i++) {
      const byte_view e = mbr_entry(ebr_view, i);
      const uint32_t type = e.u8(kMbrEntOffType);
      if (type == 0) continue;
      part_rec_t* part = part_new(&partition_i386);
      const bool is_link = i386_type_is_extended(type);
      if (is_link) {
        // Links count from the extended partition's start.
        i386_entry_to_part(e, disk, part, ext->part_offset, STATUS_EXT_LINK, next_logical, verbose, save_header);
        add_entry_texts(disk, part);
        if (!inside(part, ext)) {
          text_buffer_add("Must be in extended partition\n");
          text_buffer_add("%s\n", part_line_text(ext, disk));
          text_buffer_add("%s\n", part_line_text(part, disk));
        } else {
          for (part_node_t* n = list; n != nullptr; n = n->next) {
            if (n->part->part_status != STATUS_EXT_LINK || !overlaps(n->part, part)) continue;
            text_buffer_add("Logical partition must be in its own extended partition\n");
            text_buffer_add("%s\n", part_line_text(n->part, disk));
            text_buffer_add("%s\n", part_line_text(part, disk));
          }
        }
      } else {
        // Data entries count from their own EBR.
        i386_entry_to_part(e, disk, part, current, STATUS_LOGICAL, next_logical, verbose, save_header);
        next_logical++;
        add_entry_texts(disk, part);
        if (!inside(part, ext)) {
          text_buffer_add("Space conflict between the following two partitions\n");
          text_buffer_add("%s\n", part_line_text(ext, disk));
          text_buffer_add("%s\n", part_line_text(part, disk));
        }
      }
      int dup = 0;
      list = part_list_insert(list, part, 0, &dup);
      if (dup) {
        free(part);
        continue;
      }
      added++;
      if (is_link) link_offset = part->part_offset;
    }
  }
  return list;
}

// Counts, for a head count, the partitions that start on sector 1 of head 0
// or 1 and those that end on the last head of a cylinder.
unsigned count_aligned(const disk_dev_t* disk, part_node_t* list, uint64_t heads) {
  const uint64_t ss = disk->sector_size, sectors = geo_sectors(disk);
  unsigned count = 0;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    const uint64_t first = n->part->part_offset / ss;
    if (first % sectors == 0 && (first / sectors % heads) <= 1) count++;
    uint64_t last_byte = 0;
    if (!part_last_byte(n->part, &last_byte)) continue;
    const uint64_t last = last_byte / ss;
    if (last / sectors % heads == heads - 1) count++;
  }
  return count;
}

// Estimates the head count that the partitions were aligned for. The
// estimate is only logged: nothing uses it.
void guess_heads_from_parts(const disk_dev_t* disk, part_node_t* list) {
  static const uint64_t kHeads[] = {8, 16, 32, 64, 128, 240, 255};
  uint64_t best_heads = geo_heads(disk);
  unsigned best = count_aligned(disk, list, best_heads);
  if (best != 0)
    log_write(ENGINE_LOG_INFO, "get_geometry_from_list_part_aux head=%u nbr=%u\n", static_cast<unsigned>(best_heads), best);
  for (uint64_t heads : kHeads) {
    const unsigned n = count_aligned(disk, list, heads);
    if (n != 0) log_write(ENGINE_LOG_INFO, "get_geometry_from_list_part_aux head=%u nbr=%u\n", static_cast<unsigned>(heads), n);
    if (n >= best) {
      best = n;
      best_heads = heads;
    }
  }
}

// A card formatted without a partition table starts with a FAT boot
// sector, which also ends in 55 AA and whose boot code can look like
// entries: ask the FAT recogniser before reading any entry.
bool sector0_is_fat_boot_sector(disk_dev_t* disk, const uint8_t* sector, size_t len) {
  part_rec_t whole;
  memset(&whole, 0, sizeof whole);
  part_reset(&whole, &partition_none);
  whole.part_size = disk->usable_size;
  ScopedLogMute mute;
  const bool fat = test_FAT(sector, len, disk, &whole) == 0;
  text_buffer_clear();
  return fat;
}

}  // namespace

int get_geometry_from_i386mbr(byte_view sector, int verbose, disk_geometry_t* out) {
  if (verbose > 1) log_write(ENGINE_LOG_TRACE, "get_geometry_from_i386mbr\n");
  memset(out, 0, sizeof *out);
  if (!has_endmark(sector)) return 1;
  for (size_t i = 0; i < kMbrEntryCount; i++) {
    const byte_view e = mbr_entry(sector, i);
    if (e.u8(kMbrEntOffType) == 0) continue;
    const chs_t end = entry_end(e);
    if (end.cylinder + 1 > out->cylinders) out->cylinders = end.cylinder + 1;
    if (end.head + 1 > out->heads) out->heads = end.head + 1;
    if (end.sector > out->sectors) out->sectors = end.sector;
  }
  if (out->sectors == 0) return 0;
  const uint32_t h = out->heads;
  const bool usual = out->sectors == 32 ||
                     (out->sectors == 63 && (h == 16 || h == 32 || h == 64 || h == 128 || h == 240 || h == 255));
  if (usual) {
    log_write(ENGINE_LOG_INFO, "Geometry from i386 MBR: head=%u sector=%u\n", out->heads, out->sectors);
  } else {
    log_write(ENGINE_LOG_WARNING, "Geometry from i386 MBR: head=%u sector=%u\n", out->heads, out->sectors);
    memset(out, 0, sizeof *out);
  }
  return 0;
}

int i386_entry_to_part(byte_view entry, disk_dev_t* disk, part_rec_t* part, uint64_t base,
                       part_status_t asked_status, uint32_t order, int verbose, int save_header) {
  const uint64_t ss = disk->sector_size;
  part_reset(part, &partition_i386);
  part->i386_type = entry.u8(kMbrEntOffType);
  // 32-bit fields times a sector size of at most 2^24 and a base below
  // 2^57 stay well inside 64 bits.
  part->part_offset = base + static_cast<uint64_t>(entry.le32(kMbrEntOffStartLba)) * ss;
  part->part_size = static_cast<uint64_t>(entry.le32(kMbrEntOffSectors)) * ss;
  part->part_order = order;
  part->part_status = asked_status;
  if (asked_status == STATUS_PRIMARY && entry.u8(kMbrEntOffBoot) != 0) part->part_status = STATUS_PRIMARY_BOOT;

  const chs_t start = entry_start(entry), end = entry_end(entry);
  const uint64_t heads = geo_heads(disk), sectors = geo_sectors(disk);
  const uint32_t cylinders = disk->geometry.cylinders;
  auto set_error = [part](uint32_t e) {
    if (part->entry_error == 0) part->entry_error = e;
  };
  if (start.sector == 0 || start.sector > sectors) set_error(1);
  if (end.sector == 0 || end.sector > sectors) set_error(2);
  if (start.head >= heads) set_error(3);
  if (start.cylinder >= cylinders) set_error(7);
  if (end.head >= heads) set_error(4);
  if (end.cylinder >= cylinders) set_error(8);

  uint64_t chs_sector = 0;
  if (!chs_matches(disk, start, part->part_offset, &chs_sector)) {
    log_write(ENGINE_LOG_ERROR, "BAD_RS LBA=%lu %lu\n", static_cast<unsigned long>(part->part_offset / ss),
              static_cast<unsigned long>(chs_sector));
    set_error(6);
  }
  // A partition of size 0 has no last sector to compare with.
  if (part->part_size >= ss && !chs_matches(disk, end, part->part_offset + part->part_size - ss, &chs_sector))
    set_error(9);

  if (part->arch->recognise_part != nullptr) part->arch->recognise_part(disk, verbose, part, save_header);
  return 0;
}

namespace {

// What the diagnostics say when the probes a type is routed to all fail;
// null for the types that add no line of their own.
const char* i386_failed_text(uint32_t type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E:
    case 0x11: case 0x14: case 0x16: case 0x1B: case 0x1C: case 0x1E:
      return "Invalid FAT boot sector\n";
    case 0x07: case 0x17: return "Invalid NTFS or exFAT boot\n";
    case 0x83: return "No ext2, JFS, Reiser, cramfs or XFS marker\n";
    case 0x8E: return "No LVM or LVM2 structure\n";
    case 0xA5: return "Invalid BSD disklabel\n";
    case 0xAF: return "No HFS or HFS+ structure\n";
    case 0xFD: return "Invalid RAID superblock\n";
    default: return nullptr;
  }
}

// Types that are not tested and say so in no log line: the extended
// partitions, which hold no file system, and NetWare's 0x65.
bool i386_type_is_quiet(uint32_t type) { return type == 0x05 || type == 0x0F || type == 0x65 || type == 0x85; }

// The probers' routes say which probes a type byte calls for.
const type_check_t kI386Check = {ROUTE_I386, "check_part_i386", ENGINE_LOG_WARNING, i386_type_is_quiet, i386_failed_text};

}  // namespace

probe_result_t check_part_i386(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  return check_part_by_type(disk, verbose, part, part->i386_type, kI386Check);
}

part_node_t* read_part_i386(disk_dev_t* disk, int verbose, int save_header) {
  text_buffer_clear();
  const uint32_t ss = disk->sector_size;
  // A sector size below an MBR's 512 bytes would leave the entries unread.
  const uint32_t count = ss < kMbrBytes ? static_cast<uint32_t>(kMbrBytes) : ss;
  std::vector<uint8_t> sector(count);
  if (disk_read(disk, sector.data(), count, 0) != DISK_READ_OK) {
    text_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  const byte_view mbr(sector.data(), sector.size());
  disk_geometry_t geometry;
  if (get_geometry_from_i386mbr(mbr, verbose, &geometry) == 1) {
    text_buffer_add("\nPartition sector doesn't have the endmark 0xAA55\n");
    return nullptr;
  }
  if (sector0_is_fat_boot_sector(disk, sector.data(), sector.size())) {
    text_buffer_add("\nPartition sector is a FAT boot sector, not a partition table\n");
    return nullptr;
  }
  part_node_t* list = nullptr;
  for (size_t i = 0; i < kMbrEntryCount; i++) {
    const byte_view e = mbr_entry(mbr, i);
    const uint32_t type = e.u8(kMbrEntOffType);
    if (type == 0) continue;
    part_rec_t* part = part_new(&partition_i386);
    const part_status_t asked = i386_type_is_extended(type) ? STATUS_EXT : STATUS_PRIMARY;
    i386_entry_to_part(e, disk, part, 0, asked, static_cast<uint32_t>(i + 1), verbose, save_header);
    if (verbose > 1) log_i386_entry(e);
    add_entry_texts(disk, part);
    list = part_list_insert_or_free(list, part);
  }
  if (list == nullptr) return nullptr;
  test_MBR_data(list);
  test_space_conflicts(disk, list);
  list = test_logical(disk, list, verbose, save_header);
  guess_heads_from_parts(disk, list);
  return list;
}

int i386_boot_record_to_part(part_rec_t* part, const uint8_t* sector, size_t len, disk_dev_t* disk) {
  const byte_view boot(sector, len);
  if (part->arch != &partition_i386 || len < kMbrBytes) return 1;
  byte_view e = mbr_entry(boot, 0);
  if (i386_type_is_extended(e.u8(kMbrEntOffType))) e = mbr_entry(boot, 1);
  switch (e.u8(kMbrEntOffType)) {
    case 0x01: case 0x04: case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0E: break;
    default: return 1;
  }
  if (part->part_offset == 0) return 1;
  i386_entry_to_part(e, disk, part, part->part_offset, STATUS_DEL, 0, 0, 0);
  part->part_order = PART_ORDER_NONE;
  return 0;
}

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

// Two bootable partitions, an extended entry among logical ones, logical
// partitions in more than one run, or more than four primary slots make an
// MBR layout that cannot be written back.
int test_structure_i386(part_node_t* list) {
  if (verify_layout_generic(list)) return 1;
  unsigned bootable = 0, primary = 0, logical_runs = 0;
  bool in_logical = false;
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    const part_status_t s = n->part->part_status;
    switch (s) {
      case STATUS_DEL: break;
      case STATUS_PRIMARY_BOOT: bootable++; [[fallthrough]];
      case STATUS_PRIMARY: primary++; break;
      case STATUS_LOGICAL:
        if (i386_type_is_extended(n->part->i386_type)) return 1;
        if (!in_logical) logical_runs++;
        break;
      case STATUS_EXT: case STATUS_EXT_LINK: break;
      default: log_write(ENGINE_LOG_CRITICAL, "test_structure_i386: severe error\n"); break;
    }
    if (s != STATUS_DEL) in_logical = s == STATUS_LOGICAL;
  }
  if (bootable > 1 || logical_runs > 1) return 1;
  return primary + (logical_runs > 0 ? 1 : 0) > 4 ? 1 : 0;
}

}  // namespace

const arch_kind_t partition_i386 = {
    "Intel",
    "partition_i386",
    kLegendLong,
    read_part_i386,            // read_table
    nullptr,                   // write_table: the system never writes a table
    init_part_order_i386,      // number_parts
    get_geometry_from_i386mbr, // geometry_from_table
    check_part_i386,           // recognise_part
    nullptr,                   // write_boot_code
    i386_status_back,          // status_back
    i386_status_forward,       // status_forward
    test_structure_i386,       // verify_layout
    i386_type,                 // type_code_of
    i386_set_type,             // set_type_code
    init_statuses_generic,     // init_statuses
    nullptr,                   // erase_table
    i386_type_name,            // type_name_of
    i386_type_known,           // type_code_known
};
