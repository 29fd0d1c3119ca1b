// Windows metafiles. A plain metafile starts with its 18-byte header: type
// 1 (in memory) or 2 (on disk; not nominated), a header size of 9 words,
// version 0x0300, the file size in 16-bit words, the object count and the
// largest record in words. The file's length is the declared word count.
// A placeable metafile puts a 22-byte Aldus header (key 9AC6CDD7) in front;
// it is only recognised, its length left open.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPlaceableSignature[6] = {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00};
const unsigned char kEmfTagSignature[6] = {0x20, 0x45, 0x4D, 0x46, 0x00, 0x00};
const unsigned char kWmfSignature[6] = {0x01, 0x00, 0x09, 0x00, 0x00, 0x03};

// Placeable header: bytes 16-17 are the first half of the reserved u32 that
// follows the inch count; it is always 0.
constexpr uint64_t kOffPlaceableReserved = 16;

// Plain header, little-endian.
constexpr uint64_t kOffSizeWords = 6;   // u32, the whole file in 16-bit words
constexpr uint64_t kOffObjects = 10;    // u16
constexpr uint64_t kOffMaxRecord = 12;  // u32, largest record in words

}  // namespace

int header_check_wmf_placeable(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffPlaceableReserved, 2) || v.le16(kOffPlaceableReserved) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "wmf";
  return 1;
}

int header_check_wmf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t objects = v.le16(kOffObjects);
  const uint64_t size_words = v.le32(kOffSizeWords);
  const uint64_t max_record = v.le32(kOffMaxRecord);
  if (objects == 0) return 0;
  // The largest record (and the object table) must fit in the file. In 64
  // bits: the word count is a full u32, so its byte length needs 33 bits.
  if (objects + 2 * max_record - 1 >= 2 * size_words) return 0;
  return accept_declared_size(next, "wmf", 2 * size_words);
}

void register_wmf(format_tally_t* tally) {
  register_magic(0, kPlaceableSignature, header_check_wmf_placeable, tally);
  register_magic(0, kEmfTagSignature, header_check_wmf_placeable, tally);
  register_magic(0, kWmfSignature, header_check_wmf, tally);
}
