// Checks and searches that several format modules share: a forward byte
// search in memory, the final-size checks that cut a file after its last
// footer (with or without the line end that follows it), the header check of
// the two unrelated "sit" formats, and the record walk that block checks use
// to follow length-prefixed records through the carved stream.
// Scan thread only (they work on the file in progress or a block buffer).
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

// The lowest offset p <= last_start at which the needle_len bytes of needle
// occur in haystack, or byte_view::npos. last_start is the highest offset a
// match may begin at; a last start beyond haystack.size - needle_len is
// pulled back to it, so every window tested lies inside the view. Nothing is
// read when the haystack is shorter than the needle. Case-sensitive, byte for
// byte.
uint64_t mem_search(byte_view haystack, const void* needle, uint32_t needle_len, uint64_t last_start);

// Same, with the usual last start (the whole view searched).
inline uint64_t mem_search(byte_view haystack, const void* needle, uint32_t needle_len) {
  return mem_search(haystack, needle, needle_len, UINT64_MAX);
}

// Final-size check of the engineering-model files (prt, mfg, tph, asm, drw,
// frm), which end with "#END_OF_UGC" and one line-end byte: the size ends one
// byte past the last such footer; 0 (rejected) without one.
void final_size_ugc_footer(file_recovery* fr);

// Header check of the StuffIt archive and of the Mikron thermal picture: the
// registered signature is the whole test. Extension "sit", no sizes or
// checks: the file runs until the next recognised header or its size limit.
int header_check_sit(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Cuts the kept file right after the last occurrence of footer, then takes
// one line end that follows it (LF, CR LF or CR). A file without the footer
// gets size 0 (rejected). Used by final-size checks that pass their footer.
void trim_to_footer_and_eol(file_recovery* fr, const unsigned char* footer, uint32_t footer_len);

// One kind of length-prefixed record for record_walk_block.
struct record_walk_t {
  uint32_t head_size;  // H: bytes of a record head
  // Whether the head (a view of exactly head_size bytes) starts a good
  // record; when it does, *length receives the record's total length (head
  // included). A length of 0 counts as a bad record: the walk could never
  // move on.
  bool (*read_head)(byte_view head, uint64_t* length);
  // In place of read_head, for records whose test depends on what the
  // file's header said (kept in its state): the same question, asked with
  // the file. Null: read_head answers.
  bool (*read_head_of)(const file_recovery* fr, byte_view head, uint64_t* length) = nullptr;
};

// The record walk of a block check over its two-block window: expected_size
// holds the file offset of the next record. Every record head that lies in the two-block window with
// at least one byte after it is tested; BLOCK_COMPLETE at the first bad one
// (expected_size is then its offset, the file's end for file_check_expected),
// BLOCK_CONTINUE when the records run past the window. verified_to holds the
// offset of the last record found good, so a final-size check can drop a
// record that the carved data cuts off.
int record_walk_block(byte_view window, file_recovery* fr, const record_walk_t* kind);
