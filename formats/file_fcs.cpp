// Flow Cytometry Standard 3.x files: a 58-byte header of six 8-character
// decimal offsets (text, data and analysis segments, each a start and the
// offset of its last byte), the text segment of delimited keyword/value
// pairs, then the data. The file ends 8 checksum characters after the last
// segment. Files past 99,999,999 bytes write 0 in the header and give the
// real ends in the $ENDDATA, $ENDSTEXT and $ENDANALYSIS keywords.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[6] = {'F', 'C', 'S', '3', '.', '0'};

constexpr uint64_t kMinFileSize = 58;
constexpr uint32_t kFieldWidth = 8;
// Header fields (8 characters each, right-aligned decimal).
constexpr uint64_t kOffTextStart = 10;
constexpr uint64_t kOffTextEnd = 18;
constexpr uint64_t kOffDataStart = 26;
constexpr uint64_t kOffDataEnd = 34;
constexpr uint64_t kOffAnalysisStart = 42;
constexpr uint64_t kOffAnalysisEnd = 50;
// The checksum characters after the last segment, plus one since the
// header gives offsets of last bytes.
constexpr uint64_t kTailAfterLastByte = 9;
// A keyword's number: 20 digits already exceed any 64-bit offset.
constexpr uint32_t kMaxValueDigits = 20;

// An 8-character header field: leading spaces then digits to its end. Any
// other character, or a space after a digit, reads 0.
uint64_t fcs_field(byte_view v, uint64_t off) {
  uint64_t value = 0;
  bool digits = false;
  for (uint32_t i = 0; i < kFieldWidth; i++) {
    const uint8_t c = v.u8(off + i);
    if (c == ' ' && !digits) continue;
    if (!is_ascii_digit(c)) return 0;
    digits = true;
    value = value * 10 + (c - '0');  // at most 8 digits: no overflow
  }
  return value;
}

// The number after a keyword at pos (its value, up to the delimiter):
// leading spaces, digits, and a space may end it; any other character, or
// no digit, or a value cut by the end of view, reads 0.
uint64_t fcs_keyword_value(byte_view v, uint64_t pos, uint8_t delimiter) {
  while (v.has(pos, 1) && v.u8(pos) == ' ') pos++;
  uint64_t value = 0;
  uint32_t n = 0;
  for (; v.has(pos, 1); pos++) {
    const uint8_t c = v.u8(pos);
    if (c == delimiter || c == ' ') return n > 0 ? value : 0;
    if (!is_ascii_digit(c) || ++n > kMaxValueDigits) return 0;
    value = sat_add64(sat_mul64(value, 10), c - '0');
  }
  return 0;
}

// Whether the text at pos is delimiter, keyword, delimiter.
bool fcs_keyword_at(byte_view v, uint64_t pos, uint8_t delimiter, const char* keyword, uint64_t* value_pos) {
  uint64_t len = 0;
  while (keyword[len] != 0) len++;
  if (v.u8(pos) != delimiter || !v.equals(pos + 1, keyword, len) || !v.has(pos + 1 + len, 1) ||
      v.u8(pos + 1 + len) != delimiter) {
    return false;
  }
  *value_pos = pos + 2 + len;
  return true;
}

}  // namespace

int header_check_fcs(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinFileSize)) return 0;
  const uint64_t text_start = fcs_field(v, kOffTextStart);
  const uint64_t text_end = fcs_field(v, kOffTextEnd);
  const uint64_t data_start = fcs_field(v, kOffDataStart);
  uint64_t data_end = fcs_field(v, kOffDataEnd);
  const uint64_t analysis_start = fcs_field(v, kOffAnalysisStart);
  uint64_t analysis_end = fcs_field(v, kOffAnalysisEnd);
  if (text_start > text_end || data_start > data_end || analysis_start > analysis_end) return 0;
  uint64_t stext_end = 0;
  if ((data_end == 0 || analysis_end == 0) && text_start < buf_size) {
    const uint8_t delimiter = v.u8(text_start);
    const uint64_t stop = text_end < buf_size ? text_end : buf_size;
    for (uint64_t p = text_start; p < stop; p++) {
      if (v.u8(p) != delimiter) continue;
      uint64_t at = 0;
      if (fcs_keyword_at(v, p, delimiter, "$ENDDATA", &at)) {
        data_end = fcs_keyword_value(v, at, delimiter);
      } else if (fcs_keyword_at(v, p, delimiter, "$ENDSTEXT", &at)) {
        stext_end = fcs_keyword_value(v, at, delimiter);
      } else if (fcs_keyword_at(v, p, delimiter, "$ENDANALYSIS", &at)) {
        analysis_end = fcs_keyword_value(v, at, delimiter);
      }
    }
  }
  uint64_t last = data_end;
  if (analysis_end > last) last = analysis_end;
  if (stext_end > last) last = stext_end;
  return accept_declared_size(next, "fcs", sat_add64(last, kTailAfterLastByte), kMinFileSize);
}

void register_fcs(format_tally_t* tally) { register_magic(0, kMagic, header_check_fcs, tally); }
