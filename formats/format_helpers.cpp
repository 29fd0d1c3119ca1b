#include "formats/format_helpers.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kUgcFooter[11] = {'#', 'E', 'N', 'D', '_', 'O', 'F', '_', 'U', 'G', 'C'};

// Bytes read after the footer to find its line end; one or two are needed,
// the rest only makes the read one ordinary chunk.
constexpr size_t kEolProbe = 4096;

}  // namespace

uint64_t mem_search(byte_view haystack, const void* needle, uint32_t needle_len, uint64_t last_start) {
  if (needle == nullptr || needle_len == 0 || haystack.size < needle_len) return byte_view::npos;
  // A last start past the last window that fits would read beyond the
  // view; no caller needs one, so it is held to the view.
  const uint64_t bound = haystack.size - needle_len;
  if (last_start > bound) last_start = bound;
  return haystack.sub(0, last_start + needle_len).find(0, needle, needle_len);
}

void final_size_ugc_footer(file_recovery* fr) {
  // One byte is kept after the footer: the line end the writer puts there.
  file_trim_to_footer(fr, kUgcFooter, sizeof(kUgcFooter), 1);
}

int header_check_sit(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "sit";
  return 1;
}

void trim_to_footer_and_eol(file_recovery* fr, const unsigned char* footer, uint32_t footer_len) {
  file_trim_to_footer(fr, footer, footer_len, 0);
  if (fr->size == 0) return;
  unsigned char probe[kEolProbe];
  const byte_view after(probe, stream_read_at(fr->stream, fr->size, probe, sizeof(probe)));
  if (after.empty()) return;
  if (after.u8(0) == '\n') {
    fr->size += 1;
  } else if (after.u8(0) == '\r') {
    fr->size += after.u8(1) == '\n' ? 2 : 1;
  }
}

int record_walk_block(byte_view window, file_recovery* fr, const record_walk_t* kind) {
  const uint64_t head = kind->head_size;
  // A head is tested once at least one byte follows it in the window. A
  // record whose block has left the window is passed over, and one beyond
  // any offset a file reaches (a saturated length) never comes into it.
  uint32_t at = 0;
  while (window_locate(fr, static_cast<uint32_t>(window.size), fr->expected_size, head + 1, &at) == WINDOW_INSIDE) {
    uint64_t length = 0;
    const byte_view h = window.sub(at, head);
    const bool good = kind->read_head_of != nullptr ? kind->read_head_of(fr, h, &length) : kind->read_head(h, &length);
    if (!good || length == 0) return BLOCK_COMPLETE;
    fr->verified_to = fr->expected_size;
    fr->expected_size = sat_add64(fr->expected_size, length);
  }
  return BLOCK_CONTINUE;
}
