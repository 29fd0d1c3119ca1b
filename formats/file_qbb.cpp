// QuickBooks files. A backup (qbb) or portable file (qbmb) starts with a
// chain of records (tag 0x8645, type, length); the type-2 record gives the
// size of the data that follows the chain, and holds the company's title.
// That size only claims the data (property lists, pictures stored in it):
// a header there keeps the backup going and is carved on its own as well.
// Company files (qbw) are either whole kilobytes counted in the header or,
// for the Sybase-based versions, recognised only.
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "engine/carve/renamers.h"

namespace {
const unsigned char kBackup[8] = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x02, 0x00};
const unsigned char kPortable[8] = {0x45, 0x86, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00};
const unsigned char kQbw[4] = {0x56, 0x00, 0x00, 0x00};
const unsigned char kSybase[4] = {0x5E, 0xBA, 0x7A, 0xDA};

constexpr uint16_t kRecordTag = 0x8645;
constexpr uint32_t kRecordHeadSize = 8;     // tag, type, length, 2 more bytes
constexpr uint32_t kOffDataSize = 14;       // u32 in a type-2 record
constexpr uint32_t kOffTitleLength = 28;    // u16 in a type-2 record
constexpr uint32_t kOffTitle = 30;
// A record is only read when this much lies in the buffer from its start.
constexpr uint64_t kRecordReach = 30;
constexpr uint16_t kTypeCompany = 2;
// Each record moves the walk on by at least 8 bytes, so a 64 KiB buffer
// holds fewer than this many: the cap never cuts a real chain.
constexpr uint32_t kMaxRecords = 1u << 14;
constexpr uint32_t kRenameRead = 4096;
constexpr uint32_t kOffQbwMarker = 96;
constexpr uint32_t kOffQbwKilobytes = 52;
constexpr uint32_t kOffSybase = 2170;

// Walks the record chain from offset 0. The walk ends at the first place
// that is not read as a record: a record whose tag is wrong, or the next
// record start when fewer than 30 bytes of the buffer lie from it. That
// place is where the records end and the data begins. *data_size receives
// the size of the last type-2 record (0 when there is none).
uint64_t walk_records(byte_view v, uint32_t* data_size) {
  uint64_t pos = 0;
  *data_size = 0;
  for (uint32_t n = 0; n < kMaxRecords; n++) {
    if (pos + kRecordReach >= v.size || v.le16(pos) != kRecordTag) break;
    if (v.le16(pos + 2) == kTypeCompany) *data_size = v.le32(pos + kOffDataSize);
    pos += kRecordHeadSize + v.le16(pos + 4);
  }
  return pos;
}
}  // namespace

int header_check_qbb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size <= kRecordReach || v.le16(14) != kRecordTag) return 0;
  uint32_t data_size = 0;
  const uint64_t end = walk_records(v, &data_size);
  if (data_size == 0) return 0;
  accept_declared_size(next, v.le16(6) == 1 ? "qbmb" : "qbb", end + data_size);
  next->holds = holds_expected;
  next->renamer = rename_qbb;
  return 1;
}

int rename_qbb(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char head[kRenameRead];
  const size_t got = fread(head, 1, sizeof head, f);
  fclose(f);
  const byte_view v(head, got);
  uint64_t pos = 0;
  for (uint32_t n = 0; n < kMaxRecords && pos + kRecordReach < v.size && v.le16(pos) == kRecordTag; n++) {
    const uint64_t length = kRecordHeadSize + static_cast<uint64_t>(v.le16(pos + 4));
    if (v.le16(pos + 2) == kTypeCompany) {
      const uint64_t title_end = kOffTitle + static_cast<uint64_t>(v.le16(pos + kOffTitleLength));
      if (title_end <= length && v.has(pos, length))
        return rename_with_text(fr->path, head, static_cast<uint32_t>(got), static_cast<uint32_t>(pos + kOffTitle),
                                nullptr, 1);
      return -1;
    }
    pos += length;
  }
  return -1;
}

int header_check_qbw(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffQbwMarker, "MAUI")) return 0;
  return accept_declared_size(next, "qbw", (static_cast<uint64_t>(v.le32(kOffQbwKilobytes)) + 1) * 1024);
}

int header_check_qbw_sybase(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals_text(kOffSybase, "Sybase")) return 0;
  file_recovery_clear(next);
  next->ext = "qbw";
  return 1;
}

void register_qbb(format_tally_t* tally) {
  register_magic(0, kBackup, header_check_qbb, tally);
  register_magic(0, kPortable, header_check_qbb, tally);
  register_magic(4, kQbw, header_check_qbw, tally);
  register_magic(20, kSybase, header_check_qbw_sybase, tally);
}
