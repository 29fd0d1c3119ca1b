// MPEG-1 and MPEG-2 program streams and video streams. A stream is a chain
// of start-code packets (00 00 01 and a code byte) whose lengths can be
// told from their heads; the file is followed packet by packet and ends
// after the last packet that could be sized. A header is taken only when
// the packets after it in the first 512 bytes can all be sized.
//
// An elementary video stream (what an encoder writes without a system
// layer: sequence, group-of-pictures, picture and slice codes) declares no
// lengths: pictures and slices run to the next start code, which the video
// syntax never imitates inside its data. Such a stream is followed from
// start code to start code and ends at its sequence end code, at the first
// start code that does not belong to the video layer or is malformed, or,
// when neither comes, after its last nonzero byte (encoders may pad with
// zeros before a start code, and rarely end their last slice on one).
//
// Beyond the usual rule: an elementary video stream is followed from start
// code to start code instead of running on to the next header.
//
// Packs, system headers and sequence headers repeat all through a stream: one
// met on a block of a stream in progress is the stream's where the stream's
// own walk puts the next packet or start code, save one that begins a stream
// (a pack with a clock reference of zero, a sequence header whose first group
// of pictures starts the time code again) and a video-layer code where a
// program stream's next packet is due (video written right after it).
#include "formats/file_mpg.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kSequence[4] = {0, 0, 1, 0xB3};
const unsigned char kVisual[4] = {0, 0, 1, 0xB5};
const unsigned char kPack[4] = {0, 0, 1, 0xBA};
const unsigned char kSystem[4] = {0, 0, 1, 0xBB};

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

// Start codes of the video layer.
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kLastSliceCode = 0xAF;
constexpr uint8_t kUserDataCode = 0xB2;
constexpr uint8_t kSequenceCode = 0xB3;
constexpr uint8_t kExtensionCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGopCode = 0xB8;
constexpr unsigned char kStartCode[3] = {0, 0, 1};
// A run of zeros this long after the last data of a video stream is not
// stuffing any encoder writes: the stream has ended (the blocks after it
// are empty space).
constexpr uint64_t kMaxZeroStuffing = 4096;
// Flags of a video stream in extra: its end has been found (expected_size
// holds it); it has had a group of pictures; a sequence header is waiting
// for its first picture (error_at holds where the data before it ended).
constexpr uint64_t kVideoEnded = 1;
constexpr uint64_t kVideoGopSeen = 2;
constexpr uint64_t kVideoSequencePending = 4;

// Width, height, aspect and frame rate codes, bit rate and marker of a
// sequence header (start code included in s) are plausible.
bool sequence_fields_valid(byte_view s) {
  // Width and height are 12 bits each in bytes 4-6; aspect and frame rate
  // codes share byte 7; the bit rate is the next 18 bits.
  const uint32_t width = static_cast<uint32_t>(s.be(4, 3) >> 12);
  const uint32_t height = static_cast<uint32_t>(s.be(4, 3) & 0xFFF);
  if (width == 0 || height == 0) return false;
  const uint8_t rates = s.u8(7);
  if (rates <= 0x0F || rates >= 0xF0 || (rates & 0x0F) == 0 || (rates & 0x0F) == 0x0F) return false;
  const uint32_t bit_rate = static_cast<uint32_t>(s.be(8, 3) >> 6);
  return bit_rate != 0 && bit(s, 10, 5);
}

enum video_unit_t {
  UNIT_SHORT,  // the head needs bytes beyond the view
  UNIT_BAD,    // not a start code of the video layer, or malformed
  UNIT_END,    // the sequence end code
  UNIT_GOOD,
};

// Whether the group of pictures at the first byte of p (8 bytes known
// present) has the time code 00:00:00, picture 0: an encoder starts every
// stream there, and never comes back to it inside one.
bool gop_starts_stream(byte_view p) {
  return p.u8(4) == 0 && (p.u8(5) & 0xF7) == 0 && p.u8(6) == 0 && (p.u8(7) & 0x80) == 0;
}

// Judges the start code at the first byte of p (00 00 01 known present).
video_unit_t video_unit(byte_view p) {
  if (!p.has(0, 4)) return UNIT_SHORT;
  const uint8_t code = p.u8(3);
  if (code == kPictureCode) {
    if (!p.has(0, 6)) return UNIT_SHORT;
    // Picture coding type (bits 5-3 of byte 5): I, P, B or MPEG-1's D.
    const uint32_t type = (p.u8(5) >> 3) & 7;
    return type >= 1 && type <= 4 ? UNIT_GOOD : UNIT_BAD;
  }
  if (code <= kLastSliceCode || code == kUserDataCode) return UNIT_GOOD;
  switch (code) {
    case kSequenceCode:
      if (!p.has(0, 12)) return UNIT_SHORT;
      return sequence_fields_valid(p) ? UNIT_GOOD : UNIT_BAD;
    case kExtensionCode: {
      if (!p.has(0, 5)) return UNIT_SHORT;
      // Extension identifiers the video layer defines: sequence, display,
      // quantiser matrix, copyright, scalable, picture display, picture
      // coding, spatial and temporal scalable.
      const uint32_t id = p.u8(4) >> 4;
      return (id >= 1 && id <= 5) || (id >= 7 && id <= 10) ? UNIT_GOOD : UNIT_BAD;
    }
    case kGopCode:
      if (!p.has(0, 8)) return UNIT_SHORT;
      // The marker bit between the minutes and seconds of the time code.
      return bit(p, 5, 3) ? UNIT_GOOD : UNIT_BAD;
    case kSequenceEndCode:
      return UNIT_END;
  }
  return UNIT_BAD;
}

// The header checks' look at a video stream: the sequence header at 0, then
// every start code in the first 512 bytes belongs to the video layer, and
// the first one after the sequence header is one that may follow it.
// *fresh tells whether the first group of pictures, before any picture,
// has the time code of a stream's start.
bool video_stream_walk(byte_view v, bool* fresh) {
  const byte_view w = v.sub(0, v.size < kWalkLimit ? v.size : kWalkLimit);
  uint64_t pos = 4;
  bool first = true;
  bool picture_seen = false;
  *fresh = false;
  for (;;) {
    const uint64_t found = w.find(pos, kStartCode, sizeof(kStartCode));
    if (found == byte_view::npos) return !first;
    const video_unit_t unit = video_unit(w.from(found));
    if (unit == UNIT_SHORT) return !first;
    if (unit == UNIT_BAD) return false;
    if (first) {
      const uint8_t code = w.u8(found + 3);
      if (code != kExtensionCode && code != kGopCode && code != kPictureCode && code != kUserDataCode) return false;
      first = false;
    }
    if (unit == UNIT_END) return true;
    const uint8_t code = w.u8(found + 3);
    if (code == kGopCode && !picture_seen && gop_starts_stream(w.from(found))) *fresh = true;
    if (code == kPictureCode) picture_seen = true;
    pos = found + 4;
  }
}

// Fills an accepted record for an elementary video stream.
int mpg_start_video_stream(file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mpg";
  if (next->blocksize >= kPacketHead) {
    next->block_check = block_check_mpg_video;
    next->file_check = file_check_mpg_video;
    next->holds = holds_mpg;
  }
  return 1;
}

// In extra of a file followed by block_check_mpg: it began at a pack or
// system header, so it is a program stream; it has had a Video CD trail;
// the last thing followed was a trail or the end code, after which no
// trail may come.
constexpr uint64_t kProgramStream = 1;
constexpr uint64_t kTrailsSeen = 2;
constexpr uint64_t kNoTrailNext = 4;

// Video CD muxers (ffmpeg -f vcd) follow packs with 20 zero bytes, as the
// Video CD standard asks; the stream goes on after them with a pack.
constexpr uint32_t kVcdTrail = 20;

// Whether a packet with this code can stand between the packets of a
// program stream: packs, system headers, the end code and the packets of
// the streams. Sequence, extension and group codes live inside video
// packets there; met between packets they begin other data (a video stream
// written right after the file).
bool is_system_layer_code(uint8_t code) { return code >= 0xB9; }

// Marks an accepted record as a program stream.
int start_program_stream(int accepted, file_recovery* next) {
  if (accepted != 0 && next->block_check == block_check_mpg) next->extra = kProgramStream;
  return accepted;
}

int common_tail(byte_view v, file_recovery* next) {
  if (!packets_walk(v)) return 0;
  return mpg_start_file(next);
}

// A pack whose clock reference is zero: the start of a stream.
bool pack_starts_stream(byte_view v) {
  static const unsigned char kZeroClock1[4] = {0x00, 0x01, 0x00, 0x01};
  static const unsigned char kZeroClock2[4] = {0x44, 0x00, 0x04, 0x00};
  if (v.u8(3) != 0xBA) return false;
  if (pack_is_mpeg1(v)) return v.equals(5, kZeroClock1, sizeof(kZeroClock1));
  return pack_is_mpeg2(v) && v.equals(4, kZeroClock2, sizeof(kZeroClock2)) && (v.u8(8) & 0xFC) == 0x04;
}

}  // namespace

uint32_t mpg_packet_length(byte_view p) {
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
    next->holds = holds_mpg;
  }
  return 1;
}

int header_check_mpg_sequence(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead || !sequence_fields_valid(v)) return 0;
  if (packets_walk(v)) return mpg_start_file(next);
  // Not a chain of sized packets: an elementary video stream, whose
  // pictures the packet walk cannot size.
  bool fresh = false;
  if (!video_stream_walk(v, &fresh)) return 0;
  return mpg_start_video_stream(next);
}

int header_check_mpg_system(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead) return 0;
  if (!bit(v, 6, 7) || !bit(v, 8, 0) || v.u8(11) != 0xFF) return 0;
  return start_program_stream(common_tail(v, next), next);
}

int header_check_mpg_pack(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead || !packets_walk(v)) return 0;
  if (!pack_is_mpeg1(v) && !pack_is_mpeg2(v)) return 0;
  return start_program_stream(mpg_start_file(next), next);
}

int header_check_mpg_visual(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kPacketHead) return 0;
  if (v.u8(4) < 0x89 || v.u8(4) > 0x8F) return 0;
  const uint32_t nibble = v.u8(5) >> 4;
  if (nibble < 1 || nibble > 14) return 0;
  // The walk cannot size a visual object (its identifier is not one of the
  // extensions), so no file starts here; raw MPEG-4 video is not followed.
  return common_tail(v, next);
}

namespace {

// At expected_size of a program stream, where no packet can be sized: steps
// over a Video CD trail of zeros. The first trail of a file counts only when
// a pack follows it; once a file has had one, the 20 zero bytes after its
// last pack are its own. Returns BLOCK_COMPLETE when the stream has ended,
// BLOCK_CONTINUE with expected_size unchanged to wait for the next block,
// or BLOCK_CONTINUE with expected_size moved past the trail.
int block_check_vcd_trail(byte_view v, file_recovery* fr) {
  const uint32_t buf_size = static_cast<uint32_t>(v.size);
  uint32_t at = 0;
  const bool seen = (fr->extra & kTrailsSeen) != 0;
  const uint32_t need = seen ? kVcdTrail : kVcdTrail + sizeof(kPack);
  const window_place_t place = window_locate(fr, buf_size, fr->expected_size, need, &at);
  if (place == WINDOW_BEHIND) return BLOCK_COMPLETE;
  // The zeros seen so far, up to the trail's length.
  window_locate(fr, buf_size, fr->expected_size, 1, &at);
  const uint64_t visible = v.size - at < kVcdTrail ? v.size - at : kVcdTrail;
  for (uint64_t i = 0; i < visible; i++) {
    if (v.u8(at + i) != 0) return BLOCK_COMPLETE;
  }
  if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
  if (!seen && !v.equals(at + kVcdTrail, kPack, sizeof(kPack))) return BLOCK_COMPLETE;
  fr->expected_size += kVcdTrail;
  fr->extra |= kTrailsSeen | kNoTrailNext;
  return BLOCK_CONTINUE;
}

}  // namespace

int block_check_mpg(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // A packet head is read once at least one byte follows it in the window.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, kPacketHead + 1, &at) == WINDOW_INSIDE) {
    const uint32_t length = mpg_packet_length(v.from(at));
    const bool program = (fr->extra & kProgramStream) != 0;
    if (length != 0 && (!program || is_system_layer_code(v.u8(at + 3)))) {
      fr->expected_size += length;
      if (v.u8(at + 3) == 0xB9) {
        fr->extra |= kNoTrailNext;
      } else {
        fr->extra &= ~kNoTrailNext;
      }
      continue;
    }
    if (!program || (fr->extra & kNoTrailNext) != 0) return BLOCK_COMPLETE;
    const uint64_t before = fr->expected_size;
    const int trail = block_check_vcd_trail(v, fr);
    // Ended, or waiting for the block that shows the whole trail.
    if (trail != BLOCK_CONTINUE || fr->expected_size == before) return trail;
  }
  return BLOCK_CONTINUE;
}

int block_check_mpg_video(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  if ((fr->extra & kVideoEnded) != 0) return BLOCK_COMPLETE;
  // The cursor never falls behind the window (it is left at most two bytes
  // before its end), but a record handed in from elsewhere may: start at the
  // window then.
  const uint64_t first = window_first_offset(fr, buf_size);
  if (fr->expected_size < first) fr->expected_size = first;
  if (fr->expected_size > window_end_offset(fr, buf_size)) return BLOCK_CONTINUE;
  // File offset of window index 0: wraps for the first block, where only
  // sums with an index of half or more are used.
  const uint64_t base = window_file_offset(fr, buf_size, 0);
  uint64_t pos = window_index(fr, buf_size, fr->expected_size);
  for (;;) {
    const uint64_t found = v.find(pos, kStartCode, sizeof(kStartCode));
    const uint64_t scan_end = found == byte_view::npos ? v.size : found;
    for (uint64_t i = scan_end; i > pos; i--) {
      if (v.u8(i - 1) != 0) {
        if (base + i > fr->verified_to) fr->verified_to = base + i;
        break;
      }
    }
    if (found == byte_view::npos) {
      // A start code may straddle the block boundary: look again at the
      // last two bytes with the next block.
      const uint64_t resume = v.size > pos + 2 ? v.size - 2 : pos;
      fr->expected_size = base + resume;
      if (base + v.size - fr->verified_to > kMaxZeroStuffing) {
        fr->expected_size = fr->verified_to;
        fr->extra |= kVideoEnded;
        return BLOCK_COMPLETE;
      }
      return BLOCK_CONTINUE;
    }
    switch (video_unit(v.from(found))) {
      case UNIT_SHORT:
        fr->expected_size = base + found;
        return BLOCK_CONTINUE;
      case UNIT_BAD:
        fr->expected_size = fr->verified_to;
        fr->extra |= kVideoEnded;
        return BLOCK_COMPLETE;
      case UNIT_END:
        fr->expected_size = base + found + 4;
        fr->extra |= kVideoEnded;
        return BLOCK_COMPLETE;
      case UNIT_GOOD:
        break;
    }
    const uint8_t code = v.u8(found + 3);
    if (code == kSequenceCode && (fr->extra & kVideoSequencePending) == 0) {
      fr->error_at = fr->verified_to;
      fr->extra |= kVideoSequencePending;
    } else if (code == kPictureCode) {
      fr->extra &= ~kVideoSequencePending;
    } else if (code == kGopCode) {
      // A time code back at zero starts the next stream: this one ended
      // with the data before its sequence header (or before this group).
      if ((fr->extra & kVideoGopSeen) != 0 && gop_starts_stream(v.from(found))) {
        fr->expected_size = (fr->extra & kVideoSequencePending) != 0 ? fr->error_at : fr->verified_to;
        fr->extra |= kVideoEnded;
        return BLOCK_COMPLETE;
      }
      fr->extra |= kVideoGopSeen;
    }
    if (base + found + 4 > fr->verified_to) fr->verified_to = base + found + 4;
    pos = found + 4;
  }
}

void file_check_mpg_video(file_recovery* fr) {
  const uint64_t end = (fr->extra & kVideoEnded) != 0 ? fr->expected_size : fr->verified_to;
  if (end < fr->size) fr->size = end;
}

hold_t holds_mpg(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  // Nothing more is known once the stream is complete.
  if (buf == nullptr) return HOLD_CLAIM;
  const byte_view v(buf, buf_size);
  // A pack with a clock reference of zero begins a stream wherever it is.
  if (inner == &format_mpg && pack_starts_stream(v)) return HOLD_NONE;
  if (fr->block_check == block_check_mpg) {
    if (off == fr->expected_size) {
      // The next packet, unless a program stream meets a video-layer code
      // where its next packet is due.
      if (inner != &format_mpg || mpg_packet_length(v) == 0) return HOLD_NONE;
      return (fr->extra & kProgramStream) == 0 || is_system_layer_code(v.u8(3)) ? HOLD_PROOF : HOLD_NONE;
    }
    // A pack right behind the Video CD trail the walk waits at (it steps
    // over the trail once it sees the pack that follows).
    if (off == fr->expected_size + kVcdTrail && (fr->extra & (kProgramStream | kNoTrailNext)) == kProgramStream &&
        inner == &format_mpg && v.u8(3) == 0xBA && fr->blocksize >= kVcdTrail) {
      for (uint64_t back = 1; back <= kVcdTrail; back++)
        if (buf[-static_cast<int64_t>(back)] != 0) return HOLD_NONE;
      return HOLD_PROOF;
    }
    // Inside the packet the walk is in: its declared length claims it.
    return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
  }
  if (fr->block_check == block_check_mpg_video) {
    // The start code the search for the next one meets first (it resumes at
    // most two bytes before the block), of the video layer, and not a
    // sequence header whose first group of pictures begins a stream.
    if (inner != &format_mpg || (fr->extra & kVideoEnded) != 0) return HOLD_NONE;
    if (fr->expected_size > off || off - fr->expected_size > 2) return HOLD_NONE;
    if (video_unit(v) != UNIT_GOOD) return HOLD_NONE;
    bool fresh = false;
    if (v.u8(3) == kSequenceCode && video_stream_walk(v, &fresh) && fresh) return HOLD_NONE;
    return HOLD_PROOF;
  }
  return HOLD_NONE;
}

void register_mpg(format_tally_t* tally) {
  register_magic(0, kSequence, header_check_mpg_sequence, tally);
  register_magic(0, kVisual, header_check_mpg_visual, tally);
  register_magic(0, kPack, header_check_mpg_pack, tally);
  register_magic(0, kSystem, header_check_mpg_system, tally);
}
