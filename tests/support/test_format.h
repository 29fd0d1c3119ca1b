// A small file format that exists only in the tests, so the carving engine
// can be driven end to end with files whose true extent is known.
//
// Every test file starts with a 32-byte header, little-endian:
//   0x00  8 bytes  magic: 0x89 "TVTS" kind letter "\r\n"
//   0x08  u64      declared total size (0 in the footer kind)
//   0x10  u64      time stamp, seconds since 1970
//   0x18  u32      reserved, 0
//   0x1C  u32      CRC-32 register (no inversion) of bytes 0x00..0x1B
// Kinds:
//   "tst" (picture group)  declared size; ends where the size says.
//   "tsf" (video group)    open size; ends after the footer 0x89 "TVEND\r\n".
//   "tsc" (other group)    declared size; a container whose body may hold
//                          other test files. A container in progress says
//                          test_container_hold of every header inside its
//                          declared size: by default it proves them, so the
//                          inner files stay part of it.
//   "tsn" (other group)    like "tst", but the format writes no file.
// Body bytes are filler that never holds 0x89, so no magic or footer appears
// by chance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"

constexpr size_t kTestHeaderSize = 32;
constexpr size_t kTestMagicSize = 8;
constexpr size_t kTestFooterSize = 8;

extern const unsigned char test_magic_tst[kTestMagicSize];
extern const unsigned char test_magic_tsf[kTestMagicSize];
extern const unsigned char test_magic_tsc[kTestMagicSize];
extern const unsigned char test_magic_tsn[kTestMagicSize];
extern const unsigned char test_footer_tsf[kTestFooterSize];

extern const format_descriptor_t format_tst;
extern const format_descriptor_t format_tsf;
extern const format_descriptor_t format_tsc;
extern const format_descriptor_t format_tsn;

// What a test container in progress says of the headers inside its
// declared size (HOLD_PROOF unless a test chooses otherwise; reset it when
// done).
extern hold_t test_container_hold;
// Offsets in a container that it proves whatever test_container_hold says
// (empty unless a test sets them; clear them when done).
extern std::vector<uint64_t> test_container_proofs;

// The four test formats, all enabled, ended by a null row. Tests may change
// `enabled`; reset it when done.
extern format_enable_t test_format_enable_list[];

// The module's own checks, exposed for direct tests.
int header_check_tst(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_tsf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_tsc(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_tsn(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
// BLOCK_COMPLETE once the block being added reaches expected_size.
int block_check_test_expected(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final size = expected_size; a file carved shorter than that is rejected.
void file_check_test_expected(file_recovery* fr);
// BLOCK_COMPLETE at the first footer after the header, keeping its end in
// expected_size.
int block_check_test_footer(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Final size = end of the first footer after the header in the temporary
// file; 0 without one.
void file_check_test_footer(file_recovery* fr);

enum test_file_kind_t { TEST_FILE_LENGTH, TEST_FILE_FOOTER, TEST_FILE_CONTAINER, TEST_FILE_NO_FILE };

// A whole test file of `size` bytes. The footer kind needs at least
// kTestHeaderSize + kTestFooterSize bytes, the others kTestHeaderSize;
// smaller sizes give an empty vector. seed varies the filler.
std::vector<uint8_t> test_file_make(test_file_kind_t kind, size_t size, uint64_t file_time, uint32_t seed);

// A container of `size` bytes whose body holds the given files in order,
// filler around them; empty when they do not fit. With align 0 they lie back
// to back right after the header; otherwise each starts at the next multiple
// of align (from the container's start), so that block-wise carving meets
// their headers.
std::vector<uint8_t> test_file_make_container(size_t size, const std::vector<std::vector<uint8_t>>& inner,
                                              uint64_t file_time, uint32_t seed, size_t align = 0);

// Copies file into image at offset; false (image unchanged) when it does not
// fit.
bool test_file_plant(std::vector<uint8_t>& image, uint64_t offset, const std::vector<uint8_t>& file);

// Writes file into the file at path at offset, creating the file when it
// does not exist and extending it as needed; false on any failure.
bool test_file_write_at(const char* path, uint64_t offset, const std::vector<uint8_t>& file);
