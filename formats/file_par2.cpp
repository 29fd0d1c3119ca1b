// PAR2 recovery files: a chain of packets, each with the 8-byte packet
// magic, a 64-bit length (a multiple of 4, head included), an MD5 hash, the
// recovery set ID and the packet type. The block check follows the chain;
// the file ends before the first packet that is not one. A packet found
// where the chain puts the next one is the file's own; a header inside a
// packet is only claimed by the packet's length. The renamer looks for the
// first file-description packet.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kPacketMagic[8] = {'P', 'A', 'R', '2', 0x00, 'P', 'K', 'T'};
const unsigned char kFileDescType[16] = {'P', 'A', 'R', ' ', '2', '.', '0', 0x00,
                                         'F', 'i', 'l', 'e', 'D', 'e', 's', 'c'};

// Packet head: magic, u64 length at 8, MD5 at 16, set ID at 32, type at 48.
constexpr uint32_t kPacketHead = 16;
constexpr uint32_t kOffLength = 8;
constexpr uint32_t kOffType = 48;
constexpr uint32_t kOffFileName = 120;  // in a file-description packet
constexpr uint64_t kMinPacketLength = 16;
// No packet is longer than the largest file the catalogue lets a format
// carve: a longer length is damage, and keeps every offset sum far from
// wrapping.
constexpr uint64_t kMaxPacketLength = kSizeLimitDefault;
constexpr uint64_t kMinSizeOverPacket = 64;
constexpr uint32_t kMinWalkBlockSize = 16;
constexpr uint32_t kRenameRead = 4096;
// Writers put the file-description packets among the first packets of a
// file; a file with more packets than this before one is not searched on.
constexpr uint32_t kMaxRenamePackets = 65536;

bool is_packet_length(uint64_t length) {
  return length % 4 == 0 && length >= kMinPacketLength && length <= kMaxPacketLength;
}

bool read_packet_head(byte_view head, uint64_t* length) {
  if (!head.equals(0, kPacketMagic, sizeof kPacketMagic)) return false;
  const uint64_t len = head.le64(kOffLength);
  if (!is_packet_length(len)) return false;
  *length = len;
  return true;
}

const record_walk_t kPar2Packets = {kPacketHead, read_packet_head};

int block_check_par2(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kPar2Packets);
}

// The walk keeps the next packet's offset in expected_size and the last
// packet it read in verified_to. A header at the next packet's offset that
// reads as a packet proves the chain goes on there; one inside the packet
// the walk read last, or inside a packet whose head the block in front of
// off has begun, is covered by that packet's length.
hold_t holds_par2(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                  uint32_t buf_size) {
  const uint64_t next = fr->expected_size;
  uint64_t length = 0;
  if (off < next) return off > fr->verified_to ? HOLD_CLAIM : HOLD_NONE;
  if (buf == nullptr) return HOLD_NONE;
  if (off == next) return read_packet_head(byte_view(buf, buf_size), &length) ? HOLD_PROOF : HOLD_NONE;
  // A head that starts in the block before: the walk reads it once a byte
  // follows it, so it has not been read yet.
  const uint64_t back = off - next;
  if (back > kPacketHead || back > fr->blocksize) return HOLD_NONE;
  return read_packet_head(byte_view(buf - back, back + buf_size), &length) && length > back ? HOLD_CLAIM : HOLD_NONE;
}

// Renamers run after the file is closed: the kept file is opened by its path.
// Returns 0 when the file was renamed, -1 otherwise.
int rename_par2(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char raw[kRenameRead];
  uint64_t pos = 0;
  for (uint32_t packets = 0; packets < kMaxRenamePackets; packets++) {
    const size_t got = stream_read_at(f, pos, raw, sizeof raw);
    if (got < kOffFileName) break;
    const byte_view v(raw, got);
    const uint64_t length = v.le64(kOffLength);
    if (!is_packet_length(length) || !v.equals(0, kPacketMagic, sizeof kPacketMagic)) break;
    if (v.equals(kOffType, kFileDescType, sizeof kFileDescType)) {
      fclose(f);
      const uint32_t n = length < got ? static_cast<uint32_t>(length) : static_cast<uint32_t>(got);
      return rename_with_text(fr->path, raw, n, kOffFileName, nullptr, 1);
    }
    pos += length;  // bounded by kMaxPacketLength times the packet cap: no wrap
  }
  fclose(f);
  return -1;
}

}  // namespace

int header_check_par2(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t length = v.le64(kOffLength);
  if (!v.has(0, kPacketHead) || !is_packet_length(length)) return 0;
  file_recovery_clear(next);
  next->ext = "par2";
  next->renamer = rename_par2;
  next->min_size = length + kMinSizeOverPacket;
  if (next->blocksize >= kMinWalkBlockSize) {
    next->block_check = block_check_par2;
    next->file_check = file_check_expected;
    next->holds = holds_par2;
  }
  return 1;
}

void register_par2(format_tally_t* tally) {
  register_magic(0, kPacketMagic, header_check_par2, tally);
}
