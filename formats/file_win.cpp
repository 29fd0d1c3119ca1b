// Opera preferences files: UTF-8 text with a byte-order mark and the line
// "Opera Preferences version 2.". They end at the first character that the
// Western 8-bit code page cannot hold, the way the text module judges text.
#include "formats/file_win.h"

#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_txt.h"
#include "formats/format_kit.h"

namespace {

const char kWinMagic[] = "\xEF\xBB\xBFOpera Preferences version 2.";
constexpr uint32_t kBomLen = 3;
// As for plain text: fewer text bytes than this before the end are noise.
constexpr uint32_t kMinWinTail = 10;
// The conversion's scratch holds the block plus its NUL, with room to spare.
constexpr uint32_t kScratchSpare = 16;

bool is_continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Followers at the start of the new block of a UTF-8 sequence that began in
// the previous block: the conversion of the previous block took that
// sequence as text, so its followers are not characters of their own.
uint32_t followers_from_previous(byte_view window, uint32_t half) {
  const uint8_t last = window.u8(half - 1);
  const uint8_t before = window.u8(half - 2);
  uint32_t owed = 0;
  if (last >= 0xC0 && last <= 0xDF) {
    owed = 1;
  } else if (last >= 0xE0 && last <= 0xEF) {
    owed = 2;
  } else if (half >= 2 && before >= 0xE0 && before <= 0xEF && is_continuation(last)) {
    owed = 1;
  }
  uint32_t k = 0;
  while (k < owed && is_continuation(window.u8(half + k))) k++;
  return k;
}

}  // namespace

int block_check_win(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  const uint32_t half = buf_size / 2;
  // The first block starts with the byte-order mark, which is no character.
  const uint32_t k = fr->expected_size == 0 ? kBomLen : (half >= 2 ? followers_from_previous(window, half) : 0);
  if (k >= half) return BLOCK_CONTINUE;
  const byte_view block = window.sub(half + k, half - k);
  std::vector<unsigned char> scratch(static_cast<size_t>(block.size) + kScratchSpare);
  const uint32_t n = utf8_to_8bit(scratch.data(), block.data, static_cast<uint32_t>(block.size));
  if (n < half - k) {
    if (n >= kMinWinTail) fr->expected_size = fr->size + k + n;
    return BLOCK_COMPLETE;
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

int header_check_win(const unsigned char* /*buf*/, uint32_t /*buf_size*/, uint32_t /*in_discovery*/, file_recovery* next) {
  file_recovery_clear(next);
  next->block_check = block_check_win;
  next->file_check = file_check_expected;
  next->ext = "win";
  return 1;
}

void register_win(format_tally_t* tally) {
  register_magic(0, kWinMagic, header_check_win, tally);
}
