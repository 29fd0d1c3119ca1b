// The signature registry and the format contract.
//
// Every file format is a constant format_descriptor_t. At the start of a run
// format_registry_build lets each enabled format register its header
// signatures and builds from them the two-level index: a list of first-level
// tables, each keyed by one block position, each with 256 buckets chosen by
// the block's byte at that position. header_sig_lookup walks a block through
// the index and asks the matching formats' header checks.
//
// Everything here runs on the scan thread; the lists are process-wide and
// unlocked since one scan runs at a time.
#pragma once

#include <cstdint>

#include "engine/carve/list.h"

struct file_recovery;
struct format_descriptor_t;
struct format_tally_t;

// Groups of formats and found files: one value on a descriptor or a file,
// bit masks in selections.
enum type_group_t : uint32_t {
  GROUP_VIDEO = 0x1,
  GROUP_PICTURE = 0x10,
  GROUP_MUSIC = 0x100,
  GROUP_OTHER = 0x1000,
  GROUP_ALL = 0x10000,  // masks only: all four groups
};

// The single group a value stands for: any value other than video, picture
// or music counts as GROUP_OTHER.
type_group_t type_group_from_value(uint32_t value);

// Folder name of a group ("Video", "Picture", "Music", "Other"), after
// type_group_from_value.
const char* type_group_folder_name(uint32_t value);

// Results of a block check. Any other value acts as BLOCK_CONTINUE.
enum block_result_t : int {
  BLOCK_CONTINUE = 1,  // the file goes on
  BLOCK_COMPLETE = 2,  // the file ends with this block
  BLOCK_INVALID = 3,   // the file is broken: its size becomes 0 and it is rejected
};

// Registers the format's signatures with header_sig_register, each with the
// given tally.
typedef void (*format_register_fn)(format_tally_t* tally);

// Nonzero when a header of the format starts at buf, else 0 (callers test
// for nonzero only). At least buf_size bytes are readable from buf and the
// previous block lies in front of it. next arrives with a null tally; a check
// that accepts clears it with file_recovery_clear and fills at least `ext`;
// one that refuses leaves it untouched. A check judges the header alone:
// what a header found inside a file in progress is to that file is the
// file's own answer (its `holds`), which the lookup asks.
typedef int (*header_check_fn)(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// buf is the previous block followed by the new one (buf_size = twice the
// block size); fr->size is the new block's offset in the file. Returns a
// block_result_t.
typedef int (*block_check_fn)(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Final-size check, run with the temporary file still open: sets fr->size to
// the final size, 0 to reject.
typedef void (*file_check_fn)(file_recovery* fr);

// Runs after a kept file was closed; may rename it. The result is ignored.
typedef int (*renamer_fn)(file_recovery* fr);

// What the file in progress says of a header that a format's check accepted
// inside it, at file offset off:
// - HOLD_NONE: nothing of the file is known to lie there; the header starts
//   a new file and the one in progress ends in front of it.
// - HOLD_CLAIM: a size or table of the file covers the offset (a declared
//   size, a member's data, a volume size), but nothing of its structure
//   points there. On reused media such a claim is often a deleted file's
//   surviving header over newer files, so the header is carved as a file of
//   its own as well, once the file in progress is complete (unless it then
//   proves the offset).
// - HOLD_PROOF: the file's own structure points there (a member header
//   reached by walking every record before it, a member's data start, an
//   entry of its central directory, a sample table, an allocation chain,
//   a directory record's extent): the header is the file's content.
enum hold_t : int {
  HOLD_NONE = 0,
  HOLD_CLAIM = 1,
  HOLD_PROOF = 2,
};

// The one question the file in progress answers about a header found inside
// it: off is the header's offset in the file, inner the format whose check
// accepted it. While the file is being carved, buf is the header's block as
// the check saw it (buf_size readable bytes, the previous block in front),
// which a format may read to see its structure go on there. Once the file is
// complete (its final-size check has run, its copy is still open), the
// question is asked again with a null buf about each header it claimed:
// formats whose proof comes after the data (a movie's sample tables behind
// its media, a document's allocation chains) answer from it then. Read only.
typedef hold_t (*holds_fn)(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner,
                           const unsigned char* buf, uint32_t buf_size);

// The size limit of most formats: 2 TiB less one byte.
constexpr uint64_t kSizeLimitDefault = 0x1FFFFFFFFFFULL;

// One file format; a constant identified by its address.
struct format_descriptor_t {
  const char* ext;          // extension text ("jpg"); a few hold patterns ("gm*")
  const char* format_name;  // description; may be empty
  uint64_t size_limit;      // carving stops adding blocks at this size; 0 = none
  uint32_t type_group;      // a type_group_t value
  uint32_t produces_file;   // 1 = a temporary file is written per file found
  uint32_t on_by_default;   // copied into the enable list at every reset
  format_register_fn register_fn;  // null registers nothing
};

// One row of the enable list.
struct format_enable_t {
  const format_descriptor_t* descriptor;  // null ends the list
  uint32_t enabled;                       // any nonzero value counts
};

// Per-run counters of one enabled format. A pointer to its tally is how the
// engine names a format during a run.
struct format_tally_t {
  uint32_t headers_left;  // headers of this format still marked after a pass
  uint32_t files_kept;    // files of this format kept by finishing
  const format_descriptor_t* descriptor;  // null in the array's end element
};

// One registered header signature.
struct header_sig_t {
  list_link list;
  const unsigned char* magic;  // not owned: must stay valid for the whole run
  uint32_t magic_len;          // may be 0
  uint32_t magic_offset;       // position of the bytes inside a block
  header_check_fn check;
  format_tally_t* tally;  // not owned
};

// One table of the index: the bucket of a block is chosen by its byte at
// key_offset.
struct first_level_table_t {
  list_link buckets[256];  // lists of header_sig_t
  list_link list;
  uint32_t key_offset;
};

// Bytes at the start of a block that the lookup may read: a header check is
// always handed at least this many.
constexpr uint32_t kHeaderSigWindow = 65536;

// Signatures registered but not yet indexed, in order of registration
// until header_sig_sort_pending (or the index build) sorts them.
extern list_link header_sig_pending;
// The index: first-level tables in visiting order.
extern list_link first_level_tables;

// Three-way order of signatures: zero-length first, then by offset, then by
// bytes (unsigned, over the shorter length), and of two where one is a
// prefix of the other the longer first.
int header_sig_compare(const header_sig_t* a, const header_sig_t* b);

// Adds a signature to the pending list; the index build sorts the list once,
// so it ends up after every signature that does not compare greater. Refuses, logs and returns -1 a signature that would make
// the lookup read outside its window (offset + length beyond
// kHeaderSigWindow, or a zero-length one at or past it), a null check, or
// null bytes with a nonzero length; returns 0 when registered.
int header_sig_register(uint32_t magic_offset, const void* magic, uint32_t magic_len,
                        header_check_fn check, format_tally_t* tally);

// Sorts the pending list by header_sig_compare, equal signatures in order of
// registration.
void header_sig_sort_pending();

// Number of header_sig_compare calls so far (registration stays n log n).
extern uint64_t header_sig_compare_count;

// Sorts the pending signatures and moves them into the index, building the
// tables from the last signature to the first; returns how many moved.
uint32_t header_sig_index_pending();

// Builds the run's tally array (one element per enabled row in list order,
// then an end element with a null descriptor), calls the register functions
// and builds the index. Leftovers of a run that was never freed are
// discarded first. The caller frees the array with free() at the run's end.
format_tally_t* format_registry_build(const format_enable_t* list);

// Frees every table of the index with its signatures, and any signature
// still pending. The magic bytes belong to their registrant.
void header_sig_free_all();

// Looks one block up: visits the tables in order, in each the bucket of the
// block's byte at the key position, and asks the check of every signature
// whose bytes match, until one answers nonzero. Then stores that signature's
// tally in next->tally and returns it; null when no check accepted.
// Signatures that would reach past buf_size are skipped.
//
// When a check accepted while a file is in progress, *hold (when given)
// receives what that file says of the block (its `holds` asked about
// current->size, the block's offset in it); HOLD_NONE without a file, or
// when the file cannot tell. The lookup itself decides nothing: the caller
// adopts the header, or keeps it with the file in progress.
format_tally_t* header_sig_lookup(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                                  const file_recovery* current, file_recovery* next, hold_t* hold = nullptr);
