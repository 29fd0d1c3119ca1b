// Headers found inside the file in progress, and what a carving pass owes
// them once that file is finished.
//
// A header that a format's check accepts while a file is in progress either
// ends that file (the file says nothing of the offset), is that file's own
// content (its structure points there: a proof), or lies where a size or a
// table of the file merely reaches (a claim). Proof and claim keep the file
// going and are held here. When the file ends:
// - rejected by its checks, it is listed up to the first header it held
//   that its own structure does not place (what it places is its content),
//   and the pass comes back to the first header it held;
// - kept, the headers it held in the blocks it gives back are met again by
//   coming back to the first of them; the headers it claimed inside the
//   bytes it keeps, and still does not prove now that it is complete, are
//   carved as files of their own as well: its blocks from the first of them
//   on go back to the pass as owned ground, which the pass visits only at
//   those headers (targets), never starting a file where the kept file
//   proved a header (settled).
// Scan thread only; one per carving pass.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "engine/carve/registry.h"

struct alloc_data_t;
struct file_recovery;

struct held_header_t {
  uint64_t at;        // source offset of the header's block
  uint64_t file_off;  // its offset in the file that held it
  uint64_t data_end;  // the file's data_end when it met the header: its data in front of it
  const format_tally_t* tally;  // the format whose check accepted it
  hold_t hold;        // what the file said of it
};

struct held_headers_t {
  // The headers the file in progress held, in the order met.
  std::vector<held_header_t> held;
  // Set when a file ends: the source offset the pass must go back to (a
  // header in blocks the file gave back, or its first target), 0 = none.
  uint64_t revisit = 0;
  // Headers finished files held and did not place, to carve on their own:
  // a file started at one ends at the next it does not place.
  std::set<uint64_t> targets;
  // Headers a kept file proved to be its content: no file starts there.
  std::set<uint64_t> settled;
  // Kept files' blocks handed back to the pass to carve their targets:
  // start -> end (exclusive), disjoint and merged.
  std::map<uint64_t, uint64_t> owned;
};

// Forgets everything (a new pass).
void held_headers_reset(held_headers_t* h);

// Notes a header that the file in progress holds (hold is a claim or a
// proof); the file's first_held takes its offset when it is the first.
void held_headers_note(held_headers_t* h, file_recovery* fr, uint64_t at, const format_tally_t* tally, hold_t hold);

// Forgets the headers of the file in progress (it was dropped or adopted a
// new record).
void held_headers_forget_file(held_headers_t* h);

// Whether offset lies in owned ground; *end receives the end (exclusive) of
// that stretch.
bool held_headers_owned(const held_headers_t* h, uint64_t offset, uint64_t* end);

// Whether a kept file proved a header at offset.
bool held_headers_settled(const held_headers_t* h, uint64_t offset);

// Whether a header at offset was held by a finished file and is still to
// be carved on its own (a target).
bool held_headers_is_target(const held_headers_t* h, uint64_t offset);

// The first target at or after offset; UINT64_MAX when none.
uint64_t held_headers_next_target(const held_headers_t* h, uint64_t offset);

// Called by finishing, with the file's record as the checks left it (final
// size fixed, copy still open, block list not yet trimmed):
// - rejected: the file is listed with no more than its data in front of
//   the first header it held that its own structure does not place (fr,
//   with its size as carved and its copy still open, is asked again about
//   each claim: a late structure may place it); revisit becomes the first
//   header it held. Returns that bound (UINT64_MAX when it held none, or
//   placed every one).
uint64_t held_headers_rejected(held_headers_t* h, const file_recovery* fr);

// - kept: asks the complete file once more about each header it claimed
//   inside its final size (a proof now settles it); the ones it still only
//   claims become targets. Then revisit is the first of: the first target,
//   the first header held in the bytes past the final size. Returns the
//   source offset from which the file's kept blocks must go back to the pass
//   as owned ground (UINT64_MAX: none).
uint64_t held_headers_kept(held_headers_t* h, file_recovery* fr);

// Marks [start, end) as owned ground.
void held_headers_own(held_headers_t* h, uint64_t start, uint64_t end);
