// McAfee (SafeBoot) encrypted vault files. The file ends with a text
// identifier laid out like a GUID (dashes at 0, 5, 10 and 15) whose 29th
// byte is a NUL; the block check looks for it in each new block and the
// file ends right after that NUL.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kVaultMagic[18] = {'S', 'a', 'f', 'e', 'B', 'o', 'o', 't', 'E',
                                       'n', 'c', 'V', 'o', 'l', '1', 0x00, 0x01, 0x01};

constexpr uint32_t kFooterSize = 29;  // 28 text bytes and the NUL
const uint32_t kFooterDashes[4] = {0, 5, 10, 15};
constexpr uint32_t kFooterNul = 28;

bool is_footer_at(byte_view v, uint64_t p) {
  if (!v.has(p, kFooterSize)) return false;
  for (uint32_t d : kFooterDashes) {
    if (v.u8(p + d) != '-') return false;
  }
  return v.u8(p + kFooterNul) == 0;
}

}  // namespace

int block_check_vault(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  // Start far enough back in the previous block to find a footer that
  // straddles the two blocks.
  const uint64_t from = fr->size >= kFooterSize - 1 ? fr->size - (kFooterSize - 1) : 0;
  const uint64_t at = window_find_if(fr, buf, buf_size, from, kFooterSize,
                                     [](byte_view footer, uint64_t) { return is_footer_at(footer, 0); });
  if (at != WINDOW_NOT_FOUND) {
    fr->expected_size = at + kFooterSize;
    return BLOCK_COMPLETE;
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

int header_check_vault(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "vault";
  next->block_check = block_check_vault;
  next->file_check = file_check_expected;
  return 1;
}

void register_vault(format_tally_t* tally) {
  register_magic(0, kVaultMagic, header_check_vault, tally);
}
