// JPEG pictures (JFIF, Exif and plain streams, Multi-Picture files of
// several JPEG images). A segment is a marker FF xx followed by a big-endian
// u16 length that counts itself and the content, so the next marker lies at
// marker offset + 2 + length. Exposed for the tests and for the modules that
// compare a file's checks with these. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_jpg(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Follows the header segments up to the start of scan.
int block_check_jpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Scans entropy-coded data for the end-of-image marker.
int block_check_jpg_scan(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Follows the table segments between two scans of a progressive (or
// multi-scan) picture up to the next start of scan.
int block_check_jpg_tables(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// What a picture in progress says of a header at file offset off: the
// thumbnail its Exif (IFD1) or Photoshop (APP13) segment places, or a
// further image its Multi-Picture index places, is its own. A header inside
// a header segment whose length the walk read is claimed; once the picture
// is complete (buf null), it is its own when the kept picture's segments,
// walked from the start of the image it lies in, pass over it. Anywhere
// else, nothing.
// Reads back the kept copy and puts its position back.
hold_t holds_jpg(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);

void final_size_jpg(file_recovery* fr);
void final_size_jpg_mpo(file_recovery* fr);

// False for the codes that end the header walk: 00, 01, SOI, EOI, SOS, DF.
bool jpg_marker_is_valid(uint8_t code);
// Height and width from the first SOF0 segment of the picture that starts
// pic; both 0 when there is none.
void jpg_read_dimensions(byte_view pic, uint32_t* height, uint32_t* width);
// 0 valid, 2 invalid: the DHT segment at marker offset i of v, seg_size
// bytes long with its marker (what lies past v's end is not looked at).
int jpg_validate_dht(byte_view v, uint64_t i, uint64_t seg_size);
// 0 valid, 1 invalid: the baseline frame header at marker offset i of v.
int jpg_validate_sof0(byte_view v, uint64_t i);

// End of the last image listed by a Multi-Picture index (mp: the MP header,
// a TIFF header, as much of it as is in memory; mp_file_offset: its offset
// in the file); 0 when the index is invalid.
uint64_t jpg_measure_mpo(byte_view mp, uint64_t mp_file_offset);
uint64_t jpg_measure_mpo_be(byte_view mp, uint64_t mp_file_offset);
uint64_t jpg_measure_mpo_le(byte_view mp, uint64_t mp_file_offset);

// Re-reads the first 320 KiB of the kept file and sets error_at to the first
// damage found in its marker structure (and its Exif thumbnail's); 0 when
// none. A failed read leaves error_at as it was.
void jpg_verify_structure(file_recovery* fr);
