// Linux MD RAID: superblock tests, descriptions, the partition probe, the
// search recognisers (at the disk's start and at its end) and the prober.
#include "engine/fs/md.h"

#include <cstring>
#include <initializer_list>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The 1.x superblocks at the member's start (1.1) and 4 KiB in (1.2),
// nominated by their major version. The 0.90 and 1.0 ones lie near the
// member's end: probe_md_at_disk_end, a step of the search of its own.
constexpr fs_magic_t kMdMagics[] = {
    {SEARCH_TYPE_0, kMdOffMajor, le32_magic(kMd1Major)},
    {SEARCH_TYPE_8, kMdOffMajor, le32_magic(kMd1Major)},
};

namespace {

constexpr uint64_t kSector = 512;
constexpr uint16_t kMdRoleEmpty = 0xFFFF;
constexpr uint16_t kMdRoleFailed = 0xFFFE;
// The role list stops once the text passes this length, and the 0.90
// device list once it reaches the other, so the list stays readable.
constexpr size_t kMd1RolesStopAfter = 118;
constexpr size_t kMd090DevicesStopAt = 102;
constexpr uint64_t kMd1MinSizeFor10 = 8192;

// One byte order's readers, so the two variants share their logic.
struct md_order_t {
  bool big;
  const char* name;  // "L.Endian" or "B.Endian"
  uint16_t u16(byte_view v, uint64_t off) const { return big ? v.be16(off) : v.le16(off); }
  uint32_t u32(byte_view v, uint64_t off) const { return big ? v.be32(off) : v.le32(off); }
  uint64_t u64(byte_view v, uint64_t off) const { return big ? v.be64(off) : v.le64(off); }
};

const md_order_t kLittle = {false, "L.Endian"};
const md_order_t kBig = {true, "B.Endian"};

// Appends to text with everything bounded by its size; false (and nothing
// appended) when the piece does not fit whole.
bool append(char* text, size_t size, const char* piece) {
  const size_t have = strlen(text);
  const size_t add = strlen(piece);
  if (have + add >= size) return false;
  memcpy(text + have, piece, add + 1);
  return true;
}

int md_sb_test(const md_order_t& o, const part_rec_t* part, disk_dev_t* disk, const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  if (!v.has(0, kMdSuperblockBytes) || o.u32(v, kMdOffMagic) != kMdMagic) return 1;
  uint32_t c = 0, h = 0, s = 0;
  offset_to_chs(disk, part->part_offset, &c, &h, &s);
  log_write(ENGINE_LOG_INFO, "\nRaid magic value at %u/%u/%u\n", c, h, s);
  const uint32_t major = o.u32(v, kMdOffMajor);
  if (major == 0) {
    log_write(ENGINE_LOG_INFO, "Raid apparent size: %llu sectors\n",
              static_cast<unsigned long long>(o.u32(v, kMd090OffSizeKib)) * 2);
    log_write(ENGINE_LOG_INFO, "Raid chunk size: %llu bytes\n",
              static_cast<unsigned long long>(o.u32(v, kMd090OffChunk)));
  } else {
    log_write(ENGINE_LOG_INFO, "Raid apparent size: %llu sectors\n",
              static_cast<unsigned long long>(o.u64(v, kMd1OffSize)));
  }
  return major > 1 ? 1 : 0;
}

void md_fill_1x(const md_order_t& o, byte_view v, part_rec_t* part) {
  part->fs_kind = FS_MD_1X;
  part->volume_name[0] = '\0';
  if (const uint8_t* name = v.ptr(kMd1OffSetName, kMd1SetNameLen))
    set_volume_name(part, reinterpret_cast<const char*>(name), kMd1SetNameLen);
  char* text = part->info_text;
  const size_t size = sizeof part->info_text;
  engine_snprintf(text, size, "md %u.x %s Raid %u - Array Slot : %lu", o.u32(v, kMdOffMajor), o.name,
                  o.u32(v, kMd1OffLevel), static_cast<unsigned long>(o.u32(v, kMd1OffDevNumber)));
  const uint32_t max_dev = o.u32(v, kMd1OffMaxDev);
  if (max_dev > kMd1MaxListedRoles) return;
  // Trailing empty slots say nothing.
  uint32_t roles = max_dev;
  while (roles > 0 && o.u16(v, kMd1OffRoles + 2ull * (roles - 1)) == kMdRoleEmpty) roles--;
  append(text, size, " (");
  for (uint32_t i = 0; i < roles; i++) {
    if (strlen(text) > kMd1RolesStopAfter) break;
    const uint16_t role = o.u16(v, kMd1OffRoles + 2ull * i);
    char piece[16];
    if (role == kMdRoleEmpty)
      engine_snprintf(piece, sizeof piece, "%sempty", i > 0 ? ", " : "");
    else if (role == kMdRoleFailed)
      engine_snprintf(piece, sizeof piece, "%sfailed", i > 0 ? ", " : "");
    else
      engine_snprintf(piece, sizeof piece, "%s%d", i > 0 ? ", " : "", role);
    if (!append(text, size, piece)) break;
  }
  append(text, size, ")");
}

void md_fill_090(const md_order_t& o, byte_view v, part_rec_t* part) {
  part->fs_kind = FS_MD_090;
  engine_snprintf(part->volume_name, sizeof part->volume_name, "md%u", o.u32(v, kMd090OffMdMinor));
  char* text = part->info_text;
  const size_t size = sizeof part->info_text;
  engine_snprintf(text, size, "md %u.%u.%u %s Raid %u: devices", o.u32(v, kMdOffMajor), o.u32(v, kMd090OffMinor),
                  o.u32(v, kMd090OffPatch), o.name, o.u32(v, kMd090OffLevel));
  const uint32_t this_major = o.u32(v, kMd090OffThisDisk + 4);
  const uint32_t this_minor = o.u32(v, kMd090OffThisDisk + 8);
  for (unsigned i = 0; i < kMd090Disks && strlen(text) < kMd090DevicesStopAt; i++) {
    const uint64_t d = kMd090OffDisks + kMd090DiskBytes * i;
    const uint32_t major = o.u32(v, d + 4);
    const uint32_t minor = o.u32(v, d + 8);
    if (major == 0 || minor == 0) continue;
    // The fields are 32-bit: one device can take more room than is left,
    // and then the list ends rather than running past the text.
    char piece[48];
    engine_snprintf(piece, sizeof piece, " %u(%u,%u)%s", o.u32(v, d), major, minor,
                    major == this_major && minor == this_minor ? "*" : "");
    if (!append(text, size, piece)) break;
  }
}

void md_fill(const md_order_t& o, const uint8_t* sb, size_t len, part_rec_t* part, int verbose) {
  const byte_view v(sb, len);
  if (o.u32(v, kMdOffMajor) != 0)
    md_fill_1x(o, v, part);
  else
    md_fill_090(o, v, part);
  if (verbose > 0) log_write(ENGINE_LOG_INFO, "%s %s\n", part->volume_name, part->info_text);
}

// One place of check_MD: the superblock read there must carry the major
// version (and, for 1.x, the super offset) that place implies.
struct md_place_t {
  const char* name;  // for the log
  uint32_t major;
  bool check_super_offset;
};

probe_result_t try_place(disk_dev_t* disk, part_rec_t* part, int verbose, uint64_t sector, const md_place_t& place) {
  uint8_t sb[kMdSuperblockBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, sector * kSector);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  const byte_view v(sb, sizeof sb);
  for (const md_order_t* o : {&kLittle, &kBig}) {
    if (o->u32(v, kMdOffMajor) != place.major) continue;
    if (place.check_super_offset && o->u64(v, kMd1OffSuperOffset) != sector) continue;
    if (md_sb_test(*o, part, disk, sb, sizeof sb) != 0) continue;
    log_write(ENGINE_LOG_INFO, "check_MD %s%s\n", place.name, o->big ? " (BigEndian)" : "");
    md_fill(*o, sb, sizeof sb, part, verbose);
    return PROBE_FOUND;
  }
  return PROBE_NONE;
}

}  // namespace

bool md_090_sector(uint64_t part_size, uint64_t* sector) {
  // A member below 64 KiB has no room for the 64 KiB-aligned block: the
  // subtraction would wrap.
  const uint64_t n = part_size / kSector;
  const uint64_t aligned = n & ~static_cast<uint64_t>(127);
  if (aligned < 128) return false;
  *sector = aligned - 128;
  return true;
}

bool md_10_sector(uint64_t part_size, uint64_t* sector) {
  if (part_size <= kMd1MinSizeFor10) return false;
  const uint64_t n = part_size / kSector;
  *sector = (n - 16) & ~static_cast<uint64_t>(7);
  return true;
}

int md_sb_test_le(const part_rec_t* part, disk_dev_t* disk, const uint8_t* sb, size_t len) {
  return md_sb_test(kLittle, part, disk, sb, len);
}

int md_sb_test_be(const part_rec_t* part, disk_dev_t* disk, const uint8_t* sb, size_t len) {
  return md_sb_test(kBig, part, disk, sb, len);
}

void md_fill_info_le(const uint8_t* sb, size_t len, part_rec_t* part, int verbose) {
  md_fill(kLittle, sb, len, part, verbose);
}

void md_fill_info_be(const uint8_t* sb, size_t len, part_rec_t* part, int verbose) {
  md_fill(kBig, sb, len, part, verbose);
}

probe_result_t check_MD(disk_dev_t* disk, part_rec_t* part, int verbose) {
  bool failed = false;
  auto tried = [&](probe_result_t r) {
    if (r == PROBE_ERROR) failed = true;
    return r == PROBE_FOUND;
  };
  if (tried(try_place(disk, part, verbose, 0, {"1.1", 1, true}))) return PROBE_FOUND;
  if (tried(try_place(disk, part, verbose, 8, {"1.2", 1, true}))) return PROBE_FOUND;
  uint64_t sector = 0;
  if (md_090_sector(part->part_size, &sector) && tried(try_place(disk, part, verbose, sector, {"0.90", 0, false})))
    return PROBE_FOUND;
  if (md_10_sector(part->part_size, &sector) && tried(try_place(disk, part, verbose, sector, {"1.0", 1, true})))
    return PROBE_FOUND;
  return failed ? PROBE_ERROR : PROBE_NONE;
}

probe_result_t md_from_search(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (md_sb_test_le(part, disk, sb, len) == 0) {
    md_fill_info_le(sb, len, part, 0);
    return PROBE_FOUND;
  }
  if (md_sb_test_be(part, disk, sb, len) == 0) {
    md_fill_info_be(sb, len, part, 0);
    return PROBE_FOUND;
  }
  return PROBE_NONE;
}

probe_result_t probe_md_at_disk_end(disk_dev_t* disk, part_rec_t* part) {
  bool failed = false;
  uint8_t sb[kMdSuperblockBytes];
  uint64_t sector = 0;
  if (md_090_sector(part->part_size, &sector)) {
    const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, sector * kSector);
    if (r == DISK_READ_OK && md_from_search(sb, sizeof sb, disk, part) == PROBE_FOUND) return PROBE_FOUND;
    failed = r == DISK_READ_ERROR;
  }
  if (md_10_sector(part->part_size, &sector)) {
    const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, sector * kSector);
    if (r == DISK_READ_OK && byte_view(sb, sizeof sb).le32(kMdOffMajor) == kMd1Major &&
        md_from_search(sb, sizeof sb, disk, part) == PROBE_FOUND)
      return PROBE_FOUND;
    failed = failed || r == DISK_READ_ERROR;
  }
  return failed ? PROBE_ERROR : PROBE_NONE;
}

const fs_kind_row_t kMdKinds[] = {{FS_MD_090, "Linux md 0.9 RAID"}, {FS_MD_1X, "Linux md 1.x RAID"}};
const fs_route_t kMdRoutes[] = {{ROUTE_I386 | ROUTE_SUN, 0xFD, 1}, {ROUTE_GPT, GPT_CLASS_LINUX_RAID, 1}};
const fs_prober_t md_prober = {"check_MD", check_MD, kMdKinds, md_from_search, kMdMagics, kMdRoutes};
