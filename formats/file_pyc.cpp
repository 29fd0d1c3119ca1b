// Python compiled modules. The file starts with the interpreter's magic
// (two bytes and CR LF) and the source file's time; the marshalled module
// code object follows. Nothing in the header gives the file's size, so the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/formats.h"

namespace {

// Magics of the interpreters from 1.5 to 3.4, each followed by CR LF.
const unsigned char kMagics[][4] = {
    {0x99, 0x4E, 0x0D, 0x0A},  // 1.5
    {0x87, 0xC6, 0x0D, 0x0A},  // 1.6
    {0x2A, 0xEB, 0x0D, 0x0A},  // 2.0
    {0x2D, 0xED, 0x0D, 0x0A},  // 2.1
    {0x3B, 0xF2, 0x0D, 0x0A},  // 2.2
    {0x6D, 0xF2, 0x0D, 0x0A},  // 2.3
    {0xB3, 0xF2, 0x0D, 0x0A},  // 2.4
    {0xD1, 0xF2, 0x0D, 0x0A},  // 2.5
    {0x03, 0xF3, 0x0D, 0x0A},  // 2.7
    {0x3B, 0x0C, 0x0D, 0x0A},  // 3.0
    {0x4F, 0x0C, 0x0D, 0x0A},  // 3.1
    {0x6C, 0x0C, 0x0D, 0x0A},  // 3.2
    {0x9E, 0x0C, 0x0D, 0x0A},  // 3.3
    {0xEE, 0x0C, 0x0D, 0x0A},  // 3.4
};

constexpr uint64_t kOffTime = 4;  // u32, the source file's modification time
// Up to 3.2 the code object follows the time at byte 8. From 3.3 the
// header also holds the source size, so the code object starts at 12.
constexpr uint64_t kOffCode = 8;
constexpr uint64_t kOffCodeWithSize = 12;
constexpr uint16_t kFirstMagicWithSize = 3230;  // 3.3
constexpr uint16_t kLastMagic = 3310;           // 3.4; 2.x magics are far above
// The module's code object: type 'c' (with 3.4's reference flag 0x80 set,
// 0xE3) and an argument count of 0.
constexpr uint8_t kTypeCode = 'c';
constexpr uint8_t kTypeCodeRef = 0xE3;

bool is_module_code(const byte_view& v, uint64_t off, bool ref_allowed) {
  const uint8_t type = v.u8(off);
  return v.has(off, 5) && (type == kTypeCode || (ref_allowed && type == kTypeCodeRef)) && v.le32(off + 1) == 0;
}

}  // namespace

int header_check_pyc(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t magic = v.le16(0);
  if (magic >= kFirstMagicWithSize && magic <= kLastMagic) {
    // A 3.3 or 3.4 header holds the source size where older ones start the
    // code object, so the code object is looked for behind it.
    if (!is_module_code(v, kOffCodeWithSize, true)) return 0;
  } else if (!is_module_code(v, kOffCode, false)) {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = "pyc";
  next->file_time = v.le32(kOffTime);
  return 1;
}

void register_pyc(format_tally_t* tally) {
  for (const auto& magic : kMagics) header_sig_register(0, magic, sizeof(magic), header_check_pyc, tally);
}
