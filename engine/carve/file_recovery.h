// The file being carved. At most one is in progress; header checks fill a
// fresh record, the carving loop adopts it, block checks and the final-size
// check read and change it. Scan thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/alloc_data.h"
#include "engine/carve/registry.h"

constexpr size_t kFileRecoveryPathSize = 2048;

struct file_recovery {
  char path[kFileRecoveryPathSize];  // temporary file path; "" until named
  // Its number in its group, given with its name: the found-files list
  // keeps file n of a group at index n.
  uint32_t number;
  // The file's block list (head); location.start is the file's first byte
  // on the source.
  alloc_data_t location;
  format_tally_t* tally;   // the file's format; null = no file in progress. Not owned.
  FILE* stream;            // the temporary file ("w+b"); null for formats that write none
  uint64_t file_time;      // seconds since 1970 from the content; 0 = unknown
  uint64_t size;           // bytes carved so far; after finishing the final size; 0 = reject
  // Bytes carved up to the end of the last block that holds a non-zero
  // byte: what a file its checks reject is listed with (the empty blocks it
  // ran on over are none of it). Kept by the engine as blocks are written.
  uint64_t data_end;
  const char* ext;         // extension given to the file (may differ from the descriptor's)
  uint64_t min_size;       // a kept file smaller than this is rejected
  uint64_t verified_to;    // offset up to which a check found the content good
  uint64_t error_at;       // offset of the first damage a check found
  uint64_t extra;          // bytes from the damage to the next good marker
  uint64_t expected_size;  // size computed from headers (also a block check's cursor)
  block_check_fn block_check;  // null = none
  file_check_fn file_check;    // null = none
  renamer_fn renamer;          // null = none
  holds_fn holds;              // null = the file says nothing of the headers inside it
  // 1 while the pass that finds the block size follows the file: no copy of
  // its bytes is kept, so its final-size check cannot judge it.
  uint32_t followed_unread;
  // 1 for a file started at a header another finished file held and did
  // not place: it ends at the next such header that it does not place
  // itself, so claims over claims are not carved again and again.
  uint32_t under_claim;
  // Offset in the file of the first header found inside it that it held
  // (proved or claimed); 0 = none. Kept by the carving loop; a final-size
  // check may end a file that cannot show where it ends there.
  uint64_t first_held;
  uint32_t blocksize;          // the run's block size; clearing keeps it
};

enum step_result_t : int {
  STEP_OK = 0,
  STEP_STOPPED = 1,
  STEP_CANNOT_CREATE = 2,
  STEP_CANNOT_WRITE = 3,
};

enum finish_result_t : int {
  FINISH_DROPPED = 0,       // nothing was open
  FINISH_KEPT = 1,
  FINISH_KEPT_TRIMMED = 2,  // kept, and whole ranges past its end were given back
  FINISH_REJECTED = 3,      // rejected by its checks: every block went back to the search space
};

// Whether a finish result is a kept file.
inline bool finish_is_kept(finish_result_t finish) {
  return finish == FINISH_KEPT || finish == FINISH_KEPT_TRIMMED;
}

// Whether the file has a name, that is a temporary file of its own and an
// entry in the found-files list. A format that writes no file is followed
// without one: its path stays empty, and its blocks only stay out of the
// search space. A named file's path is its group folder, a separator and its
// f<number> name, never a single character, so a path of one character
// names no file either.
inline bool file_recovery_is_named(const file_recovery* fr) {
  return fr->path[0] != 0 && fr->path[1] != 0;
}

// Empties the record: "" path, number 0, an empty block list with start 0, null
// format, stream, extension and callbacks, every size, time and offset 0.
// `blocksize` keeps its value. The ranges of a non-empty block list are not
// freed here: their owner gives them back or frees them first, and a record
// copied from another may still share that one's ranges. Works on a record
// whose block list was never initialised.
void file_recovery_clear(file_recovery* fr);

// The single group that decides a file's folder, number and found-files
// entry: its format's group, except that a "webp" file counts as a picture
// whatever its format. GROUP_OTHER for a record without a format.
type_group_t file_recovery_group(const file_recovery* fr);
