// bzip2 streams: "BZh", the block-size digit and the magic of the first
// block (the BCD digits of pi). A stream ends with the 48-bit end-of-stream
// marker (the BCD digits of the square root of pi, 0x177245385090), the
// combined CRC (32 bits) and zero bits up to a whole byte; neither marker
// is aligned to a byte. The block check looks for the end marker at every
// bit, so the file ends after its last stream: streams written one after
// another (pbzip2 writes one per chunk) belong together, and the file
// proves the next stream's header its own right where one ended. A stream cut
// before its end keeps the carved extent.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kBz2Magic[3] = {'B', 'Z', 'h'};
const unsigned char kBlockMagic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
const unsigned char kEndMagic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};
constexpr uint64_t kEndMarker = 0x177245385090ULL;
constexpr uint32_t kOffLevel = 3;
constexpr uint32_t kOffBlockMagic = 4;
constexpr uint32_t kStreamHead = 10;  // "BZh", level, then a block's magic or the end marker
constexpr uint64_t kMarkerBits = 48, kCrcBits = 32;
// A marker at any bit offset lies within 7 bytes.
constexpr uint32_t kMarkerSpan = 7;

// The record keeps the walk: verified_to is the first byte where an end
// marker may still start, expected_size the end of the last whole stream (0
// before), extra the phase.
enum bz2_phase_t : uint64_t {
  kInStream = 0,  // looking for the stream's end marker
  kBetween,       // a stream ended at expected_size; the bytes there decide
  kEnded,         // no stream follows: the file ends at expected_size
};

// Whether a stream starts at the view's first byte: "BZh", a level digit,
// then a block or (an empty stream) the end marker, both aligned there.
bool starts_stream(byte_view v) {
  if (!v.equals(0, kBz2Magic, sizeof kBz2Magic) || v.u8(kOffLevel) < '1' || v.u8(kOffLevel) > '9') return false;
  return v.equals(kOffBlockMagic, kBlockMagic, sizeof kBlockMagic) || v.equals(kOffBlockMagic, kEndMagic, sizeof kEndMagic);
}

// Bytes 1 to 5 of the 7 that may hold the marker are all its own, whatever
// its bit offset; any two neighbours among them are one of 32 pairs. Every
// fourth pair of a window is looked up: a marker starting at p has a pair
// at some multiple of 4 in p + 1 .. p + 4, and only there are its
// possible starts tested whole.
struct pair_filter_t {
  uint8_t bits[65536 / 8];
  pair_filter_t() : bits() {
    for (unsigned s = 0; s < 8; s++) {
      // The marker's 48 bits at bit s of a 56-bit big-endian word.
      const uint64_t word = kEndMarker << (8 - s);
      for (unsigned k = 1; k <= 4; k++) {
        const unsigned pair = static_cast<unsigned>((word >> (8 * (5 - k))) & 0xFFFF);  // bytes k and k + 1
        bits[pair >> 3] |= static_cast<uint8_t>(1u << (pair & 7));
      }
    }
  }
  bool may_hold(const uint8_t* pair) const {
    const unsigned v = static_cast<unsigned>(pair[0]) << 8 | pair[1];
    return (bits[v >> 3] & (1u << (v & 7))) != 0;
  }
};
const pair_filter_t kPairFilter;

// The bit offset (0..7) at which the marker starts in the 7 bytes at p, or
// -1 when it does not.
int marker_at(const uint8_t* p) {
  uint64_t word = 0;
  for (int i = 0; i < 7; i++) word = word << 8 | p[i];
  for (unsigned s = 0; s < 8; s++)
    if (((word >> (8 - s)) & 0xFFFFFFFFFFFFULL) == kEndMarker) return static_cast<int>(s);
  return -1;
}

// The first marker starting at window index first or later (its 7 bytes in
// the window): its index, with its bit offset in *shift; npos when none.
uint64_t find_marker(const uint8_t* buf, uint64_t size, uint64_t first, int* shift) {
  if (size < kMarkerSpan || first > size - kMarkerSpan) return UINT64_MAX;
  const uint64_t last = size - kMarkerSpan;  // the last start seen whole
  for (uint64_t q = (first + 1 + 3) / 4 * 4; q <= last + 4 && q + 1 < size; q += 4) {
    if (!kPairFilter.may_hold(buf + q)) continue;
    const uint64_t from = q >= first + 4 ? q - 4 : first;
    for (uint64_t p = from; p < q && p <= last; p++) {
      const int s = marker_at(buf + p);
      if (s >= 0) {
        *shift = s;
        return p;
      }
    }
  }
  return UINT64_MAX;
}

int block_check_bz2(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  const uint64_t end = window_end_offset(fr, buf_size);
  for (;;) {
    switch (fr->extra) {
      case kEnded:
        return fr->expected_size <= end ? BLOCK_COMPLETE : BLOCK_CONTINUE;
      case kBetween: {
        uint32_t i = 0;
        const window_place_t place = window_locate(fr, buf_size, fr->expected_size, kStreamHead, &i);
        if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
        if (place == WINDOW_INSIDE && starts_stream(v.from(i))) {
          fr->verified_to = fr->expected_size + kOffBlockMagic;
          fr->extra = kInStream;
        } else {
          fr->extra = kEnded;
        }
        continue;
      }
      default: {
        // Every start from verified_to whose 7 bytes lie in the window.
        const uint64_t first = window_search_start(fr, buf_size, fr->verified_to);
        int s = 0;
        const uint64_t i = find_marker(buf, buf_size, first, &s);
        if (i != UINT64_MAX) {
          const uint64_t bit = window_file_offset(fr, buf_size, i) * 8 + static_cast<uint64_t>(s);
          fr->expected_size = (bit + kMarkerBits + kCrcBits + 7) / 8;
          fr->extra = kBetween;
          continue;
        }
        if (end >= kMarkerSpan - 1 && end - (kMarkerSpan - 1) > fr->verified_to) fr->verified_to = end - (kMarkerSpan - 1);
        return BLOCK_CONTINUE;
      }
    }
  }
}

// The end of the last stream when no stream followed it; the carved size
// when a stream was cut.
void final_size_bz2(file_recovery* fr) {
  if ((fr->extra == kEnded || fr->extra == kBetween) && fr->expected_size != 0 && fr->expected_size < fr->size)
    fr->size = fr->expected_size;
}

// The next stream's header right where the last one ended is the file's.
hold_t holds_bz2(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                 uint32_t buf_size) {
  // The next stream, due where the last one's end marker put it.
  if (buf == nullptr) return HOLD_NONE;
  return fr->extra == kBetween && off == fr->expected_size && starts_stream(byte_view(buf, buf_size)) ? HOLD_PROOF
                                                                                                       : HOLD_NONE;
}

}  // namespace

int header_check_bz2(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffLevel) < '0') return 0;
  // A block, or the end marker of an empty stream (bzip2 of nothing, which
  // `cat` may put in front of the streams that follow).
  if (!v.equals(kOffBlockMagic, kBlockMagic, sizeof kBlockMagic) && !v.equals(kOffBlockMagic, kEndMagic, sizeof kEndMagic))
    return 0;
  file_recovery_clear(next);
  next->ext = "bz2";
  next->verified_to = kOffBlockMagic;
  next->block_check = block_check_bz2;
  next->file_check = final_size_bz2;
  next->holds = holds_bz2;
  return 1;
}

void register_bz2(format_tally_t* tally) {
  register_magic(0, kBz2Magic, header_check_bz2, tally);
}
