// Mobipocket e-books: a Palm database whose type and creator read
// "BOOKMOBI". Writers end the book with a FLIS record followed by a FCIS
// record and a 4-byte end-of-file record; the file is cut after that,
// 26 bytes past the fixed run of FLIS and FCIS that the footer matches.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {'B', 'O', 'O', 'K', 'M', 'O', 'B', 'I'};
constexpr uint32_t kOffMagic = 60;  // the database's type and creator

// The FLIS record (36 bytes) and the head of the FCIS record that follows.
const unsigned char kEndRecords[58] = {
    0x46, 0x4C, 0x49, 0x53, 0x00, 0x00, 0x00, 0x08, 0x00, 0x41, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
    0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x46, 0x43, 0x49, 0x53, 0x00, 0x00, 0x00, 0x14, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The rest of the 44-byte FCIS record (22 bytes) and the end-of-file record.
constexpr uint32_t kBytesAfterEndRecords = 26;

void final_size_mobi(file_recovery* fr) {
  file_trim_to_footer(fr, kEndRecords, sizeof(kEndRecords), kBytesAfterEndRecords);
}
}  // namespace

int header_check_mobi(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mobi";
  next->file_check = final_size_mobi;
  return 1;
}

void register_mobi(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_mobi, tally);
}
