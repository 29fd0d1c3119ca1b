// MPEG audio streams of layers II and III (MP3 files and raw MPEG audio),
// started by an ID3v2 tag or by two consecutive frame headers, followed
// frame by frame and over the tags that players append (APE, ID3v1,
// Lyrics3 and the Brava Software tag). Exposed for the tests. Scan thread
// only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/common/byte_view.h"

int header_check_id3(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mp3(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Steps over the zero padding behind an ID3v2 tag, then hands over to
// block_check_mp3 on the same window. expected_size is the cursor.
int block_check_id3(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Follows frames and trailing tags; the file ends (BLOCK_COMPLETE) at the
// first byte that is neither, its size being expected_size.
int block_check_mp3(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// What an MP3 in progress says of a header found inside it at file offset
// off: its own (a proof) where its walk puts the record there (the next
// frame, unless an encoder's summary frame opens the next file there; the
// MPEG or FLAC audio right after the ID3v2 tag and its zero padding);
// claimed inside the leading ID3v2 tag or a tag appended within the stream;
// nothing otherwise. Once the file is kept (buf null, its copy readable), a
// proof where the leading tag's frames place the offset (id3v2_places).
hold_t holds_mp3(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);

// Whether the ID3v2 tag at file offset tag_at of a kept file (stream, limit
// bytes) places file offset off: the header of a frame that the walk of its
// frames reaches, or the start of the picture of an attached picture frame
// (the cover). False for a tag whose bytes are unsynchronised.
bool id3v2_places(FILE* stream, uint64_t limit, uint64_t tag_at, uint64_t off);

// Length in bytes of the frame whose 4-byte header starts hdr, 0 when it is
// no valid layer II/III frame (sync, version, layer, rates) or hdr is
// shorter than a header.
uint32_t mp3_frame_length(byte_view hdr);

// Offset just past the first occurrence of the 9-character text in window,
// 0 when there is none.
uint32_t mp3_find_text(byte_view window, const char* text);

// Length of a Brava Software tag at offset in v, 0 when there is none or
// when it does not lie wholly inside v.
uint32_t mp3_measure_brava_tag(byte_view v, uint64_t offset);
