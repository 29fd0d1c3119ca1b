// tcpdump capture files in the classic savefile form, written on a
// little-endian machine: the magic, then major version 2 (or the old 1).
// The file header gives no size, but the packets follow it as records of a
// 16-byte head (seconds, microseconds, captured length, original length)
// and the captured bytes. The block check walks the records; the file ends
// after the last one that makes sense. A record that is cut off by the end
// of the carved data is dropped with everything after it.
//
// Beyond the usual rule: the packet records are walked to size the file, which
// has no size field.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_helpers.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagicV1[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x01, 0x00};
const unsigned char kMagicV2[6] = {0xD4, 0xC3, 0xB2, 0xA1, 0x02, 0x00};

constexpr uint64_t kGlobalHeaderSize = 24;
constexpr uint64_t kOffSnaplen = 16;
constexpr uint32_t kRecordHead = 16;
constexpr uint64_t kOffUsec = 4;
constexpr uint64_t kOffInclLen = 8;
constexpr uint64_t kOffOrigLen = 12;
constexpr uint32_t kUsecPerSec = 1000000;
// No link type that tcpdump or Wireshark write captures more than 256 KiB
// of one packet by default; a snapshot length of 0 (unset, old writers) or
// one above this is replaced by it, so a damaged length cannot swallow the
// data behind the capture.
constexpr uint32_t kMaxPacketBytes = 256 * 1024;
// The window must hold the global header and a record head.
constexpr uint32_t kMinWalkBlockSize = kGlobalHeaderSize + kRecordHead;

// The captured-length bound of a capture, from its header, kept on its file.
struct capture_t {
  uint32_t packet_cap = kMaxPacketBytes;
};

uint32_t packet_cap_of(uint32_t snaplen) {
  return (snaplen == 0 || snaplen > kMaxPacketBytes) ? kMaxPacketBytes : snaplen;
}

// Whether a record head (16 bytes) starts a packet; *length is the record's
// whole length. A head of zeros is the unused space after a capture.
// A capture whose header was not read is bounded by the largest length.
bool read_record_head(const file_recovery* fr, byte_view head, uint64_t* length) {
  const capture_t* capture = fr->state.get<capture_t>();
  const uint32_t packet_cap = capture != nullptr ? capture->packet_cap : kMaxPacketBytes;
  const uint32_t usec = head.le32(kOffUsec);
  const uint32_t incl = head.le32(kOffInclLen);
  const uint32_t orig = head.le32(kOffOrigLen);
  if (head.le32(0) == 0 && usec == 0 && incl == 0 && orig == 0) return false;
  if (usec >= kUsecPerSec || incl > packet_cap || incl > orig) return false;
  *length = kRecordHead + static_cast<uint64_t>(incl);
  return true;
}

const record_walk_t kRecordWalk = {kRecordHead, nullptr, read_record_head};

int block_check_pcap(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  return record_walk_block(byte_view(buf, buf_size), fr, &kRecordWalk);
}

// The file ends where the walk ended; when the last record found runs past
// the carved bytes, it ends before that record.
void file_check_pcap(file_recovery* fr) {
  if (fr->expected_size <= fr->size) {
    fr->size = fr->expected_size;
  } else if (fr->verified_to >= kGlobalHeaderSize && fr->verified_to < fr->size) {
    fr->size = fr->verified_to;
  } else if (fr->size > kGlobalHeaderSize) {
    fr->size = kGlobalHeaderSize;
  }
}

}  // namespace

int header_check_pcap(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  file_recovery_clear(next);
  next->ext = "pcap";
  if (next->blocksize >= kMinWalkBlockSize && v.has(0, kGlobalHeaderSize)) {
    next->state.emplace<capture_t>()->packet_cap = packet_cap_of(v.le32(kOffSnaplen));
    next->expected_size = kGlobalHeaderSize;
    next->verified_to = kGlobalHeaderSize;
    next->block_check = block_check_pcap;
    next->file_check = file_check_pcap;
  }
  return 1;
}

void register_pcap(format_tally_t* tally) {
  register_magic(0, kMagicV1, header_check_pcap, tally);
  register_magic(0, kMagicV2, header_check_pcap, tally);
}
