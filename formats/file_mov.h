// QuickTime atoms and ISO base media boxes: QuickTime movies, MP4, M4A, 3GP
// and 3G2 video, HEIC pictures, JPEG 2000 files and Canon CR3 raw pictures.
// Each atom is a big-endian u32 size counting the whole atom, a 4-character
// type, and with a size of 1 a big-endian u64 size after the type. Exposed
// for the tests. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_mov(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mov_atoms(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Follows the top-level atoms; expected_size holds the next one's offset.
int block_check_mov(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// What a movie in progress says of a header found inside it at file offset
// off: the next top-level atom where its walk put it is its own (a proof);
// inside the atom the walk is in, that atom's declared size only claims it.
// Once the movie is kept (buf null, its copy readable), a proof where its
// structure places the offset: a top-level atom, an atom or a cover picture
// that the walk of its "moov" reaches, or the start of a sample that its
// sample tables (chunk offsets, samples per chunk, sample sizes) name, in
// whichever order "moov" and "mdat" stand.
hold_t holds_mov(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
int rename_mov(file_recovery* fr);
