// File-system kinds: the code a recogniser puts in a partition record's
// fs_kind, and the lookups over the kinds the probers claim. Its own header
// so that a family's header can declare its kinds without the partition
// records (the FAT boot-sector reader's, which the partition records' FAT
// question reads).
#pragma once

#include <cstdint>

// A file-system kind: the code a recogniser puts in a record's fs_kind.
// Each file-system family declares its own kinds in its header beside its
// recogniser (engine/fs/xfs.h: FS_XFS ... FS_XFS5) and names them in its
// prober's kind rows (engine/fs/fs_table.h); only the two codes that no
// family owns are here. A code may be shown ("Sys=%02X" in a partition's
// line) and compared, so a kind keeps its code.
typedef uint32_t fs_kind_t;
constexpr fs_kind_t FS_UNKNOWN = 0;   // no file system recognised
constexpr fs_kind_t FS_EXTENDED = 8;  // kept free: no family claims or names it

// The display name of a file-system kind: "Unknown" for FS_UNKNOWN, else
// the name its prober's row gives it (engine/fs/fs_table.h), null for a
// code no prober claims or names (FS_EXTENDED, FS_FATX).
const char* fs_kind_name(uint32_t code);

// The highest code any prober's kind rows claim; a new kind takes the next.
uint32_t fs_kind_last();
