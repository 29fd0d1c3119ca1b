// The registry of partition probes: the one place through which the
// partition-table kinds reach the file-system recognisers.
//
// A probe tests the byte range of a partition record, reads through
// disk_read (engine/disk/disk_read.h), fills its file-system fields and
// answers a probe_result_t: PROBE_FOUND when it recognised the file system,
// PROBE_NONE when not, PROBE_ERROR when a read it needed failed. The probes
// and their ids come from the table of probers (fs_table.h); each slot
// starts with its prober's probe. Tests may install their own probes with
// fs_probe_set, so the table readers can be tested on their own.
//
// Not thread safe: the slots are process-wide and changed only by start-up
// code and tests.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "engine/disk/disk.h"
#include "engine/fs/fs_table.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The probe's name, as used in logs and tests ("check_FAT", "xfs_probe").
const char* fs_probe_name(fs_probe_id_t id);

// The probe in the slot, or null when none is registered.
fs_probe_fn fs_probe_get(fs_probe_id_t id);

// Installs fn (null empties the slot) and returns the previous probe.
fs_probe_fn fs_probe_set(fs_probe_id_t id, fs_probe_fn fn);

// Puts every slot back to the built-in probes.
void fs_probe_reset_all();

// Runs the probe; PROBE_NONE when the slot is empty.
probe_result_t fs_probe_run(fs_probe_id_t id, disk_dev_t* disk, part_rec_t* part, int verbose);

// Runs the probes in the order given and stops at the first that
// recognises. A read error of one probe does not stop the others: the
// answer is PROBE_FOUND at a hit, else PROBE_ERROR when some probe could
// not read, else PROBE_NONE. The one loop every caller uses.
probe_result_t run_probes(disk_dev_t* disk, part_rec_t* part, int verbose, std::initializer_list<fs_probe_id_t> ids);

// The probes that the probers' routes send a partition type to: those whose
// routes name one of the kinds in `table` (fs_route_table_t bits) with
// `code`, in the routes' order (table order where equal); as run_probes.
// *routed says whether any route matched: a type no prober is routed for
// is not tested (PROBE_NONE then).
probe_result_t run_routed_probes(disk_dev_t* disk, part_rec_t* part, int verbose, uint8_t table, uint32_t code,
                                 bool* routed);

// How a partition-table kind whose partitions carry a one-byte type code
// tests them (check_part_by_type).
struct type_check_t {
  uint8_t table;                              // its fs_route_table_t bit
  const char* fn_name;                        // the kind's operation, in the log lines
  uint32_t no_test_level;                     // log level of "no test" for an unrouted code
  bool (*quiet)(uint32_t code);               // unrouted codes that hold nothing to test; may be null
  const char* (*failed_text)(uint32_t code);  // the diagnostics' line when all probes fail; null for none
};

// The recognise operation of such a kind: runs the probes routed for code.
// A code no prober is routed for is not tested: PROBE_FOUND, logged (when
// verbose) unless quiet. When the probes recognise nothing, the failed
// text and the partition's line go to the text buffer and the failure to
// the log; the answer is theirs.
probe_result_t check_part_by_type(disk_dev_t* disk, int verbose, part_rec_t* part, uint32_t code,
                                  const type_check_t& how);

// The Linux file systems, as a Linux partition (MBR type 0x83) sends them:
// jfs, reiser, ext2, cramfs, xfs, luks, btrfs, f2fs, gfs2, zfs, an order of
// the routes, not of the search.
probe_result_t probe_linux_fs(disk_dev_t* disk, part_rec_t* part, int verbose);

// The probe that re-tests a partition of a given fs_kind (the None kind's
// dispatch): the prober that lists the kind, or PROBE_COUNT when none does.
fs_probe_id_t fs_probe_for_kind(uint32_t fs_kind);

// The whole-disk search that the None kind runs on its one record: looks for
// a file system that begins at byte 0 and fills the record; PROBE_FOUND on a
// hit, PROBE_NONE when nothing was found, PROBE_ERROR when nothing was found
// and some read failed. While a test empties the slot, the None kind finds
// nothing.
typedef probe_result_t (*whole_disk_search_fn)(disk_dev_t* disk, part_rec_t* part, int verbose);
whole_disk_search_fn whole_disk_search_get();
whole_disk_search_fn whole_disk_search_set(whole_disk_search_fn fn);
