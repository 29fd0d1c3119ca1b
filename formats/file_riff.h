// RIFF containers ("RIFF", little-endian u32 size, form type, then chunks of
// id, size and data padded to an even length) and the big-endian RIFX.
// block_check_avi and final_size_require_expected are shared: the JPEG
// recogniser compares a file's block check with block_check_avi (and asks
// riff_video_chunk_ends_at) so that the frames of an AVI do not start new
// pictures, and the Fuji raw module installs final_size_require_expected.
// Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_riff(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next);
int header_check_rifx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                      const file_recovery* current, file_recovery* next);

// Follows the top-level RIFF chunks of an OpenDML AVI ("AVI " then "AVIX"
// chunks); expected_size holds the file offset of the next one. The file
// ends with the block where a chunk that is not "RIFF"/"AVIX" starts.
// extra holds the file offset just past the new block when that block ends
// with the head of a video chunk ("##dc" or "##db"), else 0.
int block_check_avix(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Whether a video chunk's head of the AVI in progress ends right at file
// offset off, as block_check_avix saw it: a JPEG header there is a frame.
bool riff_video_chunk_ends_at(const file_recovery* fr, uint64_t off);
// Follows the chunks whose ids end in "db" that a camera AVI writes after
// its first RIFF chunk; expected_size holds the offset of the next one.
int block_check_avi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// Walks the RIFF chunks of the kept file. The size becomes the end of the
// last chunk when it reaches expected_size; 0 when a chunk header inside
// cannot be read or the chunks end beyond the carved data.
void final_size_riff(file_recovery* fr);

// Walks the chunks between first and last (file offsets) of a RIFF or LIST
// chunk; sets error_at to the offset of the first chunk header it cannot
// read. depth counts the LIST levels (at most 5).
void riff_walk_chunks(file_recovery* fr, uint32_t depth, uint64_t first, uint64_t last);

// Size 0 when the file declares more bytes than were carved; otherwise the
// carved size stays.
void final_size_require_expected(file_recovery* fr);
