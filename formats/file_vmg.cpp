// Nokia text messages (vmg): vMessage text in UTF-16LE, from
// "BEGIN:VMSG" LF "VERSION:1" to "END:VMSG" LF. The file is cut after the
// last end line.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"

namespace {
// UTF-16LE "BEGIN:VMSG\nVERSION:1".
const unsigned char kMagic[40] = {'B', 0, 'E', 0, 'G', 0, 'I', 0, 'N', 0, ':', 0, 'V', 0, 'M', 0,
                                  'S', 0, 'G', 0, 0x0A, 0, 'V', 0, 'E', 0, 'R', 0, 'S', 0, 'I', 0,
                                  'O', 0, 'N', 0, ':', 0, '1', 0};
// The high byte of the character before it, then UTF-16LE "\nEND:VMSG\n".
const unsigned char kEndLine[21] = {0, 0x0A, 0, 'E', 0, 'N', 0, 'D', 0, ':', 0,
                                    'V', 0, 'M', 0, 'S', 0, 'G', 0, 0x0A, 0};

void final_size_vmg(file_recovery* fr) { file_trim_to_footer(fr, kEndLine, sizeof(kEndLine), 0); }
}  // namespace

int header_check_vmg(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "vmg";
  next->file_check = final_size_vmg;
  return 1;
}

void register_vmg(format_tally_t* tally) { register_magic(0, kMagic, header_check_vmg, tally); }
