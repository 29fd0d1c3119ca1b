// TIFF structure helpers shared by the TIFF-based modules (plain TIFF and the
// camera raw files that keep its header, Olympus ORF, Panasonic RW2), the
// JPEG recogniser (the Exif segment is a TIFF header in memory) and the HD
// Photo module, which installs final_size_tif as its own final-size check.
//
// A TIFF header is 8 bytes: "II" (little-endian) or "MM" (big-endian), a
// 16-bit magic, and the u32 offset of IFD0. An IFD is a u16 entry count,
// that many 12-byte entries (u16 tag, u16 type, u32 count, u32 value or
// offset of the values), and the u32 offset of the next IFD. Every offset
// is relative to the header's first byte. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

// Tags the modules read.
constexpr uint16_t kTiffTagMake = 271;
constexpr uint16_t kTiffTagStripOffsets = 273;
constexpr uint16_t kTiffTagStripByteCounts = 279;
constexpr uint16_t kTiffTagDateTime = 306;
constexpr uint16_t kTiffTagTileOffsets = 324;
constexpr uint16_t kTiffTagTileByteCounts = 325;
constexpr uint16_t kTiffTagSubIfds = 330;
constexpr uint16_t kTiffTagJpegOffset = 513;
constexpr uint16_t kTiffTagJpegLength = 514;
constexpr uint16_t kTiffTagPrivateIfd = 33424;
constexpr uint16_t kTiffTagPhotoshop = 34377;  // Photoshop's image resources
constexpr uint16_t kTiffTagExifIfd = 34665;
constexpr uint16_t kTiffTagGpsIfd = 34853;
constexpr uint16_t kTiffTagDateTimeOriginal = 36867;
constexpr uint16_t kTiffTagDateTimeDigitized = 36868;
constexpr uint16_t kTiffTagMakerNote = 37500;
constexpr uint16_t kTiffTagInteropIfd = 40965;
constexpr uint16_t kTiffTagImageOffset = 48320;
constexpr uint16_t kTiffTagImageByteCount = 48321;
constexpr uint16_t kTiffTagAlphaOffset = 48322;
constexpr uint16_t kTiffTagAlphaByteCount = 48323;
constexpr uint16_t kTiffTagDngVersion = 50706;
constexpr uint16_t kTiffTagDngPrivateData = 50740;

// Answer of the in-memory lookups when the tag is not there.
constexpr uint64_t kTiffNoTag = UINT64_MAX;
// Answer of the walks when the structure is broken.
constexpr uint64_t kTiffWalkFailed = UINT64_MAX;

// Bytes per value of a field type: 2 for SHORT and SSHORT; 4 for LONG,
// SLONG, FLOAT and IFD; 8 for RATIONAL, SRATIONAL, DOUBLE and the 64-bit
// types 16 to 18; 1 for any other type (types above 18 are unknown).
uint32_t tiff_type_width(uint16_t type);

// Looks a tag up in a TIFF header held in memory (the view starts at the
// header's first byte): IFD0, then the Exif IFD that IFD0 points to, then
// IFD1. Returns the entry's u32 value (for an offset tag, the offset of its
// data from the header's first byte; the caller checks that the data lies
// inside the view before reading it), or kTiffNoTag. *unknown (may be null)
// gets the lowest offset of the fourth byte of an entry looked at whose type
// is above 18; 0 when none was met.
uint64_t tiff_find_tag_be(byte_view tiff, uint16_t tag, uint64_t* unknown);
uint64_t tiff_find_tag_le(byte_view tiff, uint16_t tag, uint64_t* unknown);

// The same lookup in the single IFD at ifd_off.
uint64_t tiff_ifd_find_be(byte_view tiff, uint64_t ifd_off, uint16_t tag, uint64_t* unknown);
uint64_t tiff_ifd_find_le(byte_view tiff, uint64_t ifd_off, uint16_t tag, uint64_t* unknown);

// The picture's date from DateTimeOriginal, DateTimeDigitized or DateTime
// (the first whose 19 characters lie inside the view), seconds since 1970
// in local time; 0 when none is usable or the header is neither "II" nor "MM".
uint64_t tiff_date_from_exif(byte_view tiff);

// Value of a single-valued entry from its value bytes (the entry's last 4):
// BYTE, SHORT, LONG and IFD values; 0 for other types, and for a field the
// view does not hold.
uint32_t tiff_read_value_be(uint16_t type, byte_view value);
uint32_t tiff_read_value_le(uint16_t type, byte_view value);

// Walks the IFD at ifd_off of the kept file (fr->stream), everything it
// points to (sub-IFDs, the Exif, GPS and interoperability IFDs, maker notes
// of a known layout, strips, tiles, thumbnails, each entry's own data) and
// the chain of next IFDs after it. Returns the furthest file offset
// referenced, or kTiffWalkFailed when the structure is broken. depth is the
// nesting depth (sub-IFDs), chain the number of next-IFD steps already
// taken. *sized (may be null) is false when the walk met something it
// cannot size (an unknown pointer, a maker note of unknown layout, a broken
// side IFD, a cap): bytes past the end may then belong to the file.
uint64_t tiff_walk_ifd_be(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain,
                          bool* sized = nullptr);
uint64_t tiff_walk_ifd_le(file_recovery* fr, uint32_t ifd_off, uint32_t depth, uint32_t chain,
                          bool* sized = nullptr);

// What a TIFF-based file in progress says of a header at file offset off,
// from the directories in its kept bytes: data they place there (a strip, a
// tile, a JPEG thumbnail or preview, also one a known maker note places, a
// thumbnail in Photoshop's resources, the start of an entry's own data such
// as a JpgFromRaw preview) is its own; a header in front of a directory they
// point to past the bytes carved so far is claimed (the final walk reads
// that directory, so a cut file is found out); anywhere else, nothing. Asked
// again once the file is complete, when directories written after the data
// have been carved too. Reads the kept file and puts the stream's position
// back.
hold_t holds_tif(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);

// Final-size check of every TIFF-based format: walks the IFDs of the kept
// file and rejects it (size 0) when they are broken or reference bytes
// beyond the carved data; otherwise cuts it to the furthest referenced byte
// when the walk sized everything, and keeps the carved size when it did not.
void final_size_tif(file_recovery* fr);

// Header checks of the plain TIFF module, exposed for the tests.
int header_check_tif_be(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_tif_le(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_orf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_rw2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
