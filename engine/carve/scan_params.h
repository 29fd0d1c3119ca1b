// Run parameters, options and pass states of one scan run. Owned by the scan
// context; read by every stage of the carving engine on the scan thread,
// except `offset` and `filenbr`, which the progress tick reads from the
// user-interface thread without a lock (a torn read only shows a stale
// figure for one tick).
#pragma once

#include <cstdint>

struct disk_dev_t;
struct part_rec_t;
struct format_tally_t;
struct format_enable_t;
struct held_headers_t;

// Per-group temporary folder and file counter.
struct group_slot_t {
  char* temp_dir;       // heap text: work folder + "/" + group folder name
  uint64_t file_count;  // number of the next file of the group
};

enum pass_status_t : uint32_t {
  PASS_DISCOVERY = 0,
  PASS_SPARE = 1,
  PASS_CARVE_EXT2 = 2,
  PASS_EXTRA_EXT2 = 3,
  PASS_CARVE = 4,
  PASS_EXTRA = 5,
  PASS_KEEP_BROKEN_EXT2 = 6,
  PASS_KEEP_BROKEN = 7,
  PASS_DONE = 8,
};

constexpr uint64_t kOffsetUnset = ~0ULL;

struct scan_params_t {
  char* sector_list;        // never set: always null
  disk_dev_t* disk;         // not owned
  part_rec_t* partition;    // not owned
  uint32_t free_space_only; // every run sets it to 0
  uint32_t blocksize;       // carving block size; 0 = not known yet
  uint32_t pass_no;         // passes run so far in this run
  uint32_t pass_status;     // a pass_status_t
  uint64_t start_time;      // seconds since 1970
  uint32_t filenbr;         // headers marked by the discovery pass (0..10)
  format_tally_t* tallies;  // per-format counters; null between runs
  uint64_t offset;          // published offset of the pass; kOffsetUnset = unset
  group_slot_t music, picture, video, other;
  // The headers held by the file in progress, and what the carving pass owes
  // them (held_headers.h); set by the carving pass for its length, null
  // outside one. Not owned.
  held_headers_t* held;
};

struct scan_options_t {
  int check_level;   // > 0: final-size checks run at closing
  int keep_broken;   // > 0 (with check_level 1) adds a keep-broken pass
  int ext2_mode;     // selects the ext2 carving passes
  int low_memory;    // > 0: the loop trims the search space behind it
  int verbosity;     // > 0, > 1: verbose log lines
  format_enable_t* enable_list;  // not owned
};

// The options every run uses.
void scan_options_reset(scan_options_t* options);

// Starts a run: counters to 0, PASS_DISCOVERY, start time now, the tally
// array from the options' enable list, offset unset, and the block size from
// the disk's sector size when none is known.
void scan_params_init(scan_params_t* params, const scan_options_t* options);

// Moves pass_status to the state that follows a pass that ended well, and
// unsets the published offset (and the discovery count after discovery).
void pass_status_next(scan_params_t* params, const scan_options_t* options);

// The group slot of a group value (any value but video, picture and music
// is the Other slot).
group_slot_t* scan_params_group_slot(scan_params_t* params, uint32_t group);
