// Flash movies in their three forms. Each declares its length in the
// header: an uncompressed movie ("FWS") its exact size, which the frame
// rectangle after it confirms; a zlib movie ("CWS") only the size of the
// movie once inflated, an upper bound of the carved file; an LZMA movie
// ("ZWS") the size of its compressed data, from which the file's size
// follows.
#include "formats/file_swf.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kSwfZlib[3] = {'C', 'W', 'S'};
const unsigned char kSwfPlain[3] = {'F', 'W', 'S'};
const unsigned char kSwfLzma[3] = {'Z', 'W', 'S'};

constexpr uint32_t kOffVersion = 3;
constexpr uint32_t kOffLength = 4;     // u32 LE
constexpr uint32_t kOffRect = 8;       // FWS frame rectangle; CWS zlib stream
constexpr uint32_t kOffLzmaLength = 8;  // ZWS u32 LE compressed length
constexpr uint64_t kLzmaDataStart = 17;  // header, length, 5 property bytes
constexpr uint32_t kRectCountBits = 5;
// The rectangle's 5-bit count and its four fields of at most 31 bits.
constexpr uint32_t kRectMaxBytes = (kRectCountBits + 4 * 31 + 7) / 8;

constexpr uint8_t kPlainMinVersion = 3;
constexpr uint8_t kZlibMinVersion = 6;
constexpr uint8_t kMaxVersion = 20;
constexpr uint8_t kLzmaMinVersion = 11;
constexpr uint32_t kPlainMinLength = 9;  // more than the 8-byte header
constexpr uint32_t kZlibMinLength = 9;
constexpr uint32_t kLzmaMinCompressed = 6;
constexpr uint8_t kZlibDeflate = 8;  // low nibble of the zlib CMF byte
constexpr uint32_t kMinRectBits = 2;

void fill_record(file_recovery* next, uint64_t expected, file_check_fn file_check) {
  file_recovery_clear(next);
  // A compressed movie is still a Flash movie: players open it as "swf".
  next->ext = "swf";
  next->expected_size = expected;
  next->block_check = block_check_expected;
  next->file_check = file_check;
}

}  // namespace

int32_t swf_read_bits(byte_view v, uint32_t n, uint64_t* byte_pos, uint32_t* bit_pos) {
  // A sign bit, then n - 1 magnitude bits, most significant first. A field
  // that runs past the bytes at hand reads as zero bits there.
  bool negative = false;
  int64_t magnitude = 0;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t bit = (v.u8(*byte_pos) >> (7 - *bit_pos)) & 1U;
    if (i == 0)
      negative = bit != 0;
    else
      magnitude = (magnitude << 1) | bit;
    if (++*bit_pos == 8) {
      *bit_pos = 0;
      ++*byte_pos;
    }
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

int header_check_swf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffRect + kRectMaxBytes)) return 0;
  const uint8_t version = v.u8(kOffVersion);
  const uint32_t length = v.le32(kOffLength);
  if (version < kPlainMinVersion || version > kMaxVersion || length < kPlainMinLength) return 0;
  const uint32_t n = v.u8(kOffRect) >> (8 - kRectCountBits);
  if (n < kMinRectBits) return 0;
  uint64_t byte_pos = kOffRect;
  uint32_t bit_pos = kRectCountBits;
  const int32_t x_min = swf_read_bits(v, n, &byte_pos, &bit_pos);
  const int32_t x_max = swf_read_bits(v, n, &byte_pos, &bit_pos);
  const int32_t y_min = swf_read_bits(v, n, &byte_pos, &bit_pos);
  const int32_t y_max = swf_read_bits(v, n, &byte_pos, &bit_pos);
  if (x_min != 0 || y_min != 0 || x_max <= 0 || y_max <= 0) return 0;
  fill_record(next, length, file_check_expected);
  return 1;
}

int header_check_swf_zlib(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffRect + 2)) return 0;
  const uint8_t version = v.u8(kOffVersion);
  const uint32_t length = v.le32(kOffLength);
  if (version < kZlibMinVersion || version > kMaxVersion) return 0;
  if ((v.u8(kOffRect) & 0x0F) != kZlibDeflate || length < kZlibMinLength) return 0;
  // The compressed movie is at most as long as the movie it holds.
  fill_record(next, length, file_check_cap_expected);
  return 1;
}

int header_check_swf_lzma(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kLzmaDataStart)) return 0;
  const uint32_t compressed = v.le32(kOffLzmaLength);
  if (v.u8(kOffVersion) < kLzmaMinVersion || compressed < kLzmaMinCompressed) return 0;
  fill_record(next, static_cast<uint64_t>(compressed) + kLzmaDataStart, file_check_cap_expected);
  return 1;
}

void register_swf(format_tally_t* tally) {
  register_magic(0, kSwfZlib, header_check_swf_zlib, tally);
  register_magic(0, kSwfPlain, header_check_swf, tally);
  register_magic(0, kSwfLzma, header_check_swf_lzma, tally);
}
