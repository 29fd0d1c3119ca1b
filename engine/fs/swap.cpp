// Linux swap: signature test, description, partition probe, the search
// recogniser and the prober.
#include "engine/fs/swap.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The signature ends the first page, of 4 or 8 KiB; its first four bytes
// nominate both versions.
constexpr fs_magic_t kSwapMagics[] = {
    {SEARCH_TYPE_0, kSwapSigOff4K, text_magic("SWAP")},
    {SEARCH_TYPE_0, kSwapSigOff8K, text_magic("SWAP")},
};

namespace {

// One recognised swap signature: where it sits in the page, its ten bytes of text, the kind it
// gives, the page size it implies, and the info_text format that takes the version and then that
// page size.
struct swap_kind_t {
  size_t sig_off;
  const char* sig;
  fs_kind_t kind;
  uint32_t page;
  const char* format;
};

// Tried in this order: the first that matches names the area. The 8 KiB
// version-2 row also stands for its big-endian twin (see swap_fill_info).
const swap_kind_t kSwapKinds[] = {
    {kSwapSigOff4K, "SWAP-SPACE", FS_SWAP, 4096, "SWAP version %u, pagesize=%u"},
    {kSwapSigOff4K, "SWAPSPACE2", FS_SWAP2, 4096, "SWAP2 version %u, pagesize=%u"},
    {kSwapSigOff8K, "SWAP-SPACE", FS_SWAP_8K, 8192, "SWAP version %u, pagesize=%u"},
    {kSwapSigOff8K, "SWAPSPACE2", FS_SWAP2_8K, 8192, "SWAP2 version %u, pagesize=%u"},
};

// Returns the first row whose signature matches at its offset, or nullptr. Because the two 4 KiB
// rows come first, a page that carries signatures at both 4086 and 8182 is named by its 4 KiB
// signature.
const swap_kind_t* swap_kind_of(byte_view v) {
  for (const swap_kind_t& k : kSwapKinds)
    if (v.equals(k.sig_off, k.sig, kSwapSigLen)) return &k;
  return nullptr;
}

// Reverses the four bytes of a word, so 0x01020304 becomes 0x04030201.
uint32_t byte_swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

}  // namespace

int swap_sig_test(const uint8_t* page, size_t len) { return swap_kind_of(byte_view(page, len)) != nullptr ? 0 : 1; }

// When no row matches, the function returns at once and leaves every field of the record
// unchanged.
void swap_fill_info(part_rec_t* part, const uint8_t* page, size_t len) {
  const byte_view v(page, len);
  const swap_kind_t* k = swap_kind_of(v);
  if (k == nullptr) return;
  uint32_t version = v.le32(kSwapOffVersion);
  fs_kind_t kind = k->kind;
  // The version word is read little-endian at 1024, whatever the page size. Version 1 read from a
  // big-endian area shows as 0x01000000; its swap, 1, is smaller, so the kind becomes
  // FS_SWAP2_8K_BE and 1 is shown. A little-endian version 1 swaps to 0x01000000, which is larger,
  // so the kind stays. Only the 8 KiB version-2 row is checked this way.
  if (kind == FS_SWAP2_8K && byte_swap32(version) < version) {
    kind = FS_SWAP2_8K_BE;
    version = byte_swap32(version);
  }
  part->fs_kind = kind;
  part->blocksize = k->page;
  part->volume_name[0] = '\0';
  // For example, an 8 KiB big-endian area gives "SWAP2 version 1, pagesize=8192".
  engine_snprintf(part->info_text, sizeof part->info_text, k->format, version, k->page);
}

// The 8 KiB read covers both signature places, so one read serves all four rows.
probe_result_t swap_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t page[kSwapProbeBytes];
  const disk_read_t r = disk_read(disk, page, sizeof page, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (swap_sig_test(page, sizeof page) != 0) return PROBE_NONE;
  swap_fill_info(part, page, sizeof page);
  return PROBE_FOUND;
}

probe_result_t swap_from_search(const uint8_t* page, size_t len, disk_dev_t*, part_rec_t* part) {
  if (swap_sig_test(page, len) != 0) return PROBE_NONE;
  swap_fill_info(part, page, len);
  return PROBE_FOUND;
}

// Every kind that swap_fill_info can set has its display name here; the 4 KiB and 8 KiB kinds
// share their names.
const fs_kind_row_t kSwapFsKinds[] = {{FS_SWAP, "Linux SWAP"}, {FS_SWAP2, "Linux SWAP 2"}, {FS_SWAP_8K, "Linux SWAP"},
                                      {FS_SWAP2_8K, "Linux SWAP 2"}, {FS_SWAP2_8K_BE, "Linux SWAP 2"}};
const fs_route_t kSwapRoutes[] = {{ROUTE_I386 | ROUTE_SUN, 0x82, 1}, {ROUTE_GPT, GPT_CLASS_LINUX_SWAP, 1},
                                  {ROUTE_GPT, GPT_CLASS_LINUX_FS, 21}};
const fs_prober_t swap_prober = {"swap_probe", swap_probe, kSwapFsKinds, swap_from_search, kSwapMagics, kSwapRoutes};
