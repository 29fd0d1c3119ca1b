// OpenCanvas pictures (.oci): a chain of chunks, each a four-character
// name ("O" and three capital letters) and a little-endian u32 data
// length. The file starts with the "OPIM" chunk; the block check follows
// the chain and the file ends before the first head that is not a chunk.
#include "formats/file_oci.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kOciSignature[8] = {'O', 'P', 'I', 'M', '0', 0, 0, 0};
constexpr uint32_t kChunkHead = 8;  // name, u32 data length
constexpr uint32_t kOffLength = 4;
// Below this block size a chunk head may straddle more than the window:
// the file gets an open end.
constexpr uint32_t kMinWalkBlockSize = 8;

bool is_chunk_name(byte_view v, uint64_t at) {
  return v.has(at, 4) && v.u8(at) == 'O' && is_ascii_upper(v.u8(at + 1)) && is_ascii_upper(v.u8(at + 2)) &&
         is_ascii_upper(v.u8(at + 3));
}

bool read_oci_head(byte_view head, uint64_t* length) {
  if (!is_chunk_name(head, 0)) return false;
  *length = static_cast<uint64_t>(head.le32(kOffLength)) + kChunkHead;
  return true;
}

const record_walk_t kOciChunks = {kChunkHead, read_oci_head};

}  // namespace

int header_check_oci(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The second chunk's name, when it lies in the buffer, must be one
  // (offsets in 64 bits: the length is read from the disk).
  const uint64_t second = static_cast<uint64_t>(v.le32(kOffLength)) + kChunkHead;
  if (second + kChunkHead <= buf_size && !is_chunk_name(v, second)) return 0;
  file_recovery_clear(next);
  next->ext = "oci";
  if (next->blocksize >= kMinWalkBlockSize) {
    next->block_check = block_check_oci;
    next->file_check = file_check_expected;
  }
  return 1;
}

int block_check_oci(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kOciChunks);
}

void register_oci(format_tally_t* tally) {
  register_magic(0, kOciSignature, header_check_oci, tally);
}
