// InDesign documents: two 4096-byte master pages open the file; the newer
// one (the larger sequence number) gives the count of database pages, and
// the contiguous object streams that follow those pages are walked to the
// file's end, which InDesign pads to a whole page. A header found inside
// the document is claimed by the page count or by the length of the stream
// it lies in, and is the document's own where a stream's data starts.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// The master page's class id followed by the text "DOCUMENT".
const unsigned char kInddMagic[24] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5, 0xBD, 0x31, 0xEF, 0xE7,
                                      0xFE, 0x74, 0xB7, 0x1D, 'D',  'O',  'C',  'U',  'M',  'E',  'N',  'T'};
// The id that opens every contiguous object stream.
const unsigned char kStreamMarker[16] = {0xDE, 0x39, 0x39, 0x79, 0x51, 0x88, 0x4B, 0x6C,
                                         0x8E, 0x63, 0xEE, 0xF8, 0xAE, 0xE0, 0xDD, 0x38};

constexpr uint64_t kPageSize = 4096;
// Master page fields, little-endian, offsets from the page's start.
constexpr uint64_t kOffByteOrder = 0x18;   // u8, 1 or 2
constexpr uint64_t kOffSequence = 0x108;   // u64, the newer page has the larger number
constexpr uint64_t kOffPageCount = 0x118;  // u32, database pages, master pages included

constexpr size_t kStreamHead = 32;
constexpr uint64_t kOffStreamLength = 24;  // u32, the stream's data
constexpr uint64_t kStreamOverhead = 64;   // the 32-byte head and the 32-byte tail
// A stream takes at least 64 bytes, so a walk over a kept file stops at its
// end well before this; the cap only bounds a walk over absurd data.
constexpr uint32_t kMaxInddStreams = 1u << 24;

}  // namespace

void final_size_indd(file_recovery* fr);

namespace {

// What the document says of off: the database pages claim it; past them,
// the streams are walked from its kept copy up to off: the start of a
// stream's data is the document's, the rest of a stream is claimed by its
// length, and past the last stream the document says nothing.
hold_t holds_indd(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                  uint32_t) {
  uint64_t p = fr->expected_size;
  if (off < p) return HOLD_CLAIM;
  if (fr->stream == nullptr) return HOLD_NONE;
  const int64_t position = kept_tell(fr->stream);
  hold_t hold = HOLD_NONE;
  for (uint32_t n = 0; p < off && n < kMaxInddStreams; ++n) {
    unsigned char head[kStreamHead];
    const size_t got = stream_read_at(fr->stream, p, head, sizeof(head));
    const byte_view h(head, got);
    if (!h.has(0, kStreamHead) || !h.equals(0, kStreamMarker, sizeof(kStreamMarker))) break;
    const uint64_t end = sat_add64(p, h.le32(kOffStreamLength), kStreamOverhead);
    if (off < end) {
      hold = off == p + kStreamHead ? HOLD_PROOF : HOLD_CLAIM;
      break;
    }
    p = end;
  }
  if (position >= 0) kept_seek(fr->stream, static_cast<uint64_t>(position));
  return hold;
}

}  // namespace

int header_check_indd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, 2 * kPageSize)) return 0;
  // The second master page wins a tie: it is written last.
  const uint64_t page = v.le64(kPageSize + kOffSequence) >= v.le64(kOffSequence) ? kPageSize : 0;
  const uint8_t order = v.u8(page + kOffByteOrder);
  if (order != 1 && order != 2) return 0;
  const uint32_t pages = v.le32(page + kOffPageCount);
  if (pages == 0) return 0;
  file_recovery_clear(next);
  next->ext = "indd";
  next->expected_size = static_cast<uint64_t>(pages) * kPageSize;
  next->file_check = final_size_indd;
  next->holds = holds_indd;
  return 1;
}

void final_size_indd(file_recovery* fr) {
  uint64_t p = fr->expected_size;
  if (p > fr->size) {
    fr->size = 0;
    return;
  }
  for (uint32_t n = 0; p < fr->size && n < kMaxInddStreams; ++n) {
    unsigned char head[kStreamHead];
    const size_t got = stream_read_at(fr->stream, p, head, sizeof(head));
    if (got == 0) {
      fr->size = 0;
      return;
    }
    const byte_view h(head, got);
    if (!h.has(0, kStreamHead) || !h.equals(0, kStreamMarker, sizeof(kStreamMarker))) break;
    p = sat_add64(p, h.le32(kOffStreamLength), kStreamOverhead);
  }
  const uint64_t end = p > UINT64_MAX - (kPageSize - 1) ? UINT64_MAX : (p + kPageSize - 1) / kPageSize * kPageSize;
  fr->size = end > fr->size ? 0 : end;
}

void register_indd(format_tally_t* tally) {
  register_magic(0, kInddMagic, header_check_indd, tally);
}
