// MPEG-1 and MPEG-2 program streams and video streams: the start-code
// header checks, the packet sizes and the packet walk, open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"

// The length of the packet that starts at p's first byte, or 0 when p holds
// no start code this module can size or is shorter than a packet head
// (14 bytes).
uint32_t mpg_packet_length(byte_view p);

int header_check_mpg_sequence(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mpg_visual(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mpg_pack(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_mpg_system(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_mpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Follows an elementary video stream from start code to start code:
// expected_size is where the search for the next start code resumes,
// verified_to the end of the last nonzero byte seen, extra its flags (bit 0
// once the end is known, which expected_size then holds). A group of
// pictures whose time code is back at zero ends the stream before it.
int block_check_mpg_video(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final size of an elementary video stream: the end found by the block
// check, else the end of its last nonzero byte; never more than carved.
void file_check_mpg_video(file_recovery* fr);
// Fills an accepted record: "mpg", and the packet walk when blocks can hold
// a packet head. Returns 1.
int mpg_start_file(file_recovery* next);
// What a stream in progress says of a header found inside it at file offset
// off: its own (a proof) where its walk puts the next packet (a program
// stream: a packet of the system layer) or, in an elementary video stream,
// the next start code, unless a stream starts there (a pack with a clock
// reference of zero, a sequence header whose first group of pictures has
// the time code of a stream's start); claimed inside the packet the walk is
// in, whose length its head declares; nothing otherwise.
hold_t holds_mpg(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
