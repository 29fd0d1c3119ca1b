// UFS 1 and 2: superblock test, description, partition probe, the search
// recogniser and the prober.
#include "engine/fs/ufs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 8 KiB and at 64 KiB, by either version's magic in either
// byte order.
constexpr fs_magic_t kUfsMagics[] = {
    {SEARCH_TYPE_16, kUfsOffMagic, le32_magic(kUfs1Magic)},
    {SEARCH_TYPE_16, kUfsOffMagic, be32_magic(kUfs1Magic)},
    {SEARCH_TYPE_16, kUfsOffMagic, le32_magic(kUfs2Magic)},
    {SEARCH_TYPE_16, kUfsOffMagic, be32_magic(kUfs2Magic)},
    {SEARCH_TYPE_128, kUfsOffMagic, le32_magic(kUfs1Magic)},
    {SEARCH_TYPE_128, kUfsOffMagic, be32_magic(kUfs1Magic)},
    {SEARCH_TYPE_128, kUfsOffMagic, le32_magic(kUfs2Magic)},
    {SEARCH_TYPE_128, kUfsOffMagic, be32_magic(kUfs2Magic)},
};

namespace {

// One pairing of magic and byte order: the magic word, whether fields are big-endian, whether the
// UFS 2 field layout applies, and the kind it gives.
struct ufs_variant_t {
  uint32_t magic;
  bool big;
  bool ufs2;
  fs_kind_t kind;
};

// The four rows need four different raw words at 1372, because the two magics differ in both byte
// orders. So at most one row matches.
const ufs_variant_t kUfsVariants[] = {
    {kUfs1Magic, false, false, FS_UFS_LE},
    {kUfs1Magic, true, false, FS_UFS},
    {kUfs2Magic, false, true, FS_UFS2_LE},
    {kUfs2Magic, true, true, FS_UFS2},
};

// Reads a field in the byte order the magic was found in, so every later field follows the
// variant.
uint32_t u32(const ufs_variant_t& k, byte_view v, uint64_t off) { return k.big ? v.be32(off) : v.le32(off); }
uint64_t u64(const ufs_variant_t& k, byte_view v, uint64_t off) { return k.big ? v.be64(off) : v.le64(off); }

// Returns nullptr when the magic's four bytes lie outside the buffer.
const ufs_variant_t* ufs_variant_of(byte_view v) {
  if (!v.has(kUfsOffMagic, 4)) return nullptr;
  for (const ufs_variant_t& k : kUfsVariants)
    if (u32(k, v, kUfsOffMagic) == k.magic) return &k;
  return nullptr;
}

}  // namespace

int ufs_sb_test(const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  const ufs_variant_t* k = ufs_variant_of(v);
  if (k == nullptr) return 1;
  // UFS 2 keeps its size as a 64-bit field at 1080, UFS 1 as a 32-bit field at 36. A size of 0
  // rejects the candidate.
  const uint64_t size = k->ufs2 ? u64(*k, v, kUfsOffSize2) : u32(*k, v, kUfsOffSize1);
  if (size == 0) return 1;
  const uint32_t fsize = u32(*k, v, kUfsOffFsize);
  // Only these four fragment sizes pass; 8192, for example, returns 1.
  return fsize == 512 || fsize == 1024 || fsize == 2048 || fsize == 4096 ? 0 : 1;
}

// The label and the text are emptied before the variant lookup. If the lookup fails, the record
// ends with both empty while fs_kind and blocksize keep their old values.
void ufs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  part->volume_name[0] = '\0';
  part->info_text[0] = '\0';
  const ufs_variant_t* k = ufs_variant_of(v);
  if (k == nullptr) return;
  part->fs_kind = k->kind;
  // blocksize receives the fragment size at 52, not a block size.
  part->blocksize = u32(*k, v, kUfsOffFsize);
  engine_snprintf(part->info_text, sizeof part->info_text, k->ufs2 ? "UFS2 blocksize=%u" : "UFS1 blocksize=%u",
                  part->blocksize);
  // The mount-point field is 512 bytes for UFS 1 and 468 for UFS 2. It becomes the label only when
  // the whole field fits in the buffer; with the 2048-byte probe read, 212 + 512 = 724 fits.
  const size_t mnt_len = k->ufs2 ? kUfs2FsmntLen : kUfs1FsmntLen;
  if (const uint8_t* mnt = v.ptr(kUfsOffFsmnt, mnt_len))
    set_volume_name(part, reinterpret_cast<const char*>(mnt), mnt_len);
}

// Reads only at part_offset + 8192, so a superblock at 64 KiB is reached only through the search
// rows.
probe_result_t ufs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kUfsProbeBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kUfsSuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (ufs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  ufs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

probe_result_t ufs_from_search(const uint8_t* sb, size_t len, disk_dev_t*, part_rec_t* part) {
  if (ufs_sb_test(sb, len) != 0) return PROBE_NONE;
  ufs_fill_info(part, sb, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kUfsKinds[] = {{FS_UFS, "UFS"}, {FS_UFS2, "UFS 2"}, {FS_UFS_LE, "UFS - Little Endian"},
                                   {FS_UFS2_LE, "UFS 2 - Little Endian"}};
const fs_route_t kUfsRoutes[] = {{ROUTE_SUN, 0x01, 1}, {ROUTE_SUN, 0x02, 1}, {ROUTE_SUN, 0x04, 1}, {ROUTE_SUN, 0x06, 1},
                                 {ROUTE_SUN, 0x07, 1}, {ROUTE_SUN, 0x08, 1}, {ROUTE_SUN, 0x09, 1}};
const fs_prober_t ufs_prober = {"ufs_probe", ufs_probe, kUfsKinds, ufs_from_search, kUfsMagics, kUfsRoutes};
