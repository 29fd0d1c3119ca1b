// Compucon EOS embroidery design files. After the 24-byte title
// "Compucon EOS Design File" and one byte come 28-byte record heads, each
// named and each followed by its data (u32 length at +16); the record
// "ConnectionInfo" is the last. The final size walks the records in the
// kept file to the end of that record.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const char kCheSignature[] = "Compucon EOS Design File";
constexpr uint64_t kMinFileSize = 25;
constexpr uint64_t kFirstRecord = 25;
constexpr uint64_t kRecordHeadSize = 28;
constexpr uint64_t kOffDataLength = 16;  // u32, the data after the head
const char kLastRecordName[] = "ConnectionInfo";
// Every record moves the walk by at least 29 bytes (a zero length ends
// it), and the format's size limit bounds the kept file: this many records
// cover any file the engine keeps; a longer walk is refused as damaged.
constexpr uint64_t kMaxCheRecords = 0x6400000 / (kRecordHeadSize + 1) + 1;

}  // namespace

void final_size_che(file_recovery* fr) {
  const uint64_t limit = fr->size;  // the bytes carved
  uint64_t pos = kFirstRecord;
  for (uint64_t n = 0; n < kMaxCheRecords; n++) {
    unsigned char head[kRecordHeadSize];
    const byte_view h(head, stream_read_at(fr->stream, pos, head, sizeof head));
    if (!h.has(0, kRecordHeadSize)) {
      // A kept file shorter than its title ends where it ends (and is then
      // refused by the minimum size).
      fr->size = pos < limit ? pos : limit;
      return;
    }
    const uint32_t length = h.le32(kOffDataLength);
    const uint64_t next = pos + kRecordHeadSize + length;  // pos < limit: no wrap
    if (h.equals_text(0, kLastRecordName)) {
      // The file ends after this record's data. When that lies beyond the
      // carved bytes the file was cut: keep what was carved, never a size
      // past the bytes the kept file holds.
      fr->size = next < limit ? next : limit;
      return;
    }
    if (next > limit || length == 0) {
      fr->size = pos;
      return;
    }
    pos = next;
  }
  fr->size = 0;
}

int header_check_che(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "che";
  next->min_size = kMinFileSize;
  next->file_check = final_size_che;
  return 1;
}

void register_che(format_tally_t* tally) {
  register_magic(0, kCheSignature, header_check_che, tally);
}
