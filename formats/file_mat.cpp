// Matlab 5 (and 7) MAT files: a 116-byte text header starting "MATLAB ",
// then the subsystem offset, the version 0x0100 and the byte-order mark
// "IM" as the writing machine stored them. Data elements follow, each a
// type and a byte count in the file's byte order, then its data: a matrix
// (miMATRIX) padded to 8 bytes, or a zlib stream (miCOMPRESSED, written
// unpadded by MATLAB, scipy and Octave). The final-size check walks them;
// the file ends after the last element, and an element the walk cannot
// read in the carved bytes leaves the file as carved.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {
const unsigned char kMagic[7] = {'M', 'A', 'T', 'L', 'A', 'B', ' '};
constexpr uint64_t kOffVersionAndMark = 124;  // u16 version, 2-byte mark, read as one LE u32
constexpr uint32_t kLittleEndianFile = 0x4D490100;  // 00 01 "IM"
constexpr uint32_t kBigEndianFile = 0x494D0001;     // 01 00 "MI"
constexpr uint64_t kHeaderSize = 128;

// Data types of the elements that stand at the top of a file.
constexpr uint32_t kMiUint32 = 6;
constexpr uint32_t kMiMatrix = 14;
constexpr uint32_t kMiCompressed = 15;
// Every matrix opens with its array flags: a miUINT32 element of 8 bytes.
constexpr uint32_t kArrayFlagsBytes = 8;
// A file of more variables than this is crafted data; it bounds the walk.
constexpr uint32_t kMaxElements = 1u << 20;

enum element_t { kElement, kNoElement, kCut };

// What stands at the reader's position: an element a writer puts at the
// top of a file (a matrix opening with its array flags, or a zlib stream),
// which the reader moves past; bytes that are no such element; or such an
// element whose data runs past the carved bytes.
element_t top_element(kept_reader* r, bool big) {
  const uint64_t type = big ? r->be(4) : r->le(4);
  const uint64_t n = big ? r->be(4) : r->le(4);
  if (!r->ok()) return kNoElement;
  const uint64_t data = r->pos();
  if (type == kMiMatrix) {
    const uint64_t flags_type = big ? r->be(4) : r->le(4);
    const uint64_t flags_len = big ? r->be(4) : r->le(4);
    if (!r->ok()) return kNoElement;
    if (n % 8 != 0 || n < 16 || flags_type != kMiUint32 || flags_len != kArrayFlagsBytes) return kNoElement;
  } else if (type == kMiCompressed) {
    // A zlib header: deflate with a window of at most 32 KiB, and the check
    // bits that make the two bytes a multiple of 31.
    const uint64_t cmf = r->be(1);
    const uint64_t flg = r->be(1);
    if (!r->ok()) return kNoElement;
    if (n < 2 || (cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0) return kNoElement;
  } else {
    return kNoElement;
  }
  return r->skip(data + n - r->pos()) ? kElement : kCut;
}

// The file ends after its last top-level element, where the walk meets
// bytes that are no element. A file cut inside an element, or one with no
// element the walk can read, keeps its carved size.
void file_check_mat(file_recovery* fr) {
  unsigned char mark[4];
  if (stream_read_at(fr->stream, kOffVersionAndMark, mark, sizeof mark) != sizeof mark) return;
  const bool big = byte_view(mark, sizeof mark).le32(0) == kBigEndianFile;
  kept_reader r(fr->stream, fr->size, kHeaderSize);
  uint64_t end = kHeaderSize;
  for (uint32_t i = 0; i < kMaxElements; i++) {
    const element_t e = top_element(&r, big);
    if (e == kCut) return;
    if (e == kNoElement) break;
    end = r.pos();
  }
  if (end > kHeaderSize) fr->size = end;
}
}  // namespace

int header_check_mat(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t mark = v.le32(kOffVersionAndMark);
  if (mark != kLittleEndianFile && mark != kBigEndianFile) return 0;
  file_recovery_clear(next);
  next->ext = "mat";
  next->file_check = file_check_mat;
  return 1;
}

void register_mat(format_tally_t* tally) { register_magic(0, kMagic, header_check_mat, tally); }
