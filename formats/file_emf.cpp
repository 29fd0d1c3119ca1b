// Windows Enhanced Metafiles: a header record (type 1) whose " EMF"
// signature sits at offset 40, then records of a u32 type and a u32 size
// each, up to the end-of-file record (type 14). The file is followed record
// by record to that end record.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kEmfSignature[4] = {' ', 'E', 'M', 'F'};
constexpr uint32_t kEmfSignatureOffset = 40;

// EMR_HEADER, little-endian, offsets from the start of the file.
constexpr uint64_t kOffRecordType = 0;  // u32, 1 for the header record
constexpr uint64_t kOffRecordSize = 4;  // u32, header record size, >= 52
constexpr uint64_t kOffFileBytes = 48;  // u32, nBytes: the whole metafile's size
constexpr uint64_t kOffReserved = 58;   // u16, always 0

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kMinHeaderRecord = 52;  // the smallest header (without the extensions)
constexpr uint32_t kMinFileBytes = 88;     // a header and an end-of-file record at least
constexpr uint32_t kRecordHead = 8;        // u32 type, u32 size
// Ordinary records stay well below this; a larger one must also end inside
// the size the header declares (embedded bitmaps can exceed it).
constexpr uint32_t kMaxPlainRecord = 0x100000;

// The whole metafile's size from its header, kept on the file for its
// block checks.
struct declared_size_t {
  uint64_t file_bytes = 0;
};

}  // namespace

int block_check_emf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr);

int header_check_emf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffReserved + 2)) return 0;
  if (v.le32(kOffRecordType) != kEmrHeader) return 0;
  const uint32_t file_bytes = v.le32(kOffFileBytes);
  if (file_bytes < kMinFileBytes) return 0;
  if (v.le16(kOffReserved) != 0) return 0;
  const uint32_t header_size = v.le32(kOffRecordSize);
  if (header_size < kMinHeaderRecord || header_size % 4 != 0) return 0;
  file_recovery_clear(next);
  next->ext = "emf";
  if (next->blocksize >= kRecordHead) {
    next->state.emplace<declared_size_t>()->file_bytes = file_bytes;
    next->expected_size = header_size;
    next->block_check = block_check_emf;
    next->file_check = file_check_expected;
  }
  return 1;
}

int block_check_emf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // Without the header's size no large record is covered by it.
  const declared_size_t* header = fr->state.get<declared_size_t>();
  const uint64_t declared = header != nullptr ? header->file_bytes : 0;
  for (;;) {
    uint32_t at = 0;
    if (window_locate(fr, buf_size, fr->expected_size, kRecordHead, &at) != WINDOW_INSIDE) return BLOCK_CONTINUE;
    const uint32_t type = v.le32(at);
    const uint32_t size = v.le32(at + 4);
    if (size < kRecordHead || size % 4 != 0) return BLOCK_INVALID;
    const uint64_t end = sat_add64(fr->expected_size, size);
    // A record above 1 MiB is kept only when the header's size covers it:
    // garbage sizes are refused, a large embedded bitmap is not.
    if (size > kMaxPlainRecord && end > declared) return BLOCK_INVALID;
    fr->expected_size = end;
    if (type == kEmrEof) return BLOCK_COMPLETE;
  }
}

void register_emf(format_tally_t* tally) {
  register_magic(kEmfSignatureOffset, kEmfSignature, header_check_emf, tally);
}
