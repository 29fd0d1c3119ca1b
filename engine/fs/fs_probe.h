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

// The Linux file systems in their fixed order: jfs, reiser, ext2, cramfs,
// xfs, luks, btrfs, f2fs, gfs2, zfs; as run_probes. The order is the
// partition-table kinds' for their Linux types, not the search's, so it is
// a list of its own (fs_probe.cpp): a family those types should try joins
// it there.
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
