// MPEG-1 and MPEG-2 program streams and video streams. A stream is a chain
// of start-code packets (00 00 01 and a code byte) whose lengths can be
// told from their heads; the file is followed packet by packet and ends
// after the last packet that could be sized. A header is taken only when
// the packets after it in the first 512 bytes can all be sized.
#include "formats/file_mpg.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Bytes a packet head needs before its length can be told.
constexpr uint32_t kPacketHead = 14;
// The header checks size the packets that start in this many bytes.
constexpr uint32_t kWalkLimit = 512;

bool bit(const unsigned char* p, int byte, int n) { return (p[byte] >> n) & 1; }

bool pack_is_mpeg2(const unsigned char* p) {
  return (p[4] & 0xC4) == 0x44 && bit(p, 6, 2) && bit(p, 8, 2) && bit(p, 9, 0) && (p[12] & 0x03) == 0x03;
}

bool pack_is_mpeg1(const unsigned char* p) {
  return (p[4] & 0xF1) == 0x21 && bit(p, 6, 0) && bit(p, 8, 0) && bit(p, 9, 7) && bit(p, 11, 0);
}

// Every packet starting in the first 512 bytes (and inside the buffer) can
// be sized.
bool packets_walk(const unsigned char* buf, uint32_t buf_size) {
  uint64_t pos = 0;
  while (pos < buf_size && pos + kPacketHead < kWalkLimit && pos + kPacketHead <= buf_size) {
    const uint32_t length = mpg_packet_length(buf + pos);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

bool carving_mpg(const file_recovery* current) {
  return current != nullptr && current->tally != nullptr && current->tally->descriptor == &format_mpg;
}

int common_tail(const unsigned char* buf, uint32_t buf_size, const file_recovery* current, file_recovery* next) {
  if (!packets_walk(buf, buf_size)) return 0;
  // Packs and sequence headers repeat all through a stream: inside an "mpg"
  // file they belong to it.
  if (carving_mpg(current)) {
    note_skipped_header(next);
    return 0;
  }
  return mpg_start_file(next);
}

}  // namespace

uint32_t mpg_packet_length(const unsigned char* p) {
  if (p[0] != 0 || p[1] != 0 || p[2] != 1) return 0;
  const unsigned char code = p[3];
  if ((code >= 0xC0 && code <= 0xEF) || code == 0xBB || code == 0xBD || code == 0xBE || code == 0xBF)
    return ((uint32_t{p[4]} << 8) | p[5]) + 6;
  switch (code) {
    case 0xB3:
      if (!bit(p, 10, 5)) return 0;
      return (p[11] & 0x03) != 0 ? 76 : 12;
    case 0xB5:
      switch (p[4] & 0xF0) {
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
      if (pack_is_mpeg2(p)) return 14 + (p[13] & 7);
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
  if (buf_size < kPacketHead) return 0;
  const uint32_t width = (uint32_t{buf[4]} << 4) | (buf[5] >> 4);
  const uint32_t height = ((uint32_t{buf[5]} & 0x0F) << 8) | buf[6];
  if (width == 0 || height == 0) return 0;
  if (buf[7] <= 0x0F || buf[7] >= 0xF0 || (buf[7] & 0x0F) == 0 || (buf[7] & 0x0F) == 0x0F) return 0;
  const uint32_t bit_rate = (uint32_t{buf[8]} << 10) | (uint32_t{buf[9]} << 2) | (buf[10] >> 6);
  if (bit_rate == 0 || !bit(buf, 10, 5)) return 0;
  return common_tail(buf, buf_size, current, next);
}

int header_check_mpg_system(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                            file_recovery* next) {
  if (buf_size < kPacketHead) return 0;
  if (!bit(buf, 6, 7) || !bit(buf, 8, 0) || buf[11] != 0xFF) return 0;
  return common_tail(buf, buf_size, current, next);
}

int header_check_mpg_pack(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                          file_recovery* next) {
  if (buf_size < kPacketHead || !packets_walk(buf, buf_size)) return 0;
  // A clock reference of zero marks the start of a stream: a new file even
  // inside one being carved.
  if (pack_is_mpeg1(buf)) {
    if (buf[5] == 0x00 && buf[6] == 0x01 && buf[7] == 0x00 && buf[8] == 0x01) return mpg_start_file(next);
    return common_tail(buf, buf_size, current, next);
  }
  if (pack_is_mpeg2(buf)) {
    if (buf[4] == 0x44 && buf[5] == 0x00 && buf[6] == 0x04 && buf[7] == 0x00 && (buf[8] & 0xFC) == 0x04)
      return mpg_start_file(next);
    return common_tail(buf, buf_size, current, next);
  }
  return 0;
}

int header_check_mpg_visual(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                            file_recovery* next) {
  if (buf_size < kPacketHead) return 0;
  if (buf[4] < 0x89 || buf[4] > 0x8F) return 0;
  const uint32_t nibble = buf[5] >> 4;
  if (nibble < 1 || nibble > 14) return 0;
  // The walk cannot size a visual object (its identifier is not one of the
  // extensions), so no file starts here; raw MPEG-4 video is not followed.
  return common_tail(buf, buf_size, current, next);
}

int block_check_mpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const uint64_t half = buf_size / 2;
  if (fr->expected_size + half < fr->size) return BLOCK_CONTINUE;
  while (fr->expected_size + kPacketHead < fr->size + half) {
    const uint32_t length = mpg_packet_length(buf + (fr->expected_size + half - fr->size));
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
