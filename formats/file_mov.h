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
int block_check_mov(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int rename_mov(file_recovery* fr);
