// RAR archives, versions 1.5 to 4 and version 5. Both start with the
// "Rar!" marker block. A RAR 4 archive is sized by walking its file headers
// (each gives its header size and packed size) and by its end-of-archive
// block when the writer put one; a RAR 5 archive ends with its
// end-of-archive header. Archives with encrypted headers cannot be walked
// and keep their carved size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMarkerV4[7] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
const unsigned char kMarkerV5[8] = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
// The end-of-archive block as RAR 4 writers emit it: CRC C43D, type 7B,
// flags 4000, size 7.
const unsigned char kEndV4[7] = {0xC4, 0x3D, 0x7B, 0x00, 0x40, 0x07, 0x00};
// RAR 5 end-of-archive header: CRC 1D775651, size 3, type 5, flags 4, 0.
const unsigned char kEndV5[8] = {0x1D, 0x77, 0x56, 0x51, 0x03, 0x05, 0x04, 0x00};

constexpr uint64_t kMinSizeV4 = 70;
constexpr uint64_t kMinSizeV5 = 60;
// Byte 10: in a RAR 4 archive the main header's flags, whose bit 7 marks
// encrypted headers.
constexpr uint32_t kOffMainFlags = 10;
constexpr uint8_t kFlagEncryptedHeaders = 0x80;

// RAR 4 block head: u16 CRC, u8 type, u16 flags, u16 header size, and for
// a file header the u32 packed size.
constexpr uint64_t kFirstBlockV4 = 20;  // after the 7-byte marker and the 13-byte main header
constexpr uint32_t kBlockRead = 15;
constexpr uint32_t kOffType = 2, kOffHeadSize = 5, kOffPackedSize = 7;
constexpr uint32_t kFileHeadFields = 11;  // the bytes through the packed size
constexpr uint8_t kTypeFile = 0x74;
constexpr uint16_t kMinHeadSize = 7;  // a block head is never shorter than its own fields

// Walks the file headers from the first block: the offset where the walk
// stopped (a block that is not a file header, or a member that runs to or
// past the carved bytes), or that of the last file header read when the
// kept bytes run out. 0 when no header was read.
uint64_t walk_file_headers_v4(file_recovery* fr) {
  uint64_t pos = kFirstBlockV4;
  uint64_t last_file_header = 0;
  // Every step moves forward by at least kMinHeadSize and stays below the
  // carved size, so the walk ends.
  while (pos < fr->size) {
    unsigned char raw[kBlockRead];
    const size_t got = stream_read_at(fr->stream, pos, raw, sizeof raw);
    // Only the bytes read are looked at: a short read near the end never
    // lends a field from an earlier block.
    const byte_view head(raw, got);
    if (got < 2) return last_file_header;
    if (!head.has(kOffType, 1) || head.u8(kOffType) != kTypeFile) return pos;
    // A header cut short by the end of the kept bytes is where the member
    // that reaches the end begins.
    if (!head.has(0, kFileHeadFields)) return pos;
    const uint16_t head_size = head.le16(kOffHeadSize);
    // A head shorter than its fields is damage; with a size of 0 the walk
    // would never move on.
    if (head_size < kMinHeadSize) return pos;
    last_file_header = pos;
    const uint64_t next = sat_add64(pos, head_size, head.le32(kOffPackedSize));
    if (next >= fr->size) return pos;
    pos = next;
  }
  return last_file_header;
}

void final_size_rar_v4(file_recovery* fr) {
  const uint64_t walked = walk_file_headers_v4(fr);
  file_trim_to_footer(fr, kEndV4, sizeof kEndV4, 0);
  if (walked > fr->size) fr->size = walked;
}

void final_size_rar_v5(file_recovery* fr) { file_trim_to_footer(fr, kEndV5, sizeof kEndV5, 0); }

int accept_rar(byte_view v, file_recovery* next, uint64_t min_size, file_check_fn final_size) {
  file_recovery_clear(next);
  next->ext = "rar";
  next->min_size = min_size;
  if ((v.u8(kOffMainFlags) & kFlagEncryptedHeaders) == 0) next->file_check = final_size;
  return 1;
}

}  // namespace

int header_check_rar_v4(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_rar(byte_view(buf, buf_size), next, kMinSizeV4, final_size_rar_v4);
}

int header_check_rar_v5(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  return accept_rar(byte_view(buf, buf_size), next, kMinSizeV5, final_size_rar_v5);
}

void register_rar(format_tally_t* tally) {
  register_magic(0, kMarkerV4, header_check_rar_v4, tally);
  register_magic(0, kMarkerV5, header_check_rar_v5, tally);
}
