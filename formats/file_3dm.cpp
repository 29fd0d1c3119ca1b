// Rhino / openNURBS models (3dm). The file starts with the text
// "3D Geometry File Format " padded with blanks up to the archive version
// number; what follows is a chunk stream whose end no header gives, so the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const char k3dmSignature[] = "3D Geometry File Format ";
constexpr uint64_t kOffVersionField = 24;  // blanks, then the version digits

}  // namespace

int header_check_3dm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The version field is blank-padded; openNURBS writes its digits at its
  // end. Everything is read within the header buffer.
  uint64_t off = kOffVersionField;
  while (v.has(off, 1) && v.u8(off) == ' ') off++;
  if (!v.has(off, 1) || !is_ascii_digit(v.u8(off))) return 0;
  file_recovery_clear(next);
  next->ext = "3dm";
  return 1;
}

void register_3dm(format_tally_t* tally) {
  register_magic(0, k3dmSignature, header_check_3dm, tally);
}
