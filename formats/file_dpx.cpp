// DPX pictures. The magic is "SDPX" read in the file's own byte order, so
// "XPDS" marks a little-endian file; the header's file size is read in that
// order (read the other way, a little-endian picture would come out cut or
// oversized). The creation time gives the file its date.
#include "formats/file_dpx.h"

#include "engine/carve/date_text.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kDpxBigEndian[4] = {'S', 'D', 'P', 'X'};
const unsigned char kDpxLittleEndian[4] = {'X', 'P', 'D', 'S'};

constexpr uint32_t kOffVersion = 8;    // "V1.0" or "V2.0", then zero bytes
constexpr uint32_t kOffFileSize = 16;  // u32, in the file's byte order
constexpr uint32_t kMinFileSize = 19;
constexpr uint32_t kOffCreationTime = 136;  // "YYYY:MM:DD:hh:mm:ss..."
constexpr uint32_t kDateLength = 19;

}  // namespace

int header_check_dpx(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffCreationTime + kDateLength)) return 0;
  // Version 1.0, and 2.0 of the 2003 revision, which ImageMagick writes.
  if (!v.equals(kOffVersion, "V1.0\0\0\0\0", 8) && !v.equals(kOffVersion, "V2.0\0\0\0\0", 8)) return 0;
  const bool little_endian = v.equals(0, kDpxLittleEndian, sizeof(kDpxLittleEndian));
  const uint32_t file_size = little_endian ? v.le32(kOffFileSize) : v.be32(kOffFileSize);
  if (file_size < kMinFileSize) return 0;
  // The date parser stops at a zero byte: hand it a terminated copy.
  char date[kDateLength + 1] = {0};
  const uint8_t* text = v.ptr(kOffCreationTime, kDateLength);
  for (uint32_t i = 0; i < kDateLength; i++) date[i] = static_cast<char>(text[i]);
  accept_declared_size(next, "dpx", file_size);
  next->file_time = date19_to_time(date);
  return 1;
}

void register_dpx(format_tally_t* tally) {
  register_magic(0, kDpxBigEndian, header_check_dpx, tally);
  register_magic(0, kDpxLittleEndian, header_check_dpx, tally);
}
