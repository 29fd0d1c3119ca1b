// QuickTime atoms and ISO base media boxes: QuickTime movies, MP4, M4A, 3GP
// and 3G2 video, HEIC pictures, JPEG 2000 files and Canon CR3 raw pictures.
// Each atom is a big-endian u32 size counting the whole atom, a 4-character
// type, and with a size of 1 a big-endian u64 size after the type. Exposed
// for the tests and for the JPEG recogniser, which asks whether a movie is
// following its atoms. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_mov(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, const file_recovery* current,
                     file_recovery* next);
int header_check_mov_atoms(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                           const file_recovery* current, file_recovery* next);
// Follows the top-level atoms; expected_size holds the next one's offset.
// While it walks, extra holds the file offset where the samples of the
// atom in progress begin when that atom is an "mdat" whose first sample is
// a JPEG picture (motion-JPEG media), a mark of its own when that atom is
// the "moov", else 0.
int block_check_mov(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Whether file offset off of the movie in progress lies among the samples
// of a motion-JPEG "mdat" atom that the atom walk has reached: a JPEG
// header there is one of the movie's frames.
bool mov_jpeg_media_covers(const file_recovery* fr, uint64_t off);
// The vouch of a movie in progress: file offset off lies inside its "moov"
// atom as the atom walk has reached it, so a header there is a picture of
// the movie's metadata (cover art, thumbnail). Its media data vouches for
// nothing: a picture written over a deleted video's tail is no frame.
hold_t holds_mov(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf, uint32_t buf_size);
int rename_mov(file_recovery* fr);
