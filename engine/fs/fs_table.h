// The table of file-system probers: what each recogniser family says about
// itself, and the one list of them that the probe registry (fs_probe.h),
// the None kind's re-test by fs_kind and the whole-disk search
// (fs_search.h) read.
//
// A family's file ends in one fs_prober_t per partition probe it has (the
// model is xfs.cpp): the probe's name and function, the file-system kinds
// it recognises with their codes and display names, the search-time
// recogniser, the magic rows that nominate it in the whole-disk search, and
// the routes: the partition types (MBR type bytes, Sun tags, Mac types, GPT
// type classes) whose partitions the partition-table kinds send to it. A
// magic row only nominates; the recogniser confirms with the structure's
// own fields.
//
// Adding a file-system recogniser is its file pair under engine/fs, ending
// in its fs_prober_t, and one row in FS_PROBER_TABLE below; nothing else.
// The row names the family's probe id (PROBE_...), by which the tests ask
// for it, and places its magic rows in the search; the kinds' names come to
// the volume lists and its routes to the partition-table kinds from its
// fs_prober_t. The family owns its kinds: their codes are declared in its
// header (constexpr fs_kind_t FS_...; a new kind takes fs_kind_last() + 1)
// and named in its prober's kind rows, and the table test walks every
// prober's rows for codes claimed twice or left without a name.
//
// Constant data; readable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// A partition probe: tests the byte range of the record, reading through
// disk_read, and fills its file-system fields (probe_result.h answers).
typedef probe_result_t (*fs_probe_fn)(disk_dev_t* disk, part_rec_t* part, int verbose);

// A search-time recogniser: buf holds the structure at its place (len
// bytes; read them through a byte_view). PROBE_FOUND when recognised and
// the record filled, else PROBE_NONE; one that reads more of the disk
// itself (through disk_read) answers PROBE_ERROR when that read fails.
typedef probe_result_t (*fs_search_fn)(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);

// The steps of the whole-disk search that test magic rows, named after the
// function that runs each: the distance of its bytes from the candidate
// start in 512-byte sectors (fs_search.h says what each reads).
enum search_type_t : uint8_t {
  SEARCH_TYPE_0,     // sector 0
  SEARCH_TYPE_1,     // sector 1
  SEARCH_TYPE_2,     // the 1024 bytes at 1 KiB
  SEARCH_TYPE_8,     // 4 KiB
  SEARCH_TYPE_16,    // 8 KiB
  SEARCH_TYPE_64,    // 32 KiB
  SEARCH_TYPE_128,   // 64 KiB
  SEARCH_TYPE_2048,  // 1 MiB
};

// The bytes of one magic. The longest is NetWare's "Nw_PaRtItIoN".
constexpr size_t kMaxFsMagic = 12;
struct fs_magic_bytes_t {
  uint8_t bytes[kMaxFsMagic];
  uint8_t len;
};

// A text magic: the literal's characters without its closing zero (write
// "\0" into it where a zero byte belongs to the magic).
template <size_t N>
constexpr fs_magic_bytes_t text_magic(const char (&text)[N]) {
  static_assert(N >= 2 && N - 1 <= kMaxFsMagic, "a text magic holds 1 to kMaxFsMagic characters");
  fs_magic_bytes_t m{};
  for (size_t i = 0; i + 1 < N; i++) m.bytes[i] = static_cast<uint8_t>(text[i]);
  m.len = static_cast<uint8_t>(N - 1);
  return m;
}

// A number as it stands on the disk, width bytes in the byte order named.
constexpr fs_magic_bytes_t number_magic(uint64_t value, size_t width, bool big_endian) {
  fs_magic_bytes_t m{};
  for (size_t i = 0; i < width; i++) {
    const size_t shift = 8 * (big_endian ? width - 1 - i : i);
    m.bytes[i] = static_cast<uint8_t>(value >> shift);
  }
  m.len = static_cast<uint8_t>(width);
  return m;
}
constexpr fs_magic_bytes_t le16_magic(uint16_t v) { return number_magic(v, 2, false); }
constexpr fs_magic_bytes_t be16_magic(uint16_t v) { return number_magic(v, 2, true); }
constexpr fs_magic_bytes_t le32_magic(uint32_t v) { return number_magic(v, 4, false); }
constexpr fs_magic_bytes_t be32_magic(uint32_t v) { return number_magic(v, 4, true); }
constexpr fs_magic_bytes_t le64_magic(uint64_t v) { return number_magic(v, 8, false); }

// One magic row: a magic at an offset from the base of a search step's
// bytes, and optionally a second one that must stand too.
struct fs_magic_t {
  search_type_t at;
  size_t off;
  fs_magic_bytes_t magic;
  size_t off2;
  fs_magic_bytes_t magic2;  // len 0 when there is none

  constexpr fs_magic_t(search_type_t step, size_t offset, fs_magic_bytes_t m)
      : at(step), off(offset), magic(m), off2(0), magic2{} {}
  constexpr fs_magic_t(search_type_t step, size_t offset, fs_magic_bytes_t m, size_t offset2,
                       fs_magic_bytes_t m2)
      : at(step), off(offset), magic(m), off2(offset2), magic2(m2) {}
};

// A borrowed run of a prober's rows, made from a static array.
template <typename T>
struct fs_rows {
  const T* rows = nullptr;
  size_t count = 0;
  constexpr fs_rows() = default;
  template <size_t N>
  constexpr fs_rows(const T (&array)[N]) : rows(array), count(N) {}
  constexpr const T* begin() const { return rows; }
  constexpr const T* end() const { return rows + count; }
};

// A file-system kind a prober recognises: the code it puts in a record's
// fs_kind and the name a volume list shows for it (null: none is shown).
// Each code is claimed by one prober only.
struct fs_kind_row_t {
  fs_kind_t code;
  const char* name;
};

// The partition-table kinds whose type codes send a partition to probers,
// as bits: one route may serve several kinds that share a code (0x83 is a
// Linux partition for the Intel, Sun and Mac kinds alike).
enum fs_route_table_t : uint8_t {
  ROUTE_I386 = 0x1,
  ROUTE_MAC = 0x2,
  ROUTE_SUN = 0x4,
  ROUTE_GPT = 0x8,
};

// A GPT partition's type GUID, sorted by what the partition holds (gpt.cpp
// sorts each GUID): the codes of the GPT kind's routes.
enum gpt_type_class_t : uint32_t {
  GPT_CLASS_OTHER,       // nothing to test
  GPT_CLASS_MS_DATA,     // Windows basic data or Microsoft reserved
  GPT_CLASS_EFI_SYSTEM,  // the EFI system partition
  GPT_CLASS_LINUX_FS,    // Linux file systems (data, root, home, server data ...)
  GPT_CLASS_LINUX_SWAP,
  GPT_CLASS_LINUX_LUKS,
  GPT_CLASS_LINUX_RAID,
  GPT_CLASS_LINUX_LVM,
  GPT_CLASS_MAC_HFS,
};

// One route: a partition of a kind in `tables` whose type code is `code`
// is probed by the prober. The probers routed for one type run in
// ascending `order`, and in table order where that is equal, until one
// recognises.
struct fs_route_t {
  uint8_t tables;  // fs_route_table_t bits
  uint32_t code;   // the kind's type code; gpt_type_class_t for GPT
  uint8_t order;
};

// The routes of a Linux file system, whose place in the Linux family is
// order (1 to 10): a Linux partition (0x83) of the Intel, Sun and Mac
// kinds, the GPT Linux file-system class, and, after the Windows file
// systems, the GPT Windows data class, which older Linux partitioners gave
// Linux volumes.
#define FS_LINUX_ROUTES(order)                                                              \
  {ROUTE_I386 | ROUTE_SUN | ROUTE_MAC, 0x83, order}, {ROUTE_GPT, GPT_CLASS_LINUX_FS, order}, \
      {ROUTE_GPT, GPT_CLASS_MS_DATA, 10 + order}

// One prober: a partition probe and what the rest of the engine needs to
// know about it.
struct fs_prober_t {
  const char* name;                 // the probe's name in logs and tests: "xfs_probe"
  fs_probe_fn probe;                // the partition probe
  fs_rows<fs_kind_row_t> kinds;     // the kinds it recognises, re-tests for the None kind and names
  fs_search_fn from_search;         // the search-time recogniser; null without magic rows
  fs_rows<fs_magic_t> magics;       // the rows that nominate from_search
  fs_rows<fs_route_t> routes = {};  // the partition types that send a partition to it
};

// One row per prober: its probe id and its fs_prober_t. The order is the
// whole-disk search's: within each step the magic rows are tried in table
// order, and the first recogniser that accepts makes the hit. The order in
// each step is fixed; rows whose magics cannot stand in the same bytes may
// trade places, the comments say where the order decides.
#define FS_PROBER_TABLE(ROW)                                                        \
  /* Sector 0. Swap first: its signature ends a page whose start may look   */     \
  /* like anything, a FAT boot sector included.                             */     \
  ROW(PROBE_SWAP, swap_prober)                                                      \
  ROW(PROBE_LVM, lvm_prober)                                                        \
  /* The boot sectors (55 AA) in the order FAT, exFAT, HPFS, OS/2, NTFS:    */     \
  /* each confirms with its own fields, so the order only matters for       */     \
  /* damaged ones.                                                          */     \
  ROW(PROBE_CHECK_FAT, fat_prober)                                                  \
  ROW(PROBE_EXFAT, exfat_prober)                                                    \
  ROW(PROBE_CHECK_HPFS, hpfs_prober)                                                \
  ROW(PROBE_CHECK_OS2MB, os2mb_prober)                                              \
  ROW(PROBE_NTFS, ntfs_prober)                                                      \
  /* Then the magics of the volume's start, cramfs (further down) last.     */     \
  ROW(PROBE_NETWARE, netware_prober)                                                \
  ROW(PROBE_XFS, xfs_prober)                                                        \
  ROW(PROBE_FATX, fatx_prober)                                                      \
  ROW(PROBE_LUKS, luks_prober)                                                      \
  ROW(PROBE_REFS, refs_prober)                                                      \
  ROW(PROBE_CHECK_MD, md_prober) /* MD 1.1 here, MD 1.2 at 4 KiB */                 \
  ROW(PROBE_WBFS, wbfs_prober)                                                      \
  /* Sector 1: BSD, BeFS, cramfs, SysV, LVM2, the Sun VTOC.                 */     \
  ROW(PROBE_BSD8, bsd8_prober)                                                      \
  ROW(PROBE_BSD16, bsd16_prober) /* no rows: the search's BSD hit says 8 or 16 */   \
  ROW(PROBE_BEFS, befs_prober)                                                      \
  ROW(PROBE_CRAMFS, cramfs_prober)                                                  \
  ROW(PROBE_SYSV4, sysv4_prober)                                                    \
  ROW(PROBE_LVM2, lvm2_prober)                                                      \
  ROW(PROBE_SUN, sun_vtoc_prober)                                                   \
  /* The superblocks at 1 KiB: ext2/3/4, HFS, HFS+, F2FS.                   */     \
  ROW(PROBE_EXT2, ext2_prober)                                                      \
  ROW(PROBE_HFS, hfs_prober)                                                        \
  ROW(PROBE_HFSPLUS, hfsplus_prober)                                                \
  ROW(PROBE_F2FS, f2fs_prober)                                                      \
  /* 8 KiB and 64 KiB: ReiserFS before UFS 2 at 64 KiB, UFS 1 before ZFS    */     \
  /* at 8 KiB, then btrfs and GFS2 at 64 KiB.                               */     \
  ROW(PROBE_REISER, reiser_prober)                                                  \
  ROW(PROBE_UFS, ufs_prober)                                                        \
  ROW(PROBE_ZFS, zfs_prober)                                                        \
  ROW(PROBE_BTRFS, btrfs_prober)                                                    \
  ROW(PROBE_GFS2, gfs2_prober)                                                      \
  ROW(PROBE_JFS, jfs_prober)   /* 32 KiB */                                         \
  ROW(PROBE_VMFS, vmfs_prober) /* 1 MiB */                                          \
  /* ISO 9660 has no magic rows: its descriptor is a search step of its own. */    \
  ROW(PROBE_ISO, iso_prober)

// The probe ids, in table order.
#define FS_PROBER_ID(id, prober) id,
enum fs_probe_id_t : int { FS_PROBER_TABLE(FS_PROBER_ID) PROBE_COUNT };
#undef FS_PROBER_ID

// Each family's file defines its probers.
#define FS_PROBER_DECLARE(id, prober) extern const fs_prober_t prober;
FS_PROBER_TABLE(FS_PROBER_DECLARE)
#undef FS_PROBER_DECLARE

// The probers in table order, indexed by their ids.
extern const fs_prober_t* const fs_probers[PROBE_COUNT];
