// Digital Speech Standard dictation files (02 "dss"). The header holds at
// byte 38 the recording's start and end times and its length as 24 digits
// (YYMMDDhhmmss twice); the audio follows. The recording runs to the next
// recognised header. The version 2 files (".ds2") share the header test.
#include "formats/file_speech_std.h"

#include "engine/carve/date_text.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {0x02, 'd', 's', 's'};
constexpr uint32_t kOffDigits = 38;
constexpr uint32_t kDigits = 24;
constexpr uint32_t kDateDigits = 12;
// The header and the first block of audio.
constexpr uint64_t kMinSize = 898;

}  // namespace

int speech_std_header(const unsigned char* buf, uint32_t buf_size, const char* ext, uint64_t min_size,
                      file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffDigits, kDigits)) return 0;
  for (uint32_t i = 0; i < kDigits; i++)
    if (!is_ascii_digit(v.u8(kOffDigits + i))) return 0;
  char date[kDateDigits + 1];
  for (uint32_t i = 0; i < kDateDigits; i++) date[i] = static_cast<char>(v.u8(kOffDigits + i));
  date[kDateDigits] = '\0';
  file_recovery_clear(next);
  next->ext = ext;
  next->min_size = min_size;
  next->file_time = date12_to_time(date);
  return 1;
}

int header_check_dss(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return speech_std_header(buf, buf_size, "dss", kMinSize, next);
}

void register_dss(format_tally_t* tally) { register_magic(0, kMagic, header_check_dss, tally); }
