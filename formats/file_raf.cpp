// Fuji RAF raw pictures: a header whose directory places the JPEG preview,
// the sensor header and the sensor data; the file ends with the last of them.
#include <initializer_list>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_camera_raw.h"
#include "formats/file_riff.h"
#include "formats/format_kit.h"
#include "formats/kept_peek.h"

namespace {
const char kRaf[] = "FUJIFILMCCD-RAW ";

constexpr uint64_t kRafHeader = 108;
// The directory: big-endian offset and length of the JPEG preview, the
// sensor header and the sensor data.
constexpr uint64_t kOffJpeg = 84, kOffCfaHeader = 92, kOffCfa = 100;
}  // namespace

hold_t holds_raf(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*, uint32_t) {
  // The three parts its directory places start where it says (the sensor
  // data of later models opens with a small TIFF structure of its own).
  unsigned char raw[kRafHeader];
  size_t got = 0;
  if (fr->stream != nullptr &&
      !kept_peek(fr->stream, [&] {
        got = stream_read_at(fr->stream, 0, raw, sizeof(raw));
        return true;
      }))
    return HOLD_NONE;
  const byte_view v(raw, got);
  if (v.size == kRafHeader) {
    for (uint64_t field : {kOffJpeg, kOffCfaHeader, kOffCfa})
      if (v.be32(field) != 0 && v.be32(field) == off) return HOLD_PROOF;
  }
  // Anywhere else, nothing: no check of the file looks at those parts'
  // bytes, so a file cut short would be kept over whatever follows it.
  return HOLD_NONE;
}

int header_check_raf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kRafHeader) return 0;
  const uint64_t jpeg_at = v.be32(84), jpeg_len = v.be32(88);
  const uint64_t cfa_header_at = v.be32(92), cfa_header_len = v.be32(96);
  const uint64_t cfa_at = v.be32(100), cfa_len = v.be32(104);
  for (uint64_t at : {jpeg_at, cfa_at, cfa_header_at})
    if (at != 0 && at < kRafHeader) return 0;
  uint64_t expected = jpeg_at + jpeg_len;
  if (cfa_at + cfa_len > expected) expected = cfa_at + cfa_len;
  if (cfa_header_at + cfa_header_len > expected) expected = cfa_header_at + cfa_header_len;
  if (expected < kRafHeader) return 0;
  file_recovery_clear(next);
  next->ext = "raf";
  next->expected_size = expected;
  next->holds = holds_raf;
  if (v.equals_text(60, "01")) {
    next->block_check = block_check_expected;
    next->file_check = file_check_expected;
  } else {
    // Later versions may carry more after the sensor data: keep what was
    // carved, provided it holds everything the directory names.
    next->file_check = final_size_require_expected;
  }
  return 1;
}

void register_raf(format_tally_t* tally) {
  register_magic(0, kRaf, header_check_raf, tally);
}
