// Didson sonar recordings: "DDF" and a version byte (3, 4 or 5), the frame
// header size at 16 and the number of beams' sample block at 24, and the
// recording's start as text at 63. No length field: the file runs to the
// next recognised header.
#include "engine/carve/date_text.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagicV3[4] = {'D', 'D', 'F', 0x03};
const unsigned char kMagicV4[4] = {'D', 'D', 'F', 0x04};
const unsigned char kMagicV5[4] = {'D', 'D', 'F', 0x05};

constexpr uint64_t kOffHeaderField = 16;  // u32 LE
constexpr uint64_t kOffBlockField = 24;   // u32 LE
// "YYYY-MM-DD_hhmmss" at 63.
constexpr uint64_t kOffDate = 63;
constexpr size_t kDateLength = 17;

// The time of the recording when the text at 63 has the shape of a date.
uint64_t ddf_time(byte_view v) {
  const byte_view d = v.sub(kOffDate, kDateLength);
  if (d.empty() || d.u8(4) != '-' || d.u8(7) != '-' || d.u8(10) != '_') return 0;
  char text[kDateLength + 1] = {0};
  for (size_t i = 0; i < kDateLength; i++) text[i] = static_cast<char>(d.u8(i));
  return date17_to_time(text);
}

int ddf_accept(byte_view v, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "ddf";
  next->file_time = ddf_time(v);
  return 1;
}

}  // namespace

int header_check_ddf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t header = v.le32(kOffHeaderField);
  if ((header != 48 && header != 96) || v.le32(kOffBlockField) != 512) return 0;
  return ddf_accept(v, next);
}

int header_check_ddf_v5(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t header = v.le32(kOffHeaderField);
  const uint32_t block = v.le32(kOffBlockField);
  if (header != 48 && header != 64 && header != 96 && header != 128) return 0;
  if (block < 512 || block > 4096) return 0;
  return ddf_accept(v, next);
}

void register_ddf(format_tally_t* tally) {
  register_magic(0, kMagicV3, header_check_ddf, tally);
  register_magic(0, kMagicV4, header_check_ddf, tally);
  register_magic(0, kMagicV5, header_check_ddf_v5, tally);
}
