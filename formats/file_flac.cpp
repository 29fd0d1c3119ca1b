// FLAC audio: "fLaC", metadata blocks (STREAMINFO first), then frames. No
// field gives the file's length, so the file is followed: the metadata
// blocks by their lengths, then the frames by their headers (a sync code,
// the frame's or first sample's number, and a CRC-8). The frame that brings
// the sample count to STREAMINFO's total is the last one; the file ends
// after it, where the frame's CRC-16 closes, or after an APEv2 or ID3v1 tag
// that a tagger appended right behind it. When the frames cannot be
// followed to the end, STREAMINFO still bounds the file: no more frames than
// the total over the smallest block size, none larger than the largest
// frame. Without those figures the file keeps every block up to the next
// header. Real data is never cut: every bound is one the stream itself
// cannot pass (save the one case of zero bytes after a last frame whose
// CRC-16 is itself zero, which file_check_flac names).
//
// Beyond the usual rule: the frames are followed and STREAMINFO bounds the
// file, where a header-only check would run on to the next header.
//
// A header found inside a FLAC stream in progress is the stream's where its
// walk puts a record: the next metadata block header, the next frame. Inside
// a metadata block, the block's declared length only claims it; once the
// file is kept, the walk of its metadata blocks proves the picture of a
// PICTURE block (the cover), and the walk of an ID3v2 tag in front of the
// stream proves that tag's frames and cover.
#include "formats/file_flac.h"

#include <cstdio>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "formats/file_mp3.h"
#include "formats/format_kit.h"

namespace {

// "fLaC", then the first metadata block header: STREAMINFO (type 0), with
// the last-block flag clear or set.
const unsigned char kFlacStreamInfo[5] = {'f', 'L', 'a', 'C', 0x00};
const unsigned char kFlacStreamInfoLast[5] = {'f', 'L', 'a', 'C', 0x80};
constexpr uint64_t kFlacOffBlockLength = 5;  // u24 big-endian, the block's data

// STREAMINFO, big-endian, offsets from the file's start (its data follows
// the 4-byte marker and the 4-byte block header).
constexpr uint32_t kOffMinBlock = 8;     // u16, samples
constexpr uint32_t kOffMaxFrame = 15;    // u24, bytes; 0 = unknown
constexpr uint32_t kOffRateChanBits = 18;  // u64: 20-bit rate, 3-bit channels - 1, 5-bit bits - 1, 36-bit total
constexpr uint32_t kStreamInfoEnd = 42;

// The smallest block size a stream may declare (RFC 9639): with it the
// number of frames the total allows stays bounded.
constexpr uint32_t kMinBlockSize = 16;
// A frame header: sync (2), codes (2), a number of up to 7 bytes, up to 2
// bytes of block size and 2 of sample rate, and the CRC-8.
constexpr uint32_t kMaxFrameHeader = 16;
// Blocks smaller than this cannot hold a metadata block header and a frame
// header side by side; such a file keeps its open end.
constexpr uint32_t kMinWalkBlocksize = 64;

// Tags that taggers append behind the last frame although FLAC has its own
// (id3v2 -1, mutagen's APEv2, players of old): an APEv2 tag whose 32-byte
// header's size counts its items and footer, then an ID3v1 tag.
const unsigned char kApeTag[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
constexpr uint32_t kApeHeaderSize = 32;
constexpr uint32_t kApeOffSize = 12;  // u32 little-endian
constexpr uint32_t kId3v1Size = 128;

// The walk of a stream, kept on its file: the header check starts it with
// STREAMINFO's figures, the block checks follow the frames, the final-size
// check and the holds read where they stand.
struct flac_walk_t {
  uint32_t channels, bits;    // from STREAMINFO
  uint64_t total_samples;     // 0 = unknown
  uint32_t min_block;         // samples
  uint32_t max_frame;         // bytes, 0 = unknown
  uint64_t frames_start;      // file offset of the first frame; 0 until the metadata is passed
  uint64_t search_from;       // next file offset to look for a frame header at
  uint64_t frames_seen, samples_seen;
  bool variable;              // blocking strategy of the first frame
  uint64_t last_frame_at;     // file offset of the final frame, 0 = not seen
  uint64_t last_frame_bound;  // the final frame ends before this offset
  uint64_t stream_bound;      // the whole file ends before this, 0 = no bound
  uint64_t stream_at;         // file offset of "fLaC": behind a tag, the tag's length
};

flac_walk_t* walk_of(const file_recovery* fr) { return fr->state.get<flac_walk_t>(); }

uint8_t crc8(const unsigned char* p, uint32_t n) {
  uint8_t crc = 0;
  for (uint32_t i = 0; i < n; i++) {
    crc ^= p[i];
    for (int k = 0; k < 8; k++) crc = static_cast<uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

uint16_t crc16_step(uint16_t crc, uint8_t byte) {
  crc ^= static_cast<uint16_t>(byte << 8);
  for (int k = 0; k < 8; k++) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  return crc;
}

// Bytes a frame of `samples` samples takes at most: every channel verbatim
// (a side channel one bit wider), with its subframe header, the frame header
// and the CRC-16.
uint64_t largest_frame(const flac_walk_t& w, uint32_t samples) {
  const uint64_t bits = uint64_t{samples} * (w.bits + 1);
  return kMaxFrameHeader + uint64_t{w.channels} * (2 + (bits + 7) / 8) + 2;
}

struct frame_header_t {
  uint32_t length;    // bytes, CRC-8 included
  uint64_t number;    // frame number (fixed blocking) or first sample (variable)
  uint32_t samples;   // block size
  bool variable;
};

// Parses the frame header at the start of v; false when its bytes are not
// one of this stream's frame headers.
bool parse_frame_header(const flac_walk_t& w, byte_view v, frame_header_t* h) {
  const uint8_t* p = v.ptr(0, kMaxFrameHeader);  // every field below lies in these bytes
  if (p == nullptr || p[0] != 0xFF || (p[1] & 0xFE) != 0xF8) return false;
  const uint32_t size_code = p[2] >> 4, rate_code = p[2] & 0x0F;
  const uint32_t assignment = p[3] >> 4, bits_code = (p[3] >> 1) & 7;
  if (size_code == 0 || rate_code == 15 || assignment > 10 || bits_code == 3 || (p[3] & 1) != 0) return false;
  // The channels and sample size, where the header names them, are the
  // stream's own.
  const uint32_t channels = assignment <= 7 ? assignment + 1 : 2;
  if (channels != w.channels) return false;
  static const uint32_t kBits[8] = {0, 8, 12, 0, 16, 20, 24, 32};
  if (bits_code != 0 && kBits[bits_code] != w.bits) return false;
  h->variable = (p[1] & 1) != 0;
  // The number, coded like UTF-8 (up to 7 bytes for a sample number).
  uint32_t at = 4;
  uint32_t extra = 0;
  uint64_t value = p[at];
  if (value < 0x80) extra = 0;
  else if ((value & 0xE0) == 0xC0) extra = 1, value &= 0x1F;
  else if ((value & 0xF0) == 0xE0) extra = 2, value &= 0x0F;
  else if ((value & 0xF8) == 0xF0) extra = 3, value &= 0x07;
  else if ((value & 0xFC) == 0xF8) extra = 4, value &= 0x03;
  else if ((value & 0xFE) == 0xFC) extra = 5, value &= 0x01;
  else if (value == 0xFE && h->variable) extra = 6, value = 0;
  else return false;
  at++;
  for (uint32_t i = 0; i < extra; i++, at++) {
    if ((p[at] & 0xC0) != 0x80) return false;
    value = (value << 6) | (p[at] & 0x3F);
  }
  h->number = value;
  if (size_code == 1) h->samples = 192;
  else if (size_code <= 5) h->samples = 576u << (size_code - 2);
  else if (size_code == 6) h->samples = p[at++] + 1u;
  else if (size_code == 7) h->samples = (uint32_t{p[at]} << 8 | p[at + 1]) + 1u, at += 2;
  else h->samples = 256u << (size_code - 8);
  if (rate_code == 12) at += 1;
  else if (rate_code == 13 || rate_code == 14) at += 2;
  if (crc8(p, at) != p[at]) return false;
  h->length = at + 1;
  return true;
}

// Looks for this stream's frame headers in the window's bytes not yet
// searched, in order; each must carry the next number.
void follow_frames(flac_walk_t& w, const unsigned char* buf, uint32_t buf_size, const file_recovery* fr) {
  const uint64_t window_start = window_first_offset(fr, buf_size);
  const uint64_t window_end = window_end_offset(fr, buf_size);
  uint64_t pos = w.search_from > window_start ? w.search_from : window_start;
  while (w.last_frame_at == 0 && pos + kMaxFrameHeader <= window_end) {
    const byte_view here = byte_view(buf, buf_size).from(window_index(fr, buf_size, pos));
    frame_header_t h;
    if (here.u8(0) != 0xFF || !parse_frame_header(w, here, &h)) {
      pos++;
      continue;
    }
    bool next = false;
    if (w.frames_seen == 0) {
      next = pos == w.frames_start && h.number == 0;
      w.variable = h.variable;
    } else {
      next = h.variable == w.variable && h.number == (h.variable ? w.samples_seen : w.frames_seen);
    }
    if (!next) {
      pos++;
      continue;
    }
    w.frames_seen++;
    w.samples_seen += h.samples;
    if (w.total_samples != 0 && w.samples_seen >= w.total_samples) {
      w.last_frame_at = pos;
      w.last_frame_bound = pos + (w.max_frame != 0 ? w.max_frame : largest_frame(w, h.samples));
    }
    pos += h.length;
  }
  w.search_from = pos;
}

// The file ends with the block that reaches a bound.
int block_result(const flac_walk_t& w, const file_recovery* fr) {
  const uint64_t block_end = fr->size + fr->blocksize;
  // Room for an ID3v1 tag behind the final frame's bound.
  if (w.last_frame_at != 0 && block_end >= w.last_frame_bound + kId3v1Size) return BLOCK_COMPLETE;
  if (w.stream_bound != 0 && block_end >= w.stream_bound) return BLOCK_COMPLETE;
  return BLOCK_CONTINUE;
}

// A record without the walk its header check starts has an open end.
int block_check_flac_frames(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  flac_walk_t* w = walk_of(fr);
  if (w == nullptr) return BLOCK_CONTINUE;
  follow_frames(*w, buf, buf_size, fr);
  return block_result(*w, fr);
}

// Record walk over the metadata blocks (4-byte headers: last flag, type,
// u24 length); expected_size is the next header's file offset.
int block_check_flac_metadata(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  flac_walk_t* w = walk_of(fr);
  if (w == nullptr) return BLOCK_CONTINUE;
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 4, &at) == WINDOW_INSIDE) {
    const uint32_t head = byte_view(buf, buf_size).be32(at);
    fr->expected_size += 4 + (head & 0xFFFFFF);
    if ((head & 0x80000000u) == 0) continue;
    // The last metadata block: the frames follow.
    w->frames_start = fr->expected_size;
    w->search_from = fr->expected_size;
    if (w->total_samples != 0 && w->max_frame != 0) {
      const uint64_t frames = (w->total_samples + w->min_block - 1) / w->min_block;
      w->stream_bound = sat_add64(w->frames_start, frames * w->max_frame);
    }
    fr->block_check = block_check_flac_frames;
    return block_check_flac_frames(buf, buf_size, fr);
  }
  return BLOCK_CONTINUE;
}

// The end of the tags appended at end in the carved bytes of fr: end itself
// when there are none, or when a tag is not whole before carved.
uint64_t appended_tags_end(file_recovery* fr, uint64_t end, uint64_t carved) {
  unsigned char head[kApeHeaderSize];
  const byte_view ape(head, carved - end >= sizeof(head) ? stream_read_at(fr->stream, end, head, sizeof(head)) : 0);
  if (ape.equals(0, kApeTag, sizeof(kApeTag))) {
    const uint64_t tag_end = end + kApeHeaderSize + ape.le32(kApeOffSize);
    if (ape.le32(kApeOffSize) < kApeHeaderSize || tag_end > carved) return end;
    end = tag_end;
  }
  unsigned char id3[3];
  if (carved - end >= kId3v1Size && stream_read_at(fr->stream, end, id3, sizeof(id3)) == sizeof(id3) &&
      byte_view(id3, sizeof(id3)).equals_text(0, "TAG"))
    end += kId3v1Size;
  return end;
}

// Final size: after the final frame, where the frame's CRC-16 closes for the
// last time up to its bound (the true end is one such place, so none later
// than it is cut); else no further than the stream's bound. A zero byte
// after a place where the CRC closes keeps it closed, so the zero bytes that
// usually follow a file (the rest of its last cluster) would all look like
// ends: of a run of such places the first is taken. Only a last frame whose
// own CRC-16 is 0000 and which zero bytes follow loses those two bytes then.
void file_check_flac(file_recovery* fr) {
  const flac_walk_t* w = walk_of(fr);
  if (w == nullptr) return;
  if (w->last_frame_at != 0 && fr->stream != nullptr && w->last_frame_at < fr->size) {
    const uint64_t end = fr->size < w->last_frame_bound ? fr->size : w->last_frame_bound;
    std::vector<unsigned char> frame(static_cast<size_t>(end - w->last_frame_at));
    if (temp_stream_seek(fr->stream, static_cast<int64_t>(w->last_frame_at), SEEK_SET) == 0 &&
        fread(frame.data(), 1, frame.size(), fr->stream) == frame.size()) {
      uint16_t crc = 0;
      uint64_t closes = 0;
      bool closed = false;  // the CRC closed at the byte before as well
      for (size_t i = 0; i < frame.size(); i++) {
        crc = crc16_step(crc, frame[i]);
        const bool closes_here = crc == 0 && i + 1 > 6;
        if (closes_here && !closed) closes = i + 1;
        closed = closes_here;
      }
      const uint64_t carved = fr->size;
      fr->size = closes != 0 ? appended_tags_end(fr, w->last_frame_at + closes, carved) : end;
      return;
    }
  }
  if (w->stream_bound != 0 && fr->size > w->stream_bound) fr->size = w->stream_bound;
}

// STREAMINFO's figures of the stream whose "fLaC" starts block, into w; the
// first metadata block's length into *length. False when the walk cannot
// use them (a block too small, or STREAMINFO not whole in view): the file
// then keeps its open end.
bool read_streaminfo(const byte_view& block, uint32_t blocksize, flac_walk_t* w, uint64_t* length) {
  // The block type byte in front of the length is masked off.
  *length = block.be32(kFlacOffBlockLength - 1) & 0xFFFFFFu;
  if (blocksize < kMinWalkBlocksize || block.size < kStreamInfoEnd || *length < kStreamInfoEnd - 8) return false;
  *w = flac_walk_t{};
  const uint64_t packed = block.be64(kOffRateChanBits);
  w->channels = static_cast<uint32_t>((packed >> 41) & 7) + 1;
  w->bits = static_cast<uint32_t>((packed >> 36) & 31) + 1;
  w->total_samples = packed & 0xFFFFFFFFFull;
  w->min_block = block.be16(kOffMinBlock);
  w->max_frame = block.be32(kOffMaxFrame - 1) & 0xFFFFFFu;
  // A smallest block size no encoder may write bounds nothing: without a
  // total the file keeps its open end.
  if (w->min_block < kMinBlockSize) w->total_samples = 0;
  return true;
}

// A FLAC stream found behind another format's tag keeps the name of what it is.
int rename_flac_behind_tag(file_recovery* fr) { return rename_with_text(fr->path, nullptr, 0, 0, "flac", 0); }

}  // namespace

int header_check_flac(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view block(buf, buf_size);
  uint64_t length = 0;
  flac_walk_t w;
  const bool walk = read_streaminfo(block, next->blocksize, &w, &length);
  file_recovery_clear(next);
  next->ext = "flac";
  next->min_size = length + 4;
  if (!walk) return 1;
  *next->state.emplace<flac_walk_t>() = w;
  next->expected_size = 4;
  next->block_check = block_check_flac_metadata;
  next->file_check = file_check_flac;
  next->holds = holds_flac;
  return 1;
}

namespace {

// Metadata blocks are walked at most this many.
constexpr uint32_t kMaxMetadataBlocks = 100000;
constexpr uint8_t kPictureBlock = 6;
// Block types 7 to 126 are reserved, 127 invalid: what stands where a block
// header is due with such a type is no block of the stream.
constexpr uint8_t kLastBlockType = kPictureBlock;

// Where the picture of the PICTURE block whose data starts at body begins:
// after its picture type, MIME type, description, four figures and the
// picture's length. 0 when its fields cannot be read.
uint64_t picture_data_start(FILE* stream, uint64_t body) {
  unsigned char n[4];
  if (stream_read_at(stream, body + 4, n, sizeof(n)) != sizeof(n)) return 0;
  const uint64_t mime = byte_view(n, 4).be32(0);
  if (stream_read_at(stream, body + 8 + mime, n, sizeof(n)) != sizeof(n)) return 0;
  const uint64_t description = byte_view(n, 4).be32(0);
  return body + 8 + mime + 4 + description + 16 + 4;
}

// Whether the kept stream's structure places file offset off: a frame or
// the cover of the ID3v2 tag in front of it, a metadata block header its
// walk reaches, or the picture of a PICTURE block.
bool flac_places(const file_recovery* fr, uint64_t off) {
  FILE* stream = fr->stream;
  const flac_walk_t* w = walk_of(fr);
  if (stream == nullptr || w == nullptr) return false;
  const uint64_t base = w->stream_at;
  if (off < base) return id3v2_places(stream, fr->size, 0, off);
  uint64_t pos = base + 4;
  for (uint32_t n = 0; n < kMaxMetadataBlocks && pos + 4 <= fr->size && pos <= off; n++) {
    unsigned char h[4];
    if (stream_read_at(stream, pos, h, sizeof(h)) != sizeof(h)) return false;
    if (off == pos) return true;
    const uint32_t head = byte_view(h, 4).be32(0);
    const uint64_t end = pos + 4 + (head & 0xFFFFFF);
    if (off < end) return ((head >> 24) & 0x7F) == kPictureBlock && off == picture_data_start(stream, pos + 4);
    if ((head & 0x80000000u) != 0) return false;
    pos = end;
  }
  return false;
}

}  // namespace

hold_t holds_flac(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                  uint32_t buf_size) {
  if (buf == nullptr) return flac_places(fr, off) ? HOLD_PROOF : HOLD_CLAIM;
  const byte_view v(buf, buf_size);
  if (fr->block_check == block_check_flac_metadata) {
    // The next metadata block header, where the walk expects it.
    if (off == fr->expected_size) return (v.u8(0) & 0x7F) <= kLastBlockType ? HOLD_PROOF : HOLD_NONE;
    return off < fr->expected_size ? HOLD_CLAIM : HOLD_NONE;
  }
  const flac_walk_t* w = walk_of(fr);
  if (fr->block_check == block_check_flac_frames && w != nullptr) {
    if (off < w->frames_start) return HOLD_CLAIM;
    // The frame that carries the next number.
    frame_header_t h;
    if (w->last_frame_at != 0 || !parse_frame_header(*w, v, &h)) return HOLD_NONE;
    if (w->frames_seen == 0) return off == w->frames_start && h.number == 0 ? HOLD_PROOF : HOLD_NONE;
    return h.variable == w->variable && h.number == (h.variable ? w->samples_seen : w->frames_seen) ? HOLD_PROOF
                                                                                                    : HOLD_NONE;
  }
  return HOLD_NONE;
}

bool flac_take_over_behind_tag(byte_view at, file_recovery* fr) {
  if (!at.equals(0, kFlacStreamInfo, sizeof(kFlacStreamInfo)) &&
      !at.equals(0, kFlacStreamInfoLast, sizeof(kFlacStreamInfoLast)))
    return false;
  const uint64_t base = fr->expected_size;
  uint64_t length = 0;
  flac_walk_t w;
  const bool walk = read_streaminfo(at, fr->blocksize, &w, &length);
  fr->ext = "flac";
  fr->renamer = rename_flac_behind_tag;
  fr->min_size = sat_add64(base, length + 4);
  if (!walk) {
    // Without STREAMINFO's figures the file keeps its open end, as a bare
    // FLAC does.
    fr->block_check = nullptr;
    fr->file_check = nullptr;
    return true;
  }
  // Every offset of the walk is the kept file's: the tag is part of it.
  // The walk starts now, not at the file's first block.
  w.stream_at = base;
  *fr->state.emplace<flac_walk_t>() = w;
  fr->expected_size = base + 4;
  fr->block_check = block_check_flac_metadata;
  fr->file_check = file_check_flac;
  fr->holds = holds_flac;
  return true;
}

void register_flac(format_tally_t* tally) {
  register_magic(0, kFlacStreamInfo, header_check_flac, tally);
  register_magic(0, kFlacStreamInfoLast, header_check_flac, tally);
}
