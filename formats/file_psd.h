// Photoshop documents (PSD and PSB): header checks, the section steps and
// the final-size checks, open to tests.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"

int header_check_psd(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int header_check_psb(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next);
int block_check_psd(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psb(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psd_resources(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psb_resources(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psd_layers(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psb_layers(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// Kept for documents carved with the open end: removes the final-size check.
int block_check_open_end(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
// After the sections: the document ends with the block that reaches the
// largest image data its header allows (for any compression), and its final
// size is cut to the bound of the compression it names.
int block_check_psd_image(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
int block_check_psb_image(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);
void final_size_psd_image(file_recovery* fr);
void final_size_psb_image(file_recovery* fr);
void final_size_psd(file_recovery* fr);
void final_size_psb(file_recovery* fr);
// What a Photoshop document in progress says of a header at file offset
// off: the thumbnail that its image resources place (resource 1036 or 1033:
// its JFIF data after the resource's 28-byte thumbnail header) is its own;
// anywhere else, nothing.
hold_t holds_psd(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
hold_t holds_psb(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size);
// Whether the Photoshop image resources at file offsets [start, end) of a
// kept copy (a Photoshop document's resources section, a JPEG's APP13
// segment, a TIFF's Photoshop tag) place a thumbnail's JFIF data at off.
// Reads the resources' heads up to limit (the copy's bytes) and leaves the
// stream's position where the reads end.
bool psd_resources_thumbnail_at(FILE* stream, uint64_t start, uint64_t end, uint64_t limit, uint64_t off);
// The big-endian 8-byte length at position; 0 when the view does not hold it.
uint64_t psb_read_u64(byte_view buf, uint64_t position);
