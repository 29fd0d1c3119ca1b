// RIFF containers ("RIFF", little-endian u32 size, form type, then chunks of
// id, size and data padded to an even length) and the big-endian RIFX.
// final_size_require_expected is shared: the Fuji raw module installs it.
// Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_riff(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_rifx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Follows the top-level RIFF chunks of an OpenDML AVI ("AVI " then "AVIX"
// chunks); expected_size holds the file offset of the next one. The file
// ends with the block where a chunk that is not "RIFF"/"AVIX" starts. It
// also walks the chunks inside them (entering every list), as the block
// check of the other forms does.
int block_check_avix(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Follows the chunks whose ids end in "db" that a camera AVI writes after
// its first RIFF chunk; expected_size holds the offset of the next one.
int block_check_avi(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// What a RIFF file in progress says of a header found inside it at file
// offset off: its own (a proof) where its chunk walk puts a chunk header,
// or where the data of the chunk whose header the walk passed right in
// front of it starts (a frame of an AVI, a WebP's Exif); claimed by the
// declared size elsewhere inside it (an AVI, and a wave file or a WebP
// whose chunks agree with its size); nothing otherwise. Once the file is
// kept (buf null, its copy readable): a proof where an AVI's index names a
// chunk or its data, or where a WebP's Exif names its thumbnail.
hold_t holds_riff(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size);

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
