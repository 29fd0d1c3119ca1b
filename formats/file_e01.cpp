// EnCase evidence files (EWF segments E01, E02, ...). The segment number in
// the file header gives the extension; the segment ends 76 bytes after the
// start of its last "next" section header (one full section header), or of
// its "done" section header in the last segment.
#include <array>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// The fields-start byte that follows the signature.
const unsigned char kEvfHeader[9] = {'E', 'V', 'F', 0x09, 0x0D, 0x0A, 0xFF, 0x00, 0x01};
constexpr uint64_t kOffSegment = 9;  // u16 LE

// A section header is a 16-byte type text padded with zeros, then the next
// section's offset, the section size, padding and a checksum: 76 bytes.
const unsigned char kNextSection[16] = {'n', 'e', 'x', 't'};
const unsigned char kDoneSection[16] = {'d', 'o', 'n', 'e'};
constexpr uint32_t kSectionTail = 76 - 16;

// Extensions run E01 .. E99, F00 .. F99, ... Z99: the letter advances every
// hundred segments. Past Z the letter would leave the alphabet (and could
// turn into a path separator), so such segments keep "e01".
constexpr uint32_t kMaxLetterSegment = ('Z' - 'E' + 1) * 100 - 1;  // Z99

// One text per segment number: each carved file keeps its extension while
// the next file is recognised, so the texts must outlive the check.
const std::array<std::array<char, 4>, kMaxLetterSegment + 1>& segment_exts() {
  static const auto table = [] {
    std::array<std::array<char, 4>, kMaxLetterSegment + 1> t{};
    for (uint32_t n = 0; n <= kMaxLetterSegment; n++) {
      t[n] = {static_cast<char>('E' + n / 100), static_cast<char>('0' + (n % 100) / 10),
              static_cast<char>('0' + n % 10), '\0'};
    }
    return t;
  }();
  return table;
}

}  // namespace

void final_size_e01(file_recovery* fr) {
  const uint64_t carved = fr->size;
  file_trim_to_footer(fr, kNextSection, sizeof kNextSection, kSectionTail);
  if (fr->size != 0) return;
  fr->size = carved;
  file_trim_to_footer(fr, kDoneSection, sizeof kDoneSection, kSectionTail);
}

int header_check_e01(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kEvfHeader, sizeof kEvfHeader) || !v.has(kOffSegment, 2)) return 0;
  const uint32_t segment = v.le16(kOffSegment);
  file_recovery_clear(next);
  next->ext = segment <= kMaxLetterSegment ? segment_exts()[segment].data() : "e01";
  next->file_check = final_size_e01;
  return 1;
}

void register_e01(format_tally_t* tally) {
  register_magic(0, kEvfHeader, header_check_e01, tally);
}
