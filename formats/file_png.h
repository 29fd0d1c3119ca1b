// PNG, MNG and JNG: an 8-byte signature, then chunks of a big-endian u32
// data length, a four-letter type, the data and a 4-byte CRC (length + 12
// bytes in all), up to IEND (PNG, JNG) or MEND (MNG). The block checks keep
// the file offset of the next chunk head in expected_size. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_png(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_jng(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Follow the chunk heads in the window: BLOCK_COMPLETE after the end chunk
// (IEND, MEND), BLOCK_INVALID at a type that is not four letters (error_at
// then points at its last byte).
int block_check_png(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_mng(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// What a PNG (or JNG) in progress says of a header at file offset off,
// from its chunks: the JPEG thumbnail that the Exif block of its eXIf chunk
// places is its own; a header elsewhere inside the chunk whose data the walk
// is stepping over is claimed by that chunk's length; past it, nothing.
// Once the file is complete (buf null), a header inside a chunk's data is
// its own when the chunks, walked from the signature, go on to IEND. Reads
// back the kept copy and puts its position back. holds_mng is the same for
// an MNG, whose end chunk is MEND.
hold_t holds_png(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
hold_t holds_mng(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);

// Walks the kept file's chunks from offset 8 to IEND; the size ends right
// after IEND. 0 when the carved bytes stop short of expected_size, when a
// chunk head cannot be read, when IEND ends beyond the carved bytes, or
// when an IHDR is invalid.
void final_size_png(file_recovery* fr);

// Whether the first 13 bytes of ihdr, an IHDR chunk's data, hold a nonzero
// width and height and a bit depth that the colour type allows; false when
// ihdr is shorter.
bool png_check_ihdr(byte_view ihdr);
