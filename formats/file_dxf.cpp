// Drawing Interchange (DXF) text drawings. A drawing starts with its first
// SECTION group (or a "999" comment naming dxflib, which that library writes
// first) and ends with the group "  0" / "EOF": the block check stops at the
// first line "EOF" after a line end, and the final size cuts the kept file
// after the last one and keeps the line end that closes it.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// LF and CR LF line ends are both in use: Windows programs write CR LF.
const unsigned char kSectionLf[] = {' ', ' ', '0', 0x0A, 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
const unsigned char kSectionCrLf[] = {' ', ' ', '0', 0x0D, 0x0A, 'S', 'E', 'C', 'T', 'I', 'O', 'N'};
const unsigned char kDxflibLf[] = {'9', '9', '9', 0x0A, 'd', 'x', 'f', 'l', 'i', 'b'};
const unsigned char kDxflibCrLf[] = {'9', '9', '9', 0x0D, 0x0A, 'd', 'x', 'f', 'l', 'i', 'b'};

// The end-of-file group's value on its own line.
const unsigned char kEofFooter[4] = {0x0A, 'E', 'O', 'F'};
constexpr uint32_t kEofFooterSize = 4;
// The search starts this many bytes before the new block so that a footer
// straddling the two blocks is found in the block that completes it.
constexpr uint32_t kStraddle = kEofFooterSize - 1;
// Below this block size the search start would fall before the window.
constexpr uint32_t kMinBlockSize = 3;

}  // namespace

int block_check_dxf(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const uint64_t at = window_find(fr, buf, buf_size, fr->size >= kStraddle ? fr->size - kStraddle : 0, kEofFooter,
                                  kEofFooterSize);
  if (at != WINDOW_NOT_FOUND) {
    fr->expected_size = at + kEofFooterSize;
    return BLOCK_COMPLETE;
  }
  fr->expected_size = window_end_offset(fr, buf_size);
  return BLOCK_CONTINUE;
}

void final_size_dxf(file_recovery* fr) {
  file_trim_to_footer(fr, kEofFooter, kEofFooterSize, 0);
  if (fr->size == 0) return;
  // The line end that closes "EOF", when it was carved.
  unsigned char tail[2];
  const byte_view t(tail, stream_read_at(fr->stream, fr->size, tail, sizeof tail));
  if (t.has(0, 1) && t.u8(0) == 0x0A) {
    fr->size += 1;
  } else if (t.has(0, 2) && t.u8(0) == 0x0D && t.u8(1) == 0x0A) {
    fr->size += 2;
  }
}

int header_check_dxf(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "dxf";
  if (next->blocksize >= kMinBlockSize) next->block_check = block_check_dxf;
  next->file_check = final_size_dxf;
  return 1;
}

void register_dxf(format_tally_t* tally) {
  register_magic(0, kSectionLf, header_check_dxf, tally);
  register_magic(0, kSectionCrLf, header_check_dxf, tally);
  register_magic(0, kDxflibLf, header_check_dxf, tally);
  register_magic(0, kDxflibCrLf, header_check_dxf, tally);
}
