// MPEG transport streams of 188- and 192-byte packets: the checks shared by
// the "m2ts" and "ts" descriptors, open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"

int header_check_m2ts(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_m2ts_188(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// Record walks over the packets: the first packet without its sync byte
// ends the stream.
int block_check_m2ts(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_m2ts_188(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// What a stream in progress says of a header found inside it at file offset
// off: its own (a proof) where the packet walk expects the next packet and
// one stands there; nothing otherwise (packets have a fixed length).
hold_t holds_m2ts(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                  uint32_t buf_size);
int rename_m2ts(file_recovery* fr);
int rename_m2ts_188(file_recovery* fr);
