// Windows Easy Transfer migration files (.mig): a file header, then stream
// records, each a 24-byte head starting "MRTS" with the data length at 8,
// and an 8-byte end record. The final-size check walks the records in the
// kept file; a file whose records run out before any end record is
// rejected.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMigMagic[8] = {'1', 'g', 'i', 'M', 0x02, 0x00, 0x00, 0x00};
const unsigned char kRecordMagic[4] = {'M', 'R', 'T', 'S'};

constexpr uint64_t kFirstRecord = 52;
constexpr uint32_t kRecordHeadSize = 24;
constexpr uint64_t kOffRecordLength = 8;  // u32 LE, data bytes after the head
constexpr uint32_t kEndRecordSize = 8;

}  // namespace

void final_size_mig(file_recovery* fr) {
  const uint64_t carved = fr->size;
  fr->size = 0;
  uint64_t pos = kFirstRecord;
  // Each record moves the walk on by at least its 24-byte head, and a read
  // at or past the kept bytes comes back empty, so the walk ends within
  // carved / 24 steps.
  while (pos < carved) {
    unsigned char head[kRecordHeadSize];
    const size_t got = stream_read_at(fr->stream, pos, head, sizeof head);
    if (got < kEndRecordSize) return;
    const byte_view v(head, got);
    if (got < kRecordHeadSize || !v.equals(0, kRecordMagic, sizeof kRecordMagic)) {
      fr->size = pos + kEndRecordSize;
      return;
    }
    pos = sat_add64(pos, kRecordHeadSize, v.le32(kOffRecordLength));
  }
}

int header_check_mig(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The first stream record follows the file header at once.
  if (!v.equals(kFirstRecord, kRecordMagic, sizeof kRecordMagic)) return 0;
  file_recovery_clear(next);
  next->ext = "mig";
  next->file_check = final_size_mig;
  return 1;
}

void register_mig(format_tally_t* tally) { register_magic(0, kMigMagic, header_check_mig, tally); }
