// Binary stereolithography (STL) models: an 80-byte header, a 32-bit
// little-endian triangle count, then 50 bytes per triangle. Only headers
// that start with "solid " are nominated, which is also how text STL files
// start; a binary header ends its name with a NUL and pads with blanks,
// while a text file has no NUL there.
//
// Text STL files ("solid name", then "facet normal" lines, closed by an
// "endsolid" line) are taken here too, until the text module measures
// them: the text is followed block by block to its first byte that is not
// text, and the file is cut after the line of its last "endsolid".
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kStlSignature[6] = {'s', 'o', 'l', 'i', 'd', ' '};

constexpr uint64_t kHeaderSize = 80;
constexpr uint64_t kLastNulAt = 64;        // the name's NUL must come before byte 65
constexpr uint64_t kOffTriangleCount = 80;  // u32 LE
constexpr uint64_t kDataStart = 84;
constexpr uint64_t kTriangleSize = 50;      // normal, three vertices, attribute word

// A text model names its first facet within this many bytes.
constexpr uint64_t kTextProbeSize = 512;
const unsigned char kEndSolid[8] = {'e', 'n', 'd', 's', 'o', 'l', 'i', 'd'};
// The model's name after "endsolid" is short; a longer line is not its end.
constexpr size_t kMaxEndLine = 256;

bool is_text_byte(uint8_t c) { return is_ascii_print(c) || is_ascii_space(c); }

// A text model goes on while its bytes are text; it ends with the block
// that holds the first other byte.
int block_check_stl_text(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view block = byte_view(buf, buf_size).from(buf_size / 2);
  for (uint64_t i = 0; i < block.size; i++) {
    if (!is_text_byte(block.u8(i))) return BLOCK_COMPLETE;
  }
  return BLOCK_CONTINUE;
}

// Cuts a text model after the line of its last "endsolid" (and that line's
// LF, CR LF or CR); 0 (rejected) without one.
void final_size_stl_text(file_recovery* fr) {
  const uint64_t at = file_find_last(fr->stream, fr->size, kEndSolid, sizeof kEndSolid);
  if (at == 0) {
    fr->size = 0;
    return;
  }
  unsigned char line[kMaxEndLine];
  const byte_view v(line, stream_read_at(fr->stream, at, line, sizeof line));
  uint64_t i = sizeof kEndSolid;
  while (i < v.size && v.u8(i) != '\n' && v.u8(i) != '\r') {
    if (!is_ascii_print(v.u8(i))) break;
    i++;
  }
  if (i < v.size && v.u8(i) == '\r') i++;
  if (i < v.size && v.u8(i) == '\n') i++;
  const uint64_t end = at + i;
  fr->size = end < fr->size ? end : fr->size;
}

// Whether the start of the buffer is a text model's: its first facet.
bool is_text_model(byte_view v) {
  const byte_view probe = v.sub(0, v.size < kTextProbeSize ? v.size : kTextProbeSize);
  return probe.find_text(0, "facet normal") != byte_view::npos;
}

int accept_text_model(file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "stl";
  next->block_check = block_check_stl_text;
  next->file_check = final_size_stl_text;
  return 1;
}

}  // namespace

int header_check_stl(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kDataStart)) return 0;
  uint64_t nul = kHeaderSize;
  for (uint64_t i = 0; i < kHeaderSize; i++) {
    if (v.u8(i) == 0) {
      nul = i;
      break;
    }
  }
  if (nul > kLastNulAt) return is_text_model(v) ? accept_text_model(next) : 0;
  for (uint64_t i = nul + 1; i < kHeaderSize; i++) {
    if (v.u8(i) != ' ') return 0;
  }
  file_recovery_clear(next);
  next->ext = "stl";
  next->expected_size = kDataStart + kTriangleSize * v.le32(kOffTriangleCount);
  next->block_check = block_check_expected;
  next->file_check = file_check_expected;
  return 1;
}

void register_stl(format_tally_t* tally) {
  header_sig_register(0, kStlSignature, sizeof kStlSignature, header_check_stl, tally);
}
