// POSIX and GNU tar archives: 512-byte records, the "ustar" magic at 257 of
// each member header. A tar file has no end that survives on its own (the
// two zero records are followed by padding to the writer's blocking), so it
// runs until the next recognised header. Member headers inside a tar file
// never start a new tar file: the carving loop asks this check about the
// 512 bytes in front of every block of a tar file and must get 0.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kUstarPosix[6] = {'u', 's', 't', 'a', 'r', 0x00};
const unsigned char kUstarGnu[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00};
constexpr uint32_t kOffMagic = 257;
// First byte of the octal checksum field: writers pad it with blanks or
// leading zeros.
constexpr uint32_t kOffChecksum = 148;
constexpr uint64_t kTarMinSize = 512;

bool is_checksum_lead(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || (c >= '0' && c <= '7');
}

}  // namespace

int header_check_tar(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffChecksum, 1) || !is_checksum_lead(v.u8(kOffChecksum))) return 0;
  // A member header of the tar file in progress is part of it.
  if (current_is(current, &format_tar)) return 0;
  file_recovery_clear(next);
  next->ext = "tar";
  next->min_size = kTarMinSize;
  return 1;
}

void register_tar(format_tally_t* tally) {
  register_magic(kOffMagic, kUstarPosix, header_check_tar, tally);
  register_magic(kOffMagic, kUstarGnu, header_check_tar, tally);
}
