// The EFI GPT kind: reads the primary GUID partition table at LBA 1, or the
// backup at the last LBA when the primary fails a check, lists every used
// entry with its GUIDs and name, and chooses the file-system probes by the
// partition-type GUID.
#include "engine/partition/gpt.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_probe.h"

namespace {

// A GUID from its text groups: the first three little-endian on disk, the
// last two (given here as one 64-bit number) in byte order.
constexpr efi_guid_t make_guid(uint32_t a, uint16_t b, uint16_t c, uint64_t d) {
  efi_guid_t g{};
  for (int i = 0; i < 4; i++) g.bytes[i] = static_cast<uint8_t>(a >> (8 * i));
  for (int i = 0; i < 2; i++) g.bytes[4 + i] = static_cast<uint8_t>(b >> (8 * i));
  for (int i = 0; i < 2; i++) g.bytes[6 + i] = static_cast<uint8_t>(c >> (8 * i));
  for (int i = 0; i < 8; i++) g.bytes[8 + i] = static_cast<uint8_t>(d >> (8 * (7 - i)));
  return g;
}

// a * b into *out; false when the product does not fit in 64 bits.
bool mul_u64(uint64_t a, uint64_t b, uint64_t* out) {
  if (a != 0 && b > UINT64_MAX / a) return false;
  *out = a * b;
  return true;
}

uint32_t gpt_crc32(const uint8_t* data, size_t len) { return crc32_update(0xFFFFFFFFu, data, len) ^ 0xFFFFFFFFu; }

}  // namespace

const efi_guid_t kGptTypeMsData = make_guid(0xEBD0A0A2, 0xB9E5, 0x4433, 0x87C068B6B72699C7ull);
const efi_guid_t kGptTypeMsReserved = make_guid(0xE3C9E316, 0x0B5C, 0x4DB8, 0x817DF92DF00215AEull);
const efi_guid_t kGptTypeLinuxData = make_guid(0x0FC63DAF, 0x8483, 0x4772, 0x8E793D69D8477DE4ull);

// The names are the ones the program shows. The GUIDs are the published
// values: the FreeBSD ZFS type is 516E7CBA-..., and every Solaris type
// carries 99A6 in its fourth group.
const gpt_type_name_t gpt_type_names[] = {
    {make_guid(0xC12A7328, 0xF81F, 0x11D2, 0xBA4B00A0C93EC93Bull), "EFI System"},
    {make_guid(0x024DEE41, 0x33E7, 0x11D3, 0x9D690008C781F39Full), "MBR"},
    {make_guid(0x516E7CB4, 0x6ECF, 0x11D6, 0x8FF800022D09712Bull), "FreeBSD"},
    {make_guid(0x516E7CB5, 0x6ECF, 0x11D6, 0x8FF800022D09712Bull), "FreeBSD Swap"},
    {make_guid(0x516E7CB6, 0x6ECF, 0x11D6, 0x8FF800022D09712Bull), "FreeBSD UFS"},
    {make_guid(0x516E7CB8, 0x6ECF, 0x11D6, 0x8FF800022D09712Bull), "FreeBSD Vinum"},
    {make_guid(0x516E7CBA, 0x6ECF, 0x11D6, 0x8FF800022D09712Bull), "FreeBSD ZFS"},
    {make_guid(0xE3C9E316, 0x0B5C, 0x4DB8, 0x817DF92DF00215AEull), "MS Reserved"},
    {make_guid(0xEBD0A0A2, 0xB9E5, 0x4433, 0x87C068B6B72699C7ull), "MS Data"},
    {make_guid(0x5808C8AA, 0x7E8F, 0x42E0, 0x85D2E1E90434CFB3ull), "MS LDM MetaData"},
    {make_guid(0xAF9B60A0, 0x1431, 0x4F62, 0xBC683311714A69ADull), "MS LDM Data"},
    {make_guid(0xDE94BBA4, 0x06D1, 0x4D40, 0xA16ABFD50179D6ACull), "Windows Recovery Env"},
    {make_guid(0xA19D880F, 0x05FC, 0x4D3B, 0xA006743F0F84911Eull), "Linux Raid"},
    {make_guid(0x0657FD6D, 0xA4AB, 0x43C4, 0x84E50933C84B4F4Full), "Linux Swap"},
    {make_guid(0xE6D6D379, 0xF507, 0x44C2, 0xA23C238F2A3DF928ull), "Linux LVM"},
    {make_guid(0x8DA63339, 0x0007, 0x60C0, 0xC436083AC8230908ull), "Linux Reserved"},
    {make_guid(0x933AC7E1, 0x2EB4, 0x4F13, 0xB8440E14E2AEF915ull), "Linux /home"},
    {make_guid(0x3B8F8425, 0x20E0, 0x4F3B, 0x907F1A25A76F98E8ull), "Linux /src"},
    {make_guid(0x0FC63DAF, 0x8483, 0x4772, 0x8E793D69D8477DE4ull), "Linux filesys. data"},
    {make_guid(0x75894C1E, 0x3AEB, 0x11D3, 0xB7C17B03A0000000ull), "HPUX Data"},
    {make_guid(0xE2A1E728, 0x32E3, 0x11D6, 0xA6827B03A0000000ull), "HPUX Service"},
    {make_guid(0x48465300, 0x0000, 0x11AA, 0xAA1100306543ECACull), "Mac HFS"},
    {make_guid(0x55465300, 0x0000, 0x11AA, 0xAA1100306543ECACull), "Mac UFS"},
    {make_guid(0x52414944, 0x0000, 0x11AA, 0xAA1100306543ECACull), "Mac Raid"},
    {make_guid(0x52414944, 0x5F4F, 0x11AA, 0xAA1100306543ECACull), "Mac Raid (Offline)"},
    {make_guid(0x426F6F74, 0x0000, 0x11AA, 0xAA1100306543ECACull), "Mac Boot"},
    {make_guid(0x4C616265, 0x6C00, 0x11AA, 0xAA1100306543ECACull), "Mac Label"},
    {make_guid(0x5265636F, 0x7665, 0x11AA, 0xAA1100306543ECACull), "Mac TV Recovery"},
    {make_guid(0x6A82CB45, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris /boot"},
    {make_guid(0x6A85CF4D, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris /"},
    {make_guid(0x6A87C46F, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Swap"},
    {make_guid(0x6A8B642B, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Backup"},
    {make_guid(0x6A898CC3, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris /usr"},
    {make_guid(0x6A8EF2E9, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris /var"},
    {make_guid(0x6A90BA39, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris /home"},
    {make_guid(0x6A9283A5, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris EFI Alt."},
    {make_guid(0x6A945A3B, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Reserved1"},
    {make_guid(0x6A9630D1, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Reserved2"},
    {make_guid(0x6A980767, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Reserved3"},
    {make_guid(0x6A96237F, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Reserved4"},
    {make_guid(0x6A8D2AC7, 0x1DD2, 0x11B2, 0x99A6080020736631ull), "Solaris Reserved5"},
};
const size_t gpt_type_names_count = sizeof gpt_type_names / sizeof gpt_type_names[0];

namespace {

const efi_guid_t kGptTypeEfiSystem = gpt_type_names[0].guid;
const efi_guid_t kGptTypeLinuxRaid = make_guid(0xA19D880F, 0x05FC, 0x4D3B, 0xA006743F0F84911Eull);
const efi_guid_t kGptTypeLinuxLvm = make_guid(0xE6D6D379, 0xF507, 0x44C2, 0xA23C238F2A3DF928ull);
const efi_guid_t kGptTypeMacHfs = make_guid(0x48465300, 0x0000, 0x11AA, 0xAA1100306543ECACull);
const efi_guid_t kGptTypeLinuxSwap = make_guid(0x0657FD6D, 0xA4AB, 0x43C4, 0x84E50933C84B4F4Full);
const efi_guid_t kGptTypeLinuxLuks = make_guid(0xCA7D7CCB, 0x63ED, 0x4C53, 0x861C1742536059CCull);

// The types Linux gives its file systems: the generic data type that
// sgdisk, sfdisk, parted and the installers give a new Linux partition, and
// the mount-point types of the Discoverable Partitions Specification (roots
// and /usr by architecture, /home, /srv, /var, /var/tmp).
const efi_guid_t kGptLinuxFsTypes[] = {
    kGptTypeLinuxData,
    make_guid(0x933AC7E1, 0x2EB4, 0x4F13, 0xB8440E14E2AEF915ull),  // /home
    make_guid(0x3B8F8425, 0x20E0, 0x4F3B, 0x907F1A25A76F98E8ull),  // /srv
    make_guid(0x4D21B016, 0xB534, 0x45C2, 0xA9FB5C16E091FD2Dull),  // /var
    make_guid(0x7EC6F557, 0x3BC5, 0x4ACA, 0xB29316EF5DF639D1ull),  // /var/tmp
    make_guid(0x773F91EF, 0x66D4, 0x49B5, 0xBD83D683BF40AD16ull),  // user's home
    make_guid(0x44479540, 0xF297, 0x41B2, 0x9AF7D131D5F0458Aull),  // x86 root
    make_guid(0x4F68BCE3, 0xE8CD, 0x4DB1, 0x96E7FBCAF984B709ull),  // x86-64 root
    make_guid(0x69DAD710, 0x2CE4, 0x4E3C, 0xB16C21A1D49ABED3ull),  // ARM32 root
    make_guid(0xB921B045, 0x1DF0, 0x41C3, 0xAF444C6F280D3FAEull),  // ARM64 root
    make_guid(0x993D8D3D, 0xF80E, 0x4225, 0x855A9DAF8ED7EA97ull),  // IA-64 root
    make_guid(0x75250D76, 0x8CC6, 0x458E, 0xBD66BD47CC81A812ull),  // x86 /usr
    make_guid(0x8484680C, 0x9521, 0x48C6, 0x9C11B0720656F69Eull),  // x86-64 /usr
    make_guid(0x7D0359A3, 0x02B3, 0x4F0A, 0x865C654403E70625ull),  // ARM32 /usr
    make_guid(0xB0E01050, 0xEE5F, 0x4390, 0x949A9101B17104E9ull),  // ARM64 /usr
    make_guid(0x4301D2A6, 0x4E3B, 0x4B2A, 0xBB949E0B2C4225EAull),  // IA-64 /usr
};

bool is_linux_fs_type(const efi_guid_t& type) {
  for (const efi_guid_t& g : kGptLinuxFsTypes)
    if (guid_equal(g, type)) return true;
  return false;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool guid_from_text(const char* text, efi_guid_t* out) {
  if (text == nullptr || strlen(text) != 36) return false;
  uint8_t raw[16];
  size_t n = 0;
  for (size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return false;
      i++;
      continue;
    }
    const int hi = hex_value(text[i]), lo = hex_value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    raw[n++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  // The text lists every group most significant byte first; on disk the
  // first three groups are little-endian.
  static const int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; i++) out->bytes[i] = raw[kOrder[i]];
  return true;
}

void guid_to_text(const efi_guid_t& g, char* out) {
  const uint8_t* b = g.bytes;
  engine_snprintf(out, 37, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[3], b[2], b[1],
                  b[0], b[5], b[4], b[7], b[6], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

const char* gpt_type_name(const part_rec_t* part) {
  for (const gpt_type_name_t& row : gpt_type_names)
    if (guid_equal(row.guid, part->gpt_type_guid)) return row.name;
  const byte_view g(part->gpt_type_guid.bytes, sizeof part->gpt_type_guid.bytes);
  log_write(ENGINE_LOG_INFO, "%8x %04x %04x %02x %02x %02x %02x %02x %02x %02x %02x\n", g.le32(0), g.le16(4),
            g.le16(6), g.u8(8), g.u8(9), g.u8(10), g.u8(11), g.u8(12), g.u8(13), g.u8(14), g.u8(15));
  return nullptr;
}

void utf16le_to_text(const uint8_t* name, size_t len, char* text) {
  const byte_view units(name, len);
  size_t i = 0;
  for (; i < kGptNameUnits && units.has(2 * i, 2); i++) {
    const uint16_t unit = units.le16(2 * i);
    if (unit == 0) break;
    text[i] = unit >= 256 ? '?' : static_cast<char>(unit);
  }
  text[i] = 0;
}

namespace {

gpt_type_class_t gpt_type_class(const efi_guid_t& type) {
  if (guid_equal(type, kGptTypeMsData) || guid_equal(type, kGptTypeMsReserved)) return GPT_CLASS_MS_DATA;
  if (guid_equal(type, kGptTypeEfiSystem)) return GPT_CLASS_EFI_SYSTEM;
  if (is_linux_fs_type(type)) return GPT_CLASS_LINUX_FS;
  if (guid_equal(type, kGptTypeLinuxSwap)) return GPT_CLASS_LINUX_SWAP;
  if (guid_equal(type, kGptTypeLinuxLuks)) return GPT_CLASS_LINUX_LUKS;
  if (guid_equal(type, kGptTypeLinuxRaid)) return GPT_CLASS_LINUX_RAID;
  if (guid_equal(type, kGptTypeLinuxLvm)) return GPT_CLASS_LINUX_LVM;
  if (guid_equal(type, kGptTypeMacHfs)) return GPT_CLASS_MAC_HFS;
  return GPT_CLASS_OTHER;
}

}  // namespace

probe_result_t check_part_gpt(disk_dev_t* disk, int verbose, part_rec_t* part, int) {
  // Older Linux partitioners gave Linux volumes the Windows data type, and
  // the partitioning tools give every new partition the Linux data type,
  // which mkswap does not change: the routes of those classes go on to the
  // Linux file systems and to swap.
  const gpt_type_class_t type_class = gpt_type_class(part->gpt_type_guid);
  probe_result_t ret = PROBE_FOUND;
  const char* failed_text = nullptr;
  {
    ScopedLogMute mute;
    bool routed = false;
    const probe_result_t r = run_routed_probes(disk, part, verbose, ROUTE_GPT, type_class, &routed);
    // The UEFI specification makes the EFI system partition a FAT volume;
    // naming its FAT keeps it among the FAT partitions of the carving
    // engine. An ESP without one stays listed, unknown, as before. A type
    // no prober is routed for is not tested.
    if (routed && type_class != GPT_CLASS_EFI_SYSTEM) ret = r;
    switch (type_class) {
      case GPT_CLASS_MS_DATA: failed_text = "No FAT, NTFS, ext2, JFS, Reiser, cramfs or XFS marker\n"; break;
      case GPT_CLASS_LINUX_FS: failed_text = "No ext2, JFS, Reiser, cramfs, XFS or swap marker\n"; break;
      case GPT_CLASS_LINUX_RAID: failed_text = "Invalid RAID superblock\n"; break;
      case GPT_CLASS_LINUX_LVM: failed_text = "No LVM or LVM2 structure\n"; break;
      case GPT_CLASS_MAC_HFS: failed_text = "No HFS or HFS+ structure\n"; break;
      default: break;
    }
  }
  if (ret != PROBE_FOUND) {
    if (failed_text != nullptr) text_buffer_add("%s", failed_text);
    log_write(ENGINE_LOG_ERROR, "check_part_gpt failed for partition\n");
    log_part_line(disk, part);
    text_buffer_add("%s\n", part_line_text(part, disk));
  }
  return ret;
}

part_node_t* read_part_gpt_at(disk_dev_t* disk, int verbose, int save_header, uint64_t lba) {
  const uint64_t ss = disk->sector_size;
  if (ss < kGptMinHeaderSize || ss > (1u << 24)) return nullptr;
  uint64_t header_pos = 0;
  if (!mul_u64(lba, ss, &header_pos)) return nullptr;
  std::vector<uint8_t> header(ss);
  if (disk_read(disk, header.data(), static_cast<uint32_t>(ss), header_pos) != DISK_READ_OK) return nullptr;
  const byte_view h(header.data(), header.size());
  if (!h.equals_text(kGptOffSignature, "EFI PART")) {
    text_buffer_add("Bad GPT partition, invalid signature.\n");
    return nullptr;
  }
  const uint32_t hdr_size = h.le32(kGptOffHeaderSize);
  const uint64_t my_lba = h.le64(kGptOffMyLba);
  const uint64_t alt_lba = h.le64(kGptOffAlternateLba);
  const uint64_t first_usable = h.le64(kGptOffFirstUsable);
  const uint64_t last_usable = h.le64(kGptOffLastUsable);
  const uint64_t entry_lba = h.le64(kGptOffEntryLba);
  const uint32_t entry_count = h.le32(kGptOffEntryCount);
  const uint32_t entry_size = h.le32(kGptOffEntrySize);
  const uint64_t disk_last_lba = disk->usable_size > 0 ? (disk->usable_size - 1) / ss : 0;
  if (verbose > 0) {
    auto ull = [](uint64_t v) { return static_cast<unsigned long long>(v); };
    log_write(ENGINE_LOG_INFO, "hdr_size=%llu\n", ull(hdr_size));
    log_write(ENGINE_LOG_INFO, "hdr_lba_self=%llu\n", ull(my_lba));
    log_write(ENGINE_LOG_INFO, "hdr_lba_alt=%llu (expected %llu)\n", ull(alt_lba), ull(lba == 1 ? disk_last_lba : 1));
    log_write(ENGINE_LOG_INFO, "hdr_lba_start=%llu\n", ull(first_usable));
    log_write(ENGINE_LOG_INFO, "hdr_lba_end=%llu\n", ull(last_usable));
    log_write(ENGINE_LOG_INFO, "hdr_lba_table=%llu\n", ull(entry_lba));
    log_write(ENGINE_LOG_INFO, "hdr_entries=%llu\n", ull(entry_count));
    log_write(ENGINE_LOG_INFO, "hdr_entsz=%llu\n", ull(entry_size));
  }
  if (hdr_size < kGptMinHeaderSize || hdr_size > ss) {
    text_buffer_add("GPT: invalid header size.\n");
    return nullptr;
  }
  // The CRC covers the header with its own field taken as 0.
  const uint32_t stored_crc = h.le32(kGptOffHeaderCrc);
  memset(header.data() + kGptOffHeaderCrc, 0, 4);
  const uint32_t crc = gpt_crc32(header.data(), hdr_size);
  for (size_t i = 0; i < 4; i++) header[kGptOffHeaderCrc + i] = static_cast<uint8_t>(stored_crc >> (8 * i));
  if (crc != stored_crc) {
    text_buffer_add("Bad GPT partition, invalid header checksum.\n");
    return nullptr;
  }
  if (my_lba != lba) {
    text_buffer_add("Bad GPT partition, invalid LBA self location.\n");
    return nullptr;
  }
  if (first_usable >= last_usable) {
    text_buffer_add("Bad GPT partition, invalid LBA start/end location.\n");
    return nullptr;
  }
  if (h.le32(kGptOffRevision) != kGptRevision1) text_buffer_add("GPT: Warning - not revision 1.0\n");
  if (h.le32(kGptOffReserved) != 0) text_buffer_add("GPT: Warning - __reserved!=0\n");
  if (entry_count == 0 || entry_count > kMaxGptEntries) {
    text_buffer_add("GPT: invalid number (%u) of partition entries.\n", entry_count);
    return nullptr;
  }
  if (entry_size % 8 != 0 || entry_size < kMinGptEntrySize || entry_size > kMaxGptEntrySize) {
    text_buffer_add("GPT: invalid partition entry size.\n");
    return nullptr;
  }
  // Both factors are capped above: at most 16 MiB.
  const uint64_t array_size = static_cast<uint64_t>(entry_count) * entry_size;
  if (array_size < kMinGptArrayBytes) {
    text_buffer_add("GPT: A minimum of 16,384 bytes of space must be reserved for the GUID Partition Entry array.\n");
    return nullptr;
  }
  // An array whose place cannot be expressed in bytes lies on no disk.
  uint64_t array_pos = 0;
  if (!mul_u64(entry_lba, ss, &array_pos) || array_pos > UINT64_MAX - array_size) {
    text_buffer_add("GPT: invalid partition entry array location.\n");
    return nullptr;
  }
  if (lba == 1) {
    const uint64_t header_last = header_pos + hdr_size - 1;
    const uint64_t array_last = array_pos + array_size - 1;
    uint64_t first_usable_pos = 0;
    // A first usable LBA past 2^64 bytes lies after any array.
    if (!mul_u64(first_usable, ss, &first_usable_pos)) first_usable_pos = UINT64_MAX;
    if (array_pos <= header_last || array_last >= first_usable_pos) {
      text_buffer_add(
          "GPT: The primary GUID Partition Entry array must be located after the primary GUID Partition Table Header "
          "and end before the FirstUsableLBA.\n");
      return nullptr;
    }
  }
  std::vector<uint8_t> array(static_cast<size_t>(array_size));
  if (disk_read(disk, array.data(), static_cast<uint32_t>(array_size), array_pos) != DISK_READ_OK) return nullptr;
  if (gpt_crc32(array.data(), array.size()) != h.le32(kGptOffEntryArrayCrc)) {
    text_buffer_add("Bad GPT partition entries, invalid checksum.\n");
    return nullptr;
  }

  part_node_t* list = nullptr;
  for (uint32_t i = 0; i < entry_count; i++) {
    const byte_view e = byte_view(array.data(), array.size()).sub(static_cast<uint64_t>(i) * entry_size, entry_size);
    efi_guid_t type;
    memcpy(type.bytes, e.ptr(kGptEntOffType, sizeof type.bytes), sizeof type.bytes);
    const uint64_t first = e.le64(kGptEntOffFirst);
    const uint64_t last = e.le64(kGptEntOffLast);
    if (guid_is_null(type) || first >= last) continue;
    uint64_t offset = 0, size = 0;
    // On a damaged or hostile entry the sector count (0 .. 2^64-1 spans
    // 2^64 sectors), the byte products and their sum can all pass 2^64.
    const uint64_t span = last - first;
    if (span == UINT64_MAX || !mul_u64(first, ss, &offset) || !mul_u64(span + 1, ss, &size) ||
        offset > UINT64_MAX - size) {
      text_buffer_add("GPT: partition entry %u lies beyond any disk, skipped.\n", i + 1);
      continue;
    }
    part_rec_t* part = part_new(&partition_gpt);
    part->part_order = i + 1;
    memcpy(part->part_guid.bytes, e.ptr(kGptEntOffUnique, sizeof part->part_guid.bytes), sizeof part->part_guid.bytes);
    part->gpt_type_guid = type;
    part->part_offset = offset;
    part->part_size = size;
    part->part_status = STATUS_PRIMARY;
    const byte_view name = e.from(kGptEntOffName);
    utf16le_to_text(name.data, static_cast<size_t>(name.size), part->table_name);
    if (part->arch->recognise_part != nullptr) part->arch->recognise_part(disk, verbose, part, save_header);
    text_buffer_add_part(disk, part);
    list = part_list_insert_or_free(list, part);
  }
  return list;
}

part_node_t* read_part_gpt(disk_dev_t* disk, int verbose, int save_header) {
  text_buffer_clear();
  part_node_t* list = read_part_gpt_at(disk, verbose, save_header, 1);
  if (list != nullptr) return list;
  text_buffer_add("Trying alternate GPT\n");
  const uint64_t ss = disk->sector_size;
  // A disk of fewer than two sectors holds no backup header apart from the
  // primary one.
  if (ss == 0 || disk->usable_size / ss < 2) {
    text_buffer_to_log();
    return nullptr;
  }
  list = read_part_gpt_at(disk, verbose, save_header, (disk->usable_size - 1) / ss);
  text_buffer_to_log();
  return list;
}

namespace {

// Numbers 1, 2, 3 ... in list order every partition with a size and a type.
part_node_t* gpt_renumber(disk_dev_t*, part_node_t* list) {
  uint32_t order = 1;
  for (part_node_t* n = list; n != nullptr; n = n->next)
    if (n->part->part_size != 0 && !guid_is_null(n->part->gpt_type_guid)) n->part->part_order = order++;
  return list;
}

int gpt_type_code_known(const part_rec_t* part) { return guid_is_null(part->gpt_type_guid) ? 0 : 1; }

}  // namespace

const arch_kind_t partition_gpt = {
    "EFI GPT",
    "partition_gpt",
    kLegendShort,
    read_part_gpt,            // read_table
    write_table_refused,      // write_table
    gpt_renumber,             // number_parts
    nullptr,                  // geometry_from_table
    check_part_gpt,           // recognise_part
    nullptr,                  // write_boot_code
    status_toggle,            // status_back
    status_toggle,            // status_forward
    verify_layout_generic,    // verify_layout
    nullptr,                  // type_code_of
    nullptr,                  // set_type_code
    init_statuses_generic,    // init_statuses
    nullptr,                  // erase_table
    gpt_type_name,            // type_name_of
    gpt_type_code_known,      // type_code_known
};
