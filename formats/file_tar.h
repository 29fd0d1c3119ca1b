// tar archives: 512-byte records, a member header (with the "ustar" magic
// at 257 and a checksum) before each member's data, two zero records at the
// end and zero padding to the writer's record size. Scan thread only.
#pragma once

#include <cstdint>

#include "engine/carve/file_recovery.h"

int header_check_tar(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// A V7 member header (no magic): its fields octal and its checksum right;
// then as header_check_tar.
int header_check_tar_v7(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);

// Walks the member headers as the blocks arrive; the file ends with the
// block where the zero padding after the end records stops (a record that
// is not zero, or the 10240-byte record size).
int block_check_tar(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

// The archive's end with its padding, when the walk got there; otherwise
// the carved size stays.
void final_size_tar(file_recovery* fr);

// What the archive in progress says of a header at off: proved where its
// walk put the next record (a member header, an end record) or a member's
// data start, claimed elsewhere inside a member's data, nothing of it past
// what the walk reached or once the walk is lost.
hold_t holds_tar(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf, uint32_t buf_size);
