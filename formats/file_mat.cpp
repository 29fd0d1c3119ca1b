// Matlab 5 (and 7) MAT files: a 116-byte text header starting "MATLAB ",
// then the subsystem offset, the version 0x0100 and the byte-order mark
// "IM" as the writing machine stored them. The data elements are not
// walked: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[7] = {'M', 'A', 'T', 'L', 'A', 'B', ' '};
constexpr uint64_t kOffVersionAndMark = 124;  // u16 version, 2-byte mark, read as one LE u32
constexpr uint32_t kLittleEndianFile = 0x4D490100;  // 00 01 "IM"
constexpr uint32_t kBigEndianFile = 0x494D0001;     // 01 00 "MI"
}  // namespace

int header_check_mat(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t mark = v.le32(kOffVersionAndMark);
  if (mark != kLittleEndianFile && mark != kBigEndianFile) return 0;
  file_recovery_clear(next);
  next->ext = "mat";
  return 1;
}

void register_mat(format_tally_t* tally) { register_magic(0, kMagic, header_check_mat, tally); }
