// MPEG-1 and MPEG-2 program streams and video streams. A stream is a chain
// of start-code packets (00 00 01 and a code byte) whose lengths can be
// told from their heads; the file is followed packet by packet and ends
// after the last packet that could be sized. A header is taken only when
// the packets after it in the first 512 bytes can all be sized.
#include "formats/file_mpg.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/formats.h"

namespace {

// Bytes a packet head needs before its length can be told.
constexpr uint32_t kPacketHead = 14;
// The header checks size the packets that start in this many bytes.
constexpr uint32_t kWalkLimit = 512;

// Bit n of the byte at off.
bool bit(byte_view p, uint64_t off, int n) { return (p.u8(off) >> n) & 1; }

bool pack_is_mpeg2(byte_view p) {
  return (p.u8(4) & 0xC4) == 0x44 && bit(p, 6, 2) && bit(p, 8, 2) && bit(p, 9, 0) && (p.u8(12) & 0x03) == 0x03;
}

bool pack_is_mpeg1(byte_view p) {
  return (p.u8(4) & 0xF1) == 0x21 && bit(p, 6, 0) && bit(p, 8, 0) && bit(p, 9, 7) && bit(p, 11, 0);
}

// Every packet starting in the first 512 bytes (and inside the buffer) can
// be sized.
bool packets_walk(byte_view v) {
  uint64_t pos = 0;
  while (pos < v.size && pos + kPacketHead < kWalkLimit && pos + kPacketHead <= v.size) {
    const uint32_t length = mpg_packet_length(v.from(pos));
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

bool carving_mpg(const file_recovery* current) {
  return current != nullptr && current->tally != nullptr && current->tally->descriptor == &format_mpg;
}

int common_tail(byte_view v, const file_recovery* current, file_recovery* next) {
  if (!packets_walk(v)) return 0;
  // Packs and sequence headers repeat all through a stream: inside an "mpg"
  // file they belong to it.
  if (carving_mpg(current)) {
    note_skipped_header(next);
    return 0;
  }
  return mpg_start_file(next);
}

}  // namespace

uint32_t mpg_packet_length(byte_view p) {
  static const unsigned char kStartCode[3] = {0, 0, 1};
  if (!p.has(0, kPacketHead) || !p.equals(0, kStartCode, sizeof(kStartCode))) return 0;
  const uint8_t code = p.u8(3);
  if ((code >= 0xC0 && code <= 0xEF) || code == 0xBB || code == 0xBD || code == 0xBE || code == 0xBF)
    return uint32_t{p.be16(4)} + 6;
  switch (code) {
    case 0xB3:
      if (!bit(p, 10, 5)) return 0;
      return (p.u8(11) & 0x03) != 0 ? 76 : 12;
    case 0xB5:
      switch (p.u8(4) & 0xF0) {
        case 0x10: return bit(p, 7, 0) ? 10 : 0;
        case 0x20:
          if (!bit(p, 4, 0) && bit(p, 6, 1)) return 9;
          if (bit(p, 4, 0) && bit(p, 9, 1)) return 12;
          return 0;
        case 0x40: return bit(p, 8, 6) ? 11 : 9;
      }
      return 0;
    case 0xB8: return bit(p, 5, 6) ? 8 : 0;
    case 0xB9: return 4;
    case 0xBA:
      if (pack_is_mpeg2(p)) return 14 + (p.u8(13) & 7);
      if (pack_is_mpeg1(p)) return 12;
      return 0;
  }
  return 0;
}

int mpg_start_file(file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mpg";
  if (next->blocksize >= kPacketHead) {
    next->block_check = block_check_mpg;
    next->file_check = file_check_expected;
  }
  return 1;
}

int header_check_mpg_sequence(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                              file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead) return 0;
  // Width and height are 12 bits each in bytes 4-6; aspect and frame rate
  // codes share byte 7; the bit rate is the next 18 bits.
  const uint32_t width = static_cast<uint32_t>(v.be(4, 3) >> 12);
  const uint32_t height = static_cast<uint32_t>(v.be(4, 3) & 0xFFF);
  if (width == 0 || height == 0) return 0;
  const uint8_t rates = v.u8(7);
  if (rates <= 0x0F || rates >= 0xF0 || (rates & 0x0F) == 0 || (rates & 0x0F) == 0x0F) return 0;
  const uint32_t bit_rate = static_cast<uint32_t>(v.be(8, 3) >> 6);
  if (bit_rate == 0 || !bit(v, 10, 5)) return 0;
  return common_tail(v, current, next);
}

int header_check_mpg_system(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                            file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead) return 0;
  if (!bit(v, 6, 7) || !bit(v, 8, 0) || v.u8(11) != 0xFF) return 0;
  return common_tail(v, current, next);
}

int header_check_mpg_pack(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                          file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead || !packets_walk(v)) return 0;
  // A clock reference of zero marks the start of a stream: a new file even
  // inside one being carved.
  if (pack_is_mpeg1(v)) {
    static const unsigned char kZeroClock1[4] = {0x00, 0x01, 0x00, 0x01};
    if (v.equals(5, kZeroClock1, sizeof(kZeroClock1))) return mpg_start_file(next);
    return common_tail(v, current, next);
  }
  if (pack_is_mpeg2(v)) {
    static const unsigned char kZeroClock2[4] = {0x44, 0x00, 0x04, 0x00};
    if (v.equals(4, kZeroClock2, sizeof(kZeroClock2)) && (v.u8(8) & 0xFC) == 0x04) return mpg_start_file(next);
    return common_tail(v, current, next);
  }
  return 0;
}

int header_check_mpg_visual(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                            file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead) return 0;
  if (v.u8(4) < 0x89 || v.u8(4) > 0x8F) return 0;
  const uint32_t nibble = v.u8(5) >> 4;
  if (nibble < 1 || nibble > 14) return 0;
  // The walk cannot size a visual object (its identifier is not one of the
  // extensions), so no file starts here; raw MPEG-4 video is not followed.
  return common_tail(v, current, next);
}

int block_check_mpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  const uint64_t half = buf_size / 2;
  if (fr->expected_size + half < fr->size) return BLOCK_CONTINUE;
  while (fr->expected_size + kPacketHead < fr->size + half) {
    const uint32_t length = mpg_packet_length(v.from(fr->expected_size + half - fr->size));
    if (length == 0) return BLOCK_COMPLETE;
    fr->expected_size += length;
  }
  return BLOCK_CONTINUE;
}

void register_mpg(format_tally_t* tally) {
  static const unsigned char kSequence[4] = {0, 0, 1, 0xB3};
  static const unsigned char kVisual[4] = {0, 0, 1, 0xB5};
  static const unsigned char kPack[4] = {0, 0, 1, 0xBA};
  static const unsigned char kSystem[4] = {0, 0, 1, 0xBB};
  header_sig_register(0, kSequence, 4, header_check_mpg_sequence, tally);
  header_sig_register(0, kVisual, 4, header_check_mpg_visual, tally);
  header_sig_register(0, kPack, 4, header_check_mpg_pack, tally);
  header_sig_register(0, kSystem, 4, header_check_mpg_system, tally);
}
