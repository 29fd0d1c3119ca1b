// Parallels disk images: the "WithoutFreeSpace" signature with version 2,
// and the geometry and size fields after it, which a real image never
// leaves at zero. No size is declared: the image grows until another
// header or the size limit.
#include "formats/file_hds.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kHdsSignature[20] = {'W', 'i', 't', 'h', 'o', 'u', 't', 'F', 'r', 'e',
                                         'e', 'S', 'p', 'a', 'c', 'e', 2,   0,   0,   0};
// Little-endian u32 fields: heads, cylinders, sectors per track, and the
// number of entries of the block table.
const uint32_t kNonzeroFields[] = {20, 24, 28, 36};

}  // namespace

int header_check_hds(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  for (uint32_t off : kNonzeroFields)
    if (!v.has(off, 4) || v.le32(off) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "hds";
  return 1;
}

void register_hds(format_tally_t* tally) {
  register_magic(0, kHdsSignature, header_check_hds, tally);
}
