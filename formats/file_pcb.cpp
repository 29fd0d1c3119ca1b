// PCB Wizard circuit designs: "Dsg" 00 0A 64 0A 00. No length is stored;
// the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kPcbSignature[8] = {'D', 's', 'g', 0x00, 0x0A, 0x64, 0x0A, 0x00};
constexpr uint64_t kMinFileSize = 8;

constexpr magic_row_t kRow = magic_row(0, kPcbSignature, "pcb", kMinFileSize);

}  // namespace

int header_check_pcb(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_pcb(format_tally_t* tally) { register_magic_row(kRow, header_check_pcb, tally); }
