// Flash video. The header check tests the flags and the header size; the
// block check then follows the tags: each one is preceded by the size of
// the tag before it, so a chain that does not add up is a broken file, and
// a tag head that cannot be a tag (a type from 64 on, no data, a stream id)
// is where the file has ended.
#include "formats/file_flv.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kFlvSignature[4] = {'F', 'L', 'V', 0x01};

constexpr uint32_t kOffFlags = 4;
constexpr uint32_t kOffHeaderSize = 5;
constexpr uint8_t kFlagsAllowed = 0x05;  // bit 0 video, bit 2 audio
constexpr uint32_t kMinHeaderSize = 9;
constexpr uint32_t kPrevSizeBytes = 4;  // u32 BE size of the tag before
constexpr uint32_t kTagHeadSize = 11;   // type, u24 data size, time, u24 stream id
// A previous-tag size and the tag head after it.
constexpr uint32_t kStepHeadSize = kPrevSizeBytes + kTagHeadSize;
// Below this block size a previous-tag size and a tag head may straddle
// more than the window: the file gets an open end.
constexpr uint32_t kMinTagBlockSize = 15;
// Tag types at or above this value are not tags.
constexpr uint8_t kFirstNonTagType = 64;

// Data size of the last tag followed, and whether the walk met the end of
// the chain: kept on the file, since its final size reads them after the
// header of the next file has been checked.
struct tag_walk_t {
  uint64_t last_tag_data_size = 0;
  bool chain_ended = false;
};

}  // namespace

int header_check_flv(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffHeaderSize + 4)) return 0;
  if ((v.u8(kOffFlags) & ~kFlagsAllowed) != 0) return 0;
  const uint32_t header_size = v.be32(kOffHeaderSize);
  if (header_size < kMinHeaderSize) return 0;
  file_recovery_clear(next);
  next->ext = "flv";
  if (next->blocksize >= kMinTagBlockSize) {
    next->state.emplace<tag_walk_t>();
    next->expected_size = header_size;
    next->block_check = block_check_flv;
    next->file_check = final_size_flv;
  }
  return 1;
}

int block_check_flv(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // A record the header check did not start the walk of starts it here.
  tag_walk_t* walk = fr->state.get<tag_walk_t>();
  if (walk == nullptr) walk = fr->state.emplace<tag_walk_t>();
  // Each step reads a previous-tag size and a tag head lying wholly inside
  // the window with a byte after them, and moves at least 15 bytes on: the
  // loop ends.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kStepHeadSize + 1, &at) == WINDOW_INSIDE) {
    const uint32_t prev_size = v.be32(at);
    // The first tag of the file follows a previous-tag size of 0.
    const bool first_tag = prev_size == 0 && fr->expected_size < fr->blocksize;
    if (!first_tag && prev_size != walk->last_tag_data_size + kTagHeadSize) {
      fr->error_at = fr->expected_size;
      return BLOCK_INVALID;
    }
    const uint64_t tag = at + kPrevSizeBytes;
    const uint8_t type = v.u8(tag);
    const uint32_t data_size = static_cast<uint32_t>(v.be(tag + 1, 3));
    const uint32_t stream_id = static_cast<uint32_t>(v.be(tag + 8, 3));
    walk->last_tag_data_size = data_size;
    if (type >= kFirstNonTagType || data_size == 0 || stream_id != 0) {
      fr->expected_size += kPrevSizeBytes;
      walk->chain_ended = true;
      return BLOCK_COMPLETE;
    }
    fr->expected_size = sat_add64(fr->expected_size, kStepHeadSize, data_size);
  }
  return BLOCK_CONTINUE;
}

void final_size_flv(file_recovery* fr) {
  // A file that ends within a step head of a block's end, right before
  // another file's header, leaves the walk at its closing previous-tag
  // size: that size still belongs to the file when it matches the last tag.
  const tag_walk_t* walk = fr->state.get<tag_walk_t>();
  if (walk != nullptr && !walk->chain_ended && fr->stream != nullptr &&
      sat_add64(fr->expected_size, kPrevSizeBytes) <= fr->size) {
    unsigned char tail[kPrevSizeBytes];
    if (stream_read_at(fr->stream, fr->expected_size, tail, sizeof(tail)) == sizeof(tail) &&
        byte_view(tail, sizeof(tail)).be32(0) == walk->last_tag_data_size + kTagHeadSize) {
      fr->size = fr->expected_size + kPrevSizeBytes;
      return;
    }
  }
  file_check_expected(fr);
}

void register_flv(format_tally_t* tally) {
  register_magic(0, kFlvSignature, header_check_flv, tally);
}
