// Pinnacle Studio projects: a UTF-16LE XML document (byte-order mark, the
// XML declaration, CR LF, "<VFNGDocument>") that ends with the closing tag
// of its root element and CR LF. The blocks are searched for that end.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// UTF-16LE text as bytes: each ASCII character followed by a zero byte.
template <size_t N>
struct utf16_text {
  unsigned char bytes[2 * (N - 1)];
  constexpr explicit utf16_text(const char (&text)[N]) : bytes{} {
    for (size_t i = 0; i + 1 < N; i++) {
      bytes[2 * i] = static_cast<unsigned char>(text[i]);
      bytes[2 * i + 1] = 0;
    }
  }
};

constexpr utf16_text kStartText("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<VFNGDocument>");
constexpr utf16_text kEndText("</VFNGDocument>\r\n");

struct axp_magic_t {
  unsigned char bytes[2 + sizeof(kStartText.bytes)];
  constexpr axp_magic_t() : bytes{} {
    bytes[0] = 0xFF;
    bytes[1] = 0xFE;
    for (size_t i = 0; i < sizeof(kStartText.bytes); i++) bytes[2 + i] = kStartText.bytes[i];
  }
};
constexpr axp_magic_t kMagic;
static_assert(sizeof(kMagic.bytes) == 112, "byte-order mark and the start text");
constexpr uint32_t kEndLen = sizeof(kEndText.bytes);
static_assert(kEndLen == 34, "closing tag and CR LF in UTF-16LE");

}  // namespace

int block_check_axp(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  // From the closing text's length before the new block, so that one
  // straddling the two blocks is found. A match must end before the window's
  // last byte; one ending exactly there is found again by the next call,
  // whose window still holds it (and no match can start before it here).
  const uint64_t from = fr->size > kEndLen ? fr->size - kEndLen : 0;
  const uint64_t at = window_find(fr, buf, buf_size, from, kEndText.bytes, kEndLen);
  if (at != WINDOW_NOT_FOUND && window_index(fr, buf_size, at) + kEndLen < buf_size) {
    fr->expected_size = at + kEndLen;
    return BLOCK_COMPLETE;
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

int header_check_axp(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "axp";
  next->block_check = block_check_axp;
  next->file_check = file_check_expected;
  return 1;
}

void register_axp(format_tally_t* tally) {
  register_magic(0, kMagic.bytes, header_check_axp, tally);
}
