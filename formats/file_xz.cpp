// xz files: one stream, or several written one after another with zero
// padding (in fours) between them. A stream is its 12-byte header (the
// magic, two flag bytes and their CRC32), its blocks, its index and a
// 12-byte footer (a CRC32, the index's size, the flags again and "YZ"), all
// in whole multiples of 4 bytes. Nothing in front of the index gives the
// blocks' sizes, so the block check tries every place where a footer may
// start for one whose CRC32 and flags agree with the stream; the file ends
// after the last stream when something other than padding or a stream
// follows. The final-size check then walks the streams back from there,
// each through its index, to the first byte. A "YZ" in the bytes after the
// file (the text that follows it on the card) ends nothing. A stream cut
// before its footer keeps the carved bytes.
#include <zlib.h>

#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kXzMagic[7] = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00};
constexpr uint32_t kMagicLen = 6;
constexpr uint32_t kOffFlags = 6;  // two bytes, in the header and at 8 of the footer
constexpr uint32_t kOffHeaderCrc = 8;
constexpr uint64_t kStreamHead = 12;
constexpr uint64_t kFooter = 12;
constexpr uint32_t kOffBackward = 4;      // u32 in the footer: the index's size / 4 - 1
constexpr uint32_t kOffFooterFlags = 8;
constexpr uint32_t kOffFooterMagic = 10;  // "YZ"
// The smallest index: its indicator, a count of 0 records, and its CRC32,
// padded to 8.
constexpr uint64_t kMinIndex = 8;
// Anything shorter than the magic and a footer magic is no stream at all.
constexpr uint64_t kXzMinSize = 9;
// An index of this size would list millions of blocks; a larger one is
// not read (the file keeps its carved size).
constexpr uint64_t kMaxIndexRead = 64u << 20;

// The record keeps the walk: expected_size is the end of the last whole
// stream (0 before), error_at the first byte of the stream being walked,
// verified_to the first place not looked at yet (a footer's in a stream,
// padding's after one), and extra the phase in its top byte with the
// stream's two flag bytes in its low 16 bits.
enum xz_phase_t : uint64_t {
  kInStream = 0,  // looking for the stream's footer
  kBetween,       // a stream ended at expected_size: padding, or a stream, may follow
  kEnded,         // nothing of the file follows: it ends at expected_size
};
constexpr unsigned kPhaseShift = 56;

uint64_t phase_of(const file_recovery* fr) { return fr->extra >> kPhaseShift; }
uint16_t flags_of(const file_recovery* fr) { return static_cast<uint16_t>(fr->extra & 0xFFFF); }
void set_phase(file_recovery* fr, uint64_t phase, uint16_t flags) { fr->extra = (phase << kPhaseShift) | flags; }

uint32_t crc_of(byte_view v, uint64_t at, uint32_t n) {
  const uint8_t* p = v.ptr(at, n);
  return p == nullptr ? 0 : static_cast<uint32_t>(crc32(0L, p, n));
}

// Whether a stream header starts the view (12 bytes at least); its flag
// bytes in *flags.
bool stream_header(byte_view h, uint16_t* flags) {
  if (!h.has(0, kStreamHead) || !h.equals(0, kXzMagic, kMagicLen)) return false;
  // The first flag byte is 0, and only the low four bits of the second
  // (the check type) are used.
  if (h.u8(kOffFlags) != 0 || (h.u8(kOffFlags + 1) & 0xF0) != 0) return false;
  if (crc_of(h, kOffFlags, 2) != h.le32(kOffHeaderCrc)) return false;
  *flags = h.le16(kOffFlags);
  return true;
}

// Whether the 12 bytes of the view are the footer of a stream with these
// flags that started rel bytes before it; the index's size in *index.
bool stream_footer(byte_view f, uint16_t flags, uint64_t rel, uint64_t* index) {
  if (!f.has(0, kFooter) || f.u8(kOffFooterMagic) != 'Y' || f.u8(kOffFooterMagic + 1) != 'Z') return false;
  if (f.le16(kOffFooterFlags) != flags || crc_of(f, kOffBackward, 6) != f.le32(0)) return false;
  *index = (static_cast<uint64_t>(f.le32(kOffBackward)) + 1) * 4;
  return rel >= kStreamHead + *index;
}

int block_check_xz(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  const uint64_t end = window_end_offset(fr, buf_size);
  const uint64_t first = window_first_offset(fr, buf_size);
  for (;;) {
    switch (phase_of(fr)) {
      case kEnded:
        return fr->expected_size <= end ? BLOCK_COMPLETE : BLOCK_CONTINUE;
      case kBetween: {
        // Zero padding in fours, then another stream, or the file's end. A
        // whole block of padding is none a writer adds.
        uint64_t at = fr->verified_to;
        for (;;) {
          uint32_t i = 0;
          const window_place_t place = window_locate(fr, buf_size, at, 4, &i);
          if (place == WINDOW_AHEAD) {
            fr->verified_to = at;
            return BLOCK_CONTINUE;
          }
          if (place == WINDOW_BEHIND) break;
          if (v.le32(i) == 0) {
            at += 4;
            if (at - fr->expected_size >= fr->blocksize) break;
            continue;
          }
          if (!v.equals(i, kXzMagic, 4)) break;
          if (window_locate(fr, buf_size, at, kStreamHead, &i) == WINDOW_AHEAD) {
            fr->verified_to = at;
            return BLOCK_CONTINUE;
          }
          uint16_t flags = 0;
          if (!stream_header(v.sub(i, kStreamHead), &flags)) break;
          fr->error_at = at;
          fr->verified_to = at + kStreamHead;
          set_phase(fr, kInStream, flags);
          break;
        }
        if (phase_of(fr) == kBetween) set_phase(fr, kEnded, 0);
        continue;
      }
      default: {
        // Every place a footer may start, 4-byte steps from the stream's
        // start, whose 12 bytes lie in the window.
        uint64_t q = fr->verified_to;
        if (q < first) q += (first - q + 3) / 4 * 4;
        bool found = false;
        for (; q + kFooter <= end; q += 4) {
          uint32_t i = 0;
          if (window_locate(fr, buf_size, q, kFooter, &i) != WINDOW_INSIDE) break;
          if (v.u8(i + kOffFooterMagic) != 'Y') continue;
          uint64_t index = 0;
          if (stream_footer(v.sub(i, kFooter), flags_of(fr), q - fr->error_at, &index)) {
            found = true;
            break;
          }
        }
        if (!found) {
          fr->verified_to = q;
          return BLOCK_CONTINUE;
        }
        fr->expected_size = q + kFooter;
        fr->verified_to = fr->expected_size;
        set_phase(fr, kBetween, flags_of(fr));
        continue;
      }
    }
  }
}

// Reads a variable-length integer of the index (7 bits a byte, low first).
bool read_varint(byte_view v, uint64_t* at, uint64_t* value) {
  uint64_t x = 0;
  for (unsigned shift = 0; shift < 63; shift += 7) {
    if (!v.has(*at, 1)) return false;
    const uint8_t b = v.u8((*at)++);
    x |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      *value = x;
      return b != 0 || shift == 0;  // no needless zero bytes
    }
  }
  return false;
}

// The first byte of the stream whose footer ends at end in the kept file:
// its footer, its index and the blocks the index lists lead back to a
// stream header with the same flags. npos when they do not.
uint64_t stream_start(FILE* stream, uint64_t end) {
  unsigned char raw[kFooter];
  if (end < kStreamHead + kMinIndex + kFooter || stream_read_at(stream, end - kFooter, raw, kFooter) != kFooter)
    return byte_view::npos;
  const byte_view f(raw, kFooter);
  const uint16_t flags = f.le16(kOffFooterFlags);
  uint64_t index_size = 0;
  if (!stream_footer(f, flags, end - kFooter, &index_size) || index_size > kMaxIndexRead) return byte_view::npos;
  const uint64_t index_at = end - kFooter - index_size;
  std::vector<unsigned char> index(static_cast<size_t>(index_size));
  if (stream_read_at(stream, index_at, index.data(), index.size()) != index.size()) return byte_view::npos;
  const byte_view x(index.data(), index.size());
  // The indicator, the record count, each record's unpadded and
  // uncompressed sizes, zero padding to a multiple of 4, then the CRC32 of
  // all of it.
  if (x.u8(0) != 0 || crc_of(x, 0, static_cast<uint32_t>(index_size - 4)) != x.le32(index_size - 4))
    return byte_view::npos;
  uint64_t at = 1, count = 0, blocks = 0;
  if (!read_varint(x, &at, &count) || count > index_size) return byte_view::npos;
  for (uint64_t n = 0; n < count; n++) {
    uint64_t unpadded = 0, uncompressed = 0;
    if (!read_varint(x, &at, &unpadded) || !read_varint(x, &at, &uncompressed) || unpadded == 0) return byte_view::npos;
    blocks = sat_add64(blocks, sat_add64(unpadded, 3) / 4 * 4);
  }
  if (at > index_size - 4 || (index_size - 4 - at) >= 4) return byte_view::npos;
  for (; at < index_size - 4; at++)
    if (x.u8(at) != 0) return byte_view::npos;
  if (blocks > index_at || index_at - blocks < kStreamHead) return byte_view::npos;
  const uint64_t start = index_at - blocks - kStreamHead;
  unsigned char head[kStreamHead];
  uint16_t head_flags = 0;
  if (stream_read_at(stream, start, head, kStreamHead) != kStreamHead ||
      !stream_header(byte_view(head, kStreamHead), &head_flags) || head_flags != flags)
    return byte_view::npos;
  return start;
}

// Whether the streams that end at end lead back, each through its index
// and the padding in front of it, to the file's first byte.
bool streams_from_start(FILE* stream, uint64_t end) {
  // Each stream takes at least 32 bytes: this bounds the walk.
  for (uint64_t streams = end / 32 + 1; streams > 0; streams--) {
    uint64_t start = stream_start(stream, end);
    if (start == byte_view::npos) return false;
    if (start == 0) return true;
    // Padding in front of it, in fours, after the previous stream's "YZ".
    unsigned char pad[4];
    while (start >= 4 && stream_read_at(stream, start - 4, pad, 4) == 4 && byte_view(pad, 4).le32(0) == 0) start -= 4;
    end = start;
  }
  return false;
}

// The end of the last whole stream, when the streams lead back to the
// first byte; a stream cut before its footer keeps the carved bytes when
// a whole stream came before it, and rejects the file when none did.
void final_size_xz(file_recovery* fr) {
  const uint64_t end = fr->expected_size;
  if (end == 0) {
    fr->size = 0;
    return;
  }
  if (phase_of(fr) == kInStream) return;
  if (end > fr->size || !streams_from_start(fr->stream, end)) {
    fr->size = 0;
    return;
  }
  fr->size = end;
}

}  // namespace

int header_check_xz(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  file_recovery_clear(next);
  next->ext = "xz";
  next->min_size = kXzMinSize;
  next->file_check = final_size_xz;
  uint16_t flags = 0;
  // A header whose flags do not check is walked no further: no footer is
  // found for it, and its checks reject it.
  if (next->blocksize >= kStreamHead && stream_header(v, &flags)) {
    next->block_check = block_check_xz;
    next->verified_to = kStreamHead;
    set_phase(next, kInStream, flags);
  }
  return 1;
}

void register_xz(format_tally_t* tally) { register_magic(0, kXzMagic, header_check_xz, tally); }
