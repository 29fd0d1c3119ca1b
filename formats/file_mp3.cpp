// MPEG audio of layers II and III (ISO/IEC 11172-3 and 13818-3): MP3 files
// and raw MPEG audio. A file starts with an ID3v2 tag or with two frames in
// a row; the block check then follows the frames one by one and steps over
// the tags that taggers append (APE, ID3v1, Lyrics3 and the tag of the Brava
// Software players), and the file ends at the first byte that is none of
// these. Its final size is the end of the last frame or tag. A file whose
// first frame is of layer II is named "mp2".
//
// A header found inside an MP3 in progress is the MP3's where its own walk
// puts a record there: the next frame, due where the last frame's length
// ends (an encoder's summary frame there opens the next file instead), and
// the audio that follows the ID3v2 tag and its padding (MPEG frames, or a
// FLAC stream behind the tag). Inside the tag, or inside a tag appended
// within the stream, the tag's declared size only claims it; once the file
// is kept, the walk of the leading tag's frames proves its frames and the
// picture of an attached picture frame (the cover).
#include "formats/file_mp3.h"

#include <algorithm>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_flac.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kId3[3] = {'I', 'D', '3'};
// Layer III headers of MPEG-1, -2 and -2.5, without and with the CRC bit.
const unsigned char kSyncMpeg1[2] = {0xFF, 0xFB};
const unsigned char kSyncMpeg1Crc[2] = {0xFF, 0xFA};
const unsigned char kSyncMpeg2[2] = {0xFF, 0xF3};
const unsigned char kSyncMpeg2Crc[2] = {0xFF, 0xF2};
const unsigned char kSyncMpeg25[2] = {0xFF, 0xE3};
const unsigned char kSyncMpeg25Crc[2] = {0xFF, 0xE2};
// Layer II headers of MPEG-1 and -2 (MP2 files: broadcast and Video CD
// audio, twolame and ffmpeg), without and with the CRC bit.
const unsigned char kSyncMpeg1Layer2[2] = {0xFF, 0xFD};
const unsigned char kSyncMpeg1Layer2Crc[2] = {0xFF, 0xFC};
const unsigned char kSyncMpeg2Layer2[2] = {0xFF, 0xF5};
const unsigned char kSyncMpeg2Layer2Crc[2] = {0xFF, 0xF4};

const unsigned char kLyricsBegin[11] = {'L', 'Y', 'R', 'I', 'C', 'S', 'B', 'E', 'G', 'I', 'N'};
const unsigned char kApeTag[8] = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
const unsigned char kBravaDigits[8] = {'1', '8', '2', '7', '3', '6', '4', '5'};
const char kBravaFooter[] = "Brava Software Inc.";
constexpr uint32_t kBravaFooterLen = sizeof(kBravaFooter) - 1;

constexpr uint64_t kMp3MinSize = 287;
// The header check looks for its two frames among this many bytes.
constexpr uint32_t kHeaderWalkLimit = 2048;
// Lyrics3: "LYRICS200" (version 2) ends within 4096 bytes of the start
// marker, "LYRICSEND" (version 1, at most 5100 bytes) within 5100.
constexpr uint32_t kLyrics2Window = 4096;
constexpr uint32_t kLyrics1Window = 5100;
constexpr uint32_t kFrameHeaderSize = 4;
constexpr uint32_t kId3v1Size = 128;
constexpr uint32_t kApeHeaderSize = 32;

// Version codes of byte 1, bits 4-3.
constexpr unsigned kMpegReserved = 1, kMpeg1 = 3;  // 0 MPEG-2.5, 2 MPEG-2
// Layer codes of byte 1, bits 2-1.
constexpr unsigned kLayer3 = 1, kLayer2 = 2;  // 0 is reserved, 3 is layer I

// Sample rates in Hz by version code and sample-rate index.
const uint32_t kSampleRate[4][4] = {
    {11025, 12000, 8000, 0},  // MPEG-2.5
    {0, 0, 0, 0},             // reserved
    {22050, 24000, 16000, 0}, // MPEG-2
    {44100, 48000, 32000, 0}, // MPEG-1
};
// Bit rates in kbit/s by bit-rate index: MPEG-1 layer II, MPEG-1 layer III,
// and layers II and III of MPEG-2 and 2.5 (one table).
const uint32_t kBitRateMpeg1Layer2[16] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
const uint32_t kBitRateMpeg1Layer3[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
const uint32_t kBitRateMpeg2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};

// Whether the 11 sync bits stand at off.
bool is_frame_sync(byte_view v, uint64_t off) { return v.u8(off) == 0xFF && (v.u8(off + 1) & 0xE0) == 0xE0; }

// A FLAC stream's marker, and the bytes of its STREAMINFO block behind it.
const unsigned char kFlacMarker[4] = {'f', 'L', 'a', 'C'};
constexpr uint64_t kFlacStreamInfoView = 42;

void accept_common(file_recovery* next) {
  next->min_size = kMp3MinSize;
  next->ext = "mp3";
}

}  // namespace

uint32_t mp3_frame_length(byte_view hdr) {
  if (!hdr.has(0, kFrameHeaderSize) || !is_frame_sync(hdr, 0)) return 0;
  const unsigned version = (hdr.u8(1) >> 3) & 3;
  const unsigned layer = (hdr.u8(1) >> 1) & 3;
  const unsigned rate_index = (hdr.u8(2) >> 4) & 0xF;
  const unsigned sample_index = (hdr.u8(2) >> 2) & 3;
  const unsigned padding = (hdr.u8(2) >> 1) & 1;
  // Layer I frames are refused whatever their rates; the reserved version
  // and layer have no rates.
  if (version == kMpegReserved || (layer != kLayer2 && layer != kLayer3)) return 0;
  const uint32_t sample_rate = kSampleRate[version][sample_index];
  uint32_t bit_rate;
  if (version == kMpeg1) {
    bit_rate = layer == kLayer2 ? kBitRateMpeg1Layer2[rate_index] : kBitRateMpeg1Layer3[rate_index];
  } else {
    bit_rate = kBitRateMpeg2[rate_index];
  }
  if (sample_rate == 0 || bit_rate == 0) return 0;
  // MPEG-2 and 2.5 layer III frames carry 576 samples, all others 1152.
  const uint32_t factor = (layer == kLayer3 && version != kMpeg1) ? 72000 : 144000;
  return factor * bit_rate / sample_rate + padding;
}

int header_check_id3(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 10) return 0;
  const uint8_t version = v.u8(3);
  if (version < 2 || version > 4 || v.u8(4) != 0) return 0;
  // The tag size is syncsafe: 7 bits of each of bytes 6-9.
  uint64_t size = (static_cast<uint64_t>(v.u8(6) & 0x7F) << 21) | (static_cast<uint64_t>(v.u8(7) & 0x7F) << 14) |
                  (static_cast<uint64_t>(v.u8(8) & 0x7F) << 7) | (v.u8(9) & 0x7F);
  size += 10;
  // An ID3v2.4 footer repeats the 10-byte header after the frames.
  if (version == 4 && (v.u8(5) & 0x10) != 0) size += 10;
  file_recovery_clear(next);
  accept_common(next);
  next->expected_size = size;
  next->block_check = block_check_id3;
  next->file_check = file_check_expected;
  next->holds = holds_mp3;
  return 1;
}

namespace {

// Whether the layer III frame at f's start is an encoder's summary frame:
// LAME and Xing write "Xing" or "Info" where the side information ends,
// Fraunhofer's encoder "VBRI" 32 bytes after the header.
bool is_summary_frame(byte_view f) {
  const bool mpeg1 = ((f.u8(1) >> 3) & 3) == 3;
  const bool mono = (f.u8(3) >> 6) == 3;
  const bool crc = (f.u8(1) & 1) == 0;
  const uint64_t side = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
  const uint64_t at = kFrameHeaderSize + (crc ? 2 : 0) + side;
  return f.equals_text(at, "Xing") || f.equals_text(at, "Info") || f.equals_text(kFrameHeaderSize + 32, "VBRI");
}

}  // namespace

int header_check_mp3(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < kFrameHeaderSize) return 0;
  // Layer III of MPEG-1, 2 or 2.5, or layer II of MPEG-1 or 2; the lowest
  // bit is the CRC flag.
  const uint8_t b1 = v.u8(1) & 0xFE;
  const bool layer2 = b1 == 0xFC || b1 == 0xF4;
  if (v.u8(0) != 0xFF || (b1 != 0xFA && b1 != 0xF2 && b1 != 0xE2 && !layer2)) return 0;
  // Pictures hold runs of FF Fx bytes in their pixels (three-byte pixels
  // repeating): a header repeated three bytes behind itself is pixel data,
  // not audio, where no frame could end so soon.
  if (v.has(3, 3) && v.u8(3) == 0xFF && v.u8(4) == v.u8(1) && v.u8(5) == v.u8(2)) return 0;
  uint32_t pos = 0;
  uint32_t frames = 0;
  // A frame header is 4 bytes; the walk only starts frames inside the buffer.
  while (pos + 1 < kHeaderWalkLimit && pos + kFrameHeaderSize <= v.size) {
    const uint32_t len = mp3_frame_length(v.from(pos));
    if (len == 0) return 0;
    pos += len;
    frames++;
  }
  if (frames < 2) return 0;
  file_recovery_clear(next);
  accept_common(next);
  if (layer2) next->ext = "mp2";
  next->expected_size = pos;
  if (next->blocksize >= 16) {
    next->block_check = block_check_mp3;
    next->file_check = file_check_expected;
    next->holds = holds_mp3;
  }
  return 1;
}

int block_check_id3(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // Taggers pad the tag with zeros up to the first frame. A byte is looked
  // at once another follows it in the window.
  uint32_t p = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 2, &p) == WINDOW_INSIDE) {
    if (v.u8(p) != 0) {
      // Taggers put ID3v2 tags in front of FLAC streams too: the whole file
      // is the FLAC, tag included. Its STREAMINFO must be in view; the next
      // window shows it whole when it starts in the second block.
      if (v.equals(p, kFlacMarker, sizeof(kFlacMarker))) {
        if (!v.has(p, kFlacStreamInfoView) && fr->expected_size >= fr->size) return BLOCK_CONTINUE;
        if (flac_take_over_behind_tag(v.from(p), fr))
          return fr->block_check != nullptr ? fr->block_check(buf, buf_size, fr) : BLOCK_CONTINUE;
      }
      fr->block_check = block_check_mp3;
      return block_check_mp3(buf, buf_size, fr);
    }
    fr->expected_size++;
  }
  return BLOCK_CONTINUE;
}

namespace {

// The length of the ID3v2 tag at t's start (header, frames and the
// ID3v2.4 footer), 0 when no tag header stands there: "ID3", a major
// version of 2 to 4, revision 0, no undefined flag bits, a syncsafe size.
uint64_t id3v2_tag_length(byte_view t) {
  if (!t.has(0, 10) || !t.equals_text(0, "ID3")) return 0;
  const uint8_t version = t.u8(3);
  const uint8_t flags = t.u8(5);
  if (version < 2 || version > 4 || t.u8(4) != 0 || (flags & 0x0F) != 0) return 0;
  uint64_t size = 0;
  for (uint64_t i = 6; i < 10; i++) {
    if ((t.u8(i) & 0x80) != 0) return 0;
    size = (size << 7) | t.u8(i);
  }
  return size + 10 + (version == 4 && (flags & 0x10) != 0 ? 10 : 0);
}

// Whether the 4 bytes at t's start can begin a Brava tag: its header's
// digits, or an image block's extension.
bool may_start_brava_tag(byte_view t) {
  return t.equals(0, kBravaDigits, 4) || t.equals_text(0, "    ") || t.equals_text(0, "jpg ") ||
         t.equals_text(0, "bmp ");
}

}  // namespace

int block_check_mp3(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  // A frame head is looked at once 17 bytes from it lie in the window.
  uint32_t p = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 17, &p) == WINDOW_INSIDE) {
    const uint32_t avail = buf_size - p;  // at least 17
    if (is_frame_sync(v, p)) {
      const uint32_t len = mp3_frame_length(v.from(p));
      if (len < 3) return BLOCK_COMPLETE;
      fr->expected_size += len;
    } else if (v.equals(p, kLyricsBegin, sizeof(kLyricsBegin))) {
      // The tag's end marker is sought in what the window shows. Not found,
      // the next block may bring it while the tag starts in the new block;
      // once the tag lies in the previous block the window will not show
      // more of it, so a window too small for the tag ends the file here.
      // (Waiting before searching lost a tag that was in view when the
      // next block held another file's header, which closes this file.)
      const uint32_t w2 = avail < kLyrics2Window ? avail : kLyrics2Window;
      const uint32_t w1 = avail < kLyrics1Window ? avail : kLyrics1Window;
      uint32_t end = mp3_find_text(v.sub(p, w2), "LYRICS200");
      if (end == 0) end = mp3_find_text(v.sub(p, w1), "LYRICSEND");
      if (end == 0)
        return p + kLyrics1Window >= buf_size && fr->expected_size >= fr->size ? BLOCK_CONTINUE : BLOCK_COMPLETE;
      fr->expected_size += end;
      fr->extra = fr->expected_size;
    } else if (v.equals(p, kApeTag, sizeof(kApeTag))) {
      // An APEv2 header: its size counts the items and the footer, not
      // the 32-byte header itself.
      fr->expected_size += static_cast<uint64_t>(v.le32(p + 12)) + kApeHeaderSize;
      fr->extra = fr->expected_size;
    } else if (v.equals_text(p, "TAG")) {
      fr->expected_size += kId3v1Size;
      fr->extra = fr->expected_size;
    } else if (const uint64_t tag = id3v2_tag_length(v.from(p)); tag != 0) {
      // An ID3v2 tag inside the stream: MP3 files joined end to end (cat,
      // mp3wrap) each keep their own tag, and ID3v2.4 allows a tag
      // appended at the end, with a footer. The audio goes on behind it.
      fr->expected_size += tag;
      fr->extra = fr->expected_size;
    } else {
      // Only a Brava tag may still follow: its first 4 bytes (its digits,
      // or the image block's extension), all in view, must allow one. Any
      // other bytes end the stream now; waiting a block for them let the
      // next block's MP3 header (another file right behind this one, past
      // the zeros of this file's last cluster) pass as part of this file.
      if (!may_start_brava_tag(v.from(p))) return BLOCK_COMPLETE;
      // Look at an unknown byte again from the previous block, where the
      // window shows the most bytes after it.
      if (fr->expected_size > fr->size) return BLOCK_CONTINUE;
      const uint32_t len = mp3_measure_brava_tag(v, p);
      if (len == 0) return BLOCK_COMPLETE;
      fr->expected_size += len;
      fr->extra = fr->expected_size;
    }
  }
  return BLOCK_CONTINUE;
}

namespace {

// An ID3v2 tag is walked over at most this many frames.
constexpr uint32_t kMaxTagFrames = 100000;
// The head of an attached picture frame read to find where its picture
// starts: encoding, MIME type, picture type and description.
constexpr size_t kPictureHeadBytes = 4096;

// Whether the bytes at f's start make a frame id of n characters: capital
// letters and digits.
bool is_frame_id(byte_view f, uint32_t n) {
  if (!f.has(0, n)) return false;
  for (uint32_t i = 0; i < n; i++)
    if (!is_ascii_upper(f.u8(i)) && !is_ascii_digit(f.u8(i))) return false;
  return true;
}

// Offset in the body b of an attached picture frame where its picture
// starts, 0 when it cannot be told: after the text encoding, the MIME type
// (a NUL-ended text; three characters of image format in ID3v2.2), the
// picture type and the description, NUL-ended in its encoding (two zero
// bytes, aligned, in UTF-16).
uint64_t picture_start(byte_view b, bool v22) {
  const uint8_t encoding = b.u8(0);
  if (!b.has(0, 2) || encoding > 3) return 0;
  uint64_t i = 1;
  if (v22) {
    i += 3;
  } else {
    while (i < b.size && b.u8(i) != 0) i++;
    i++;
  }
  i++;  // picture type
  const bool wide = encoding == 1 || encoding == 2;
  if (wide) {
    while (i + 1 < b.size && (b.u8(i) != 0 || b.u8(i + 1) != 0)) i += 2;
    i += 2;
  } else {
    while (i < b.size && b.u8(i) != 0) i++;
    i++;
  }
  return i <= b.size ? i : 0;
}

}  // namespace

bool id3v2_places(FILE* stream, uint64_t limit, uint64_t tag_at, uint64_t off) {
  unsigned char h[10];
  if (stream == nullptr || stream_read_at(stream, tag_at, h, sizeof(h)) != sizeof(h)) return false;
  const byte_view t(h, sizeof(h));
  const uint64_t length = id3v2_tag_length(t);
  const uint8_t version = t.u8(3), flags = t.u8(5);
  // Unsynchronisation changes the bytes of the whole tag, and an ID3v2.2
  // tag may be compressed whole: what the frames place is not where it lies.
  if (length == 0 || (flags & 0x80) != 0 || (version == 2 && (flags & 0x40) != 0)) return false;
  const uint64_t end = std::min<uint64_t>(sat_add64(tag_at, length), limit);
  uint64_t pos = tag_at + 10;
  if ((flags & 0x40) != 0) {
    // An extended header: its size leaves itself out in ID3v2.3, not in 2.4.
    unsigned char e[4];
    if (stream_read_at(stream, pos, e, sizeof(e)) != sizeof(e)) return false;
    const byte_view x(e, sizeof(e));
    if (version == 3) {
      pos += 4 + x.be32(0);
    } else {
      pos += (uint64_t{x.u8(0) & 0x7Fu} << 21) | (uint64_t{x.u8(1) & 0x7Fu} << 14) | (uint64_t{x.u8(2) & 0x7Fu} << 7) |
             (x.u8(3) & 0x7Fu);
    }
  }
  const bool v22 = version == 2;
  const uint32_t head = v22 ? 6 : 10;
  for (uint32_t n = 0; n < kMaxTagFrames && pos + head <= end; n++) {
    unsigned char fh[10];
    if (stream_read_at(stream, pos, fh, head) != head) return false;
    const byte_view f(fh, head);
    // Zero padding, or no frame: the walk ends.
    if (!is_frame_id(f, v22 ? 3 : 4)) return false;
    if (off == pos) return true;
    uint64_t size;
    uint64_t body = pos + head;
    if (v22) {
      size = f.be(3, 3);
    } else if (version == 3) {
      size = f.be32(4);
    } else {
      // Syncsafe, but some taggers wrote plain sizes in ID3v2.4 tags.
      const bool syncsafe = ((f.u8(4) | f.u8(5) | f.u8(6) | f.u8(7)) & 0x80) == 0;
      size = syncsafe ? (uint64_t{f.u8(4)} << 21) | (uint64_t{f.u8(5)} << 14) | (uint64_t{f.u8(6)} << 7) | f.u8(7)
                      : f.be32(4);
    }
    const uint64_t frame_end = sat_add64(body, size);
    if (off > pos && off < frame_end) {
      const bool picture = v22 ? f.equals_text(0, "PIC") : f.equals_text(0, "APIC");
      if (!picture) return false;
      // Compressed, encrypted or unsynchronised frames do not hold their
      // picture as it stands; a data length indicator comes first.
      const uint8_t format = v22 ? 0 : f.u8(9);
      if (version == 3 && (format & 0xE0) != 0) return false;
      if (version == 4) {
        if ((format & 0x0E) != 0) return false;
        if ((format & 0x01) != 0) body += 4;
        if ((format & 0x40) != 0) body += 1;  // group identifier
      }
      const uint64_t left = frame_end > body ? frame_end - body : 0;
      std::vector<unsigned char> b(static_cast<size_t>(std::min<uint64_t>(kPictureHeadBytes, left)));
      b.resize(stream_read_at(stream, body, b.data(), b.size()));
      const uint64_t at = picture_start(byte_view(b.data(), b.size()), v22);
      return at != 0 && off == body + at;
    }
    pos = frame_end;
  }
  return false;
}

hold_t holds_mp3(const file_recovery* fr, uint64_t off, const format_descriptor_t* inner, const unsigned char* buf,
                 uint32_t buf_size) {
  // The kept file: its leading tag's frames and cover.
  if (buf == nullptr) return id3v2_places(fr->stream, fr->size, 0, off) ? HOLD_PROOF : HOLD_CLAIM;
  const byte_view v(buf, buf_size);
  if (fr->block_check == block_check_id3) {
    if (off < fr->expected_size) return HOLD_CLAIM;
    // The tag and the zeros after it, up to here, are passed (the block in
    // front of buf is readable): the audio that follows it starts here.
    if (off - fr->expected_size > fr->blocksize) return HOLD_NONE;
    for (uint64_t back = off - fr->expected_size; back > 0; back--)
      if (buf[-static_cast<int64_t>(back)] != 0) return HOLD_NONE;
    if (inner == &format_flac) return HOLD_PROOF;
    return inner == &format_mp3 && is_frame_sync(v, 0) ? HOLD_PROOF : HOLD_NONE;
  }
  if (fr->block_check == block_check_mp3) {
    // The next frame; a summary frame there opens the next file.
    if (off == fr->expected_size)
      return inner == &format_mp3 && is_frame_sync(v, 0) && !is_summary_frame(v) ? HOLD_PROOF : HOLD_NONE;
    // Inside a tag the walk stepped over (extra: where it ends).
    if (off < fr->extra) return HOLD_CLAIM;
    // A frame the header check's walk already passed (it looks a few
    // frames ahead): its frames lead exactly to where the walk stands.
    if (off < fr->expected_size && inner == &format_mp3 && is_frame_sync(v, 0) && !is_summary_frame(v)) {
      uint64_t at = off;
      while (at < fr->expected_size) {
        const uint32_t len = mp3_frame_length(v.from(at - off));
        if (len == 0) return HOLD_NONE;
        at += len;
      }
      return at == fr->expected_size ? HOLD_PROOF : HOLD_NONE;
    }
  }
  return HOLD_NONE;
}

uint32_t mp3_find_text(byte_view window, const char* text) {
  const uint64_t at = window.find(0, text, 9);
  return at == byte_view::npos ? 0 : static_cast<uint32_t>(at + 9);
}

uint32_t mp3_measure_brava_tag(byte_view v, uint64_t offset) {
  const byte_view t = v.from(offset);
  if (t.size < 10) return 0;
  const uint64_t left = t.size;
  uint64_t o;
  if (t.equals(0, kBravaDigits, sizeof(kBravaDigits)) && t.u8(8) == 0 && t.u8(9) == 0) {
    o = 256;  // a 256-byte header
  } else if (t.equals_text(0, "    ") || t.equals_text(0, "jpg ") || t.equals_text(0, "bmp ")) {
    o = 0;
  } else {
    return 0;
  }
  // The picture block: 4-byte picture type, u32 size, the picture.
  if (!t.has(o, 8)) return 0;
  o = sat_add64(o, t.le32(o + 4), 8);
  // Four zeros, the digits again, two zeros.
  if (!t.has(o, 14)) return 0;
  if (t.le32(o) != 0 || !t.equals(o + 4, kBravaDigits, sizeof(kBravaDigits)) || t.u8(o + 12) != 0 || t.u8(o + 13) != 0)
    return 0;
  o += 280;
  if (o > left || left - o < 8133) return 0;
  // The metadata block comes in four lengths; the footer or an ID3v1 tag
  // behind it tells which.
  static const uint32_t kMetaLengths[] = {7868, 7936, 8004, 8132};
  bool found = false;
  for (uint32_t len : kMetaLengths) {
    if (t.equals(o + len, kBravaFooter, kBravaFooterLen) || t.equals_text(o + len, "TAG")) {
      o += len;
      found = true;
      break;
    }
  }
  if (!found) return 0;
  // A 48-byte footer, or an ID3v1 tag of 128 bytes.
  o += t.equals(o, kBravaFooter, kBravaFooterLen) ? 48 : kId3v1Size;
  return o > UINT32_MAX ? 0 : static_cast<uint32_t>(o);
}

void register_mp3(format_tally_t* tally) {
  register_magic(0, kId3, header_check_id3, tally);
  register_magic(0, kSyncMpeg1, header_check_mp3, tally);
  register_magic(0, kSyncMpeg1Crc, header_check_mp3, tally);
  register_magic(0, kSyncMpeg2, header_check_mp3, tally);
  register_magic(0, kSyncMpeg2Crc, header_check_mp3, tally);
  register_magic(0, kSyncMpeg25, header_check_mp3, tally);
  register_magic(0, kSyncMpeg25Crc, header_check_mp3, tally);
  register_magic(0, kSyncMpeg1Layer2, header_check_mp3, tally);
  register_magic(0, kSyncMpeg1Layer2Crc, header_check_mp3, tally);
  register_magic(0, kSyncMpeg2Layer2, header_check_mp3, tally);
  register_magic(0, kSyncMpeg2Layer2Crc, header_check_mp3, tally);
}
