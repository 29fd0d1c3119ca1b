// Photoshop documents (PSD and PSB): header checks, the section steps and
// the final-size checks, open to tests.
#pragma once

#include <cstdint>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"

int header_check_psd(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next);
int header_check_psb(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next);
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
// True while current is a Photoshop document whose image resources section
// runs past file offset off: a picture starting there is one of its
// resources (the JPEG thumbnail every Photoshop document carries). Reads a
// few bytes of the kept file and puts its stream back.
bool psd_resources_cover(const file_recovery* current, uint64_t off);
// The big-endian 8-byte length at position; 0 when the view does not hold it.
uint64_t psb_read_u64(byte_view buf, uint64_t position);
