// Mobipocket e-books: a Palm database whose type and creator read
// "BOOKMOBI". The database's record list gives every record's offset, and
// writers end the book with a 4-byte end-of-file record: the file ends
// after it. Beyond the format's usual footer rule, which only knows the
// FLIS and FCIS records of the MOBI 6 layout, this sizes the KF8 books of
// newer Kindle tools (an FCIS record of another layout), joint MOBI 6 and
// KF8 books, and books with records after FCIS (kindlegen's DATP). The
// footer rule stays for a book whose record list cannot be read.
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[8] = {'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'};
constexpr uint32_t kOffMagic = 60;  // the database's type and creator

// Palm database header (78 bytes), then the record list: per record a u32
// offset from the file's start, an attribute byte and a 3-byte unique ID.
constexpr uint64_t kOffRecordCount = 76;  // u16
constexpr uint64_t kDatabaseHeaderSize = 78;
constexpr uint64_t kRecordEntrySize = 8;
// The end-of-file record that every writer puts last.
const unsigned char kEofRecord[4] = {0xE9, 0x8E, 0x0D, 0x0A};

// The FLIS record (36 bytes) and the head of the MOBI 6 FCIS record that
// follows.
const unsigned char kEndRecords[58] = {
    0x46, 0x4C, 0x49, 0x53, 0x00, 0x00, 0x00, 0x08, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x46, 0x43, 0x49, 0x53, 0x00, 0x00, 0x00, 0x14, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The rest of the 44-byte FCIS record (22 bytes) and the end-of-file record.
constexpr uint32_t kBytesAfterEndRecords = 26;

enum list_answer_t {
  LIST_UNREAD,     // no sound record list inside the carved bytes
  LIST_EOF,        // the last record is the end-of-file record: *end is set
  LIST_OTHER_END,  // every record is there, the last of unknown length
};

// Reads the record list of the kept file (carved bytes). Offsets must start
// past the list and never go down; the last record must start inside the
// carved bytes.
list_answer_t read_record_list(FILE* stream, uint64_t carved, uint64_t* end) {
  unsigned char head[kDatabaseHeaderSize];
  if (stream_read_at(stream, 0, head, sizeof(head)) != sizeof(head)) return LIST_UNREAD;
  const uint64_t count = byte_view(head, sizeof(head)).be16(kOffRecordCount);
  if (count == 0) return LIST_UNREAD;
  // At most 65535 entries: 512 KiB.
  std::vector<unsigned char> list(static_cast<size_t>(count * kRecordEntrySize));
  if (stream_read_at(stream, kDatabaseHeaderSize, list.data(), list.size()) != list.size()) return LIST_UNREAD;
  const byte_view l(list.data(), list.size());
  uint64_t previous = kDatabaseHeaderSize + list.size();
  for (uint64_t i = 0; i < count; i++) {
    const uint64_t off = l.be32(i * kRecordEntrySize);
    if (off < previous) return LIST_UNREAD;
    previous = off;
  }
  if (previous >= carved) return LIST_UNREAD;
  unsigned char last[sizeof(kEofRecord)];
  if (stream_read_at(stream, previous, last, sizeof(last)) == sizeof(last) &&
      byte_view(last, sizeof(last)).equals(0, kEofRecord, sizeof(kEofRecord))) {
    *end = previous + sizeof(kEofRecord);
    return LIST_EOF;
  }
  return LIST_OTHER_END;
}

void final_size_mobi(file_recovery* fr) {
  const uint64_t carved = fr->size;
  uint64_t end = 0;
  const list_answer_t list = read_record_list(fr->stream, carved, &end);
  if (list == LIST_EOF) {
    fr->size = end;
    return;
  }
  file_trim_to_footer(fr, kEndRecords, sizeof(kEndRecords), kBytesAfterEndRecords);
  // Every record is there but the last one's length is known to nothing:
  // the carved bytes are kept rather than the book lost.
  if (fr->size == 0 && list == LIST_OTHER_END) fr->size = carved;
}
}  // namespace

int header_check_mobi(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mobi";
  next->file_check = final_size_mobi;
  return 1;
}

void register_mobi(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_mobi, tally);
}
