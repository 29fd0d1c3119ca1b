// Files packed by Microsoft's COMPRESS.EXE ("SZDD" LZSS files, the "*.ex_"
// of installation disks). The header gives only the unpacked size, so the
// file runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
// "SZDD", the fixed magic bytes and the compression mode 'A'.
const unsigned char kSzddMagic[9] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};

constexpr magic_row_t kRow = magic_row(0, kSzddMagic, "cp_");

}

int header_check_compress(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_compress(format_tally_t* tally) { register_magic_row(kRow, header_check_compress, tally); }
