// FastTracker II extended modules: a fixed header, then the patterns (each
// a 9-byte head giving its packed size), then the instruments (each a head
// giving its size and sample count, the sample heads giving each sample's
// length, then the sample data). The file's size is the sum; nothing after
// the last sample belongs to it.
#include "formats/file_xm.h"

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "engine/common/log.h"
#include "formats/format_kit.h"

namespace {

const char kMagic[] = "Extended Module: ";
// Module header, little-endian. Byte 37 is 0x1A after the module name;
// the pattern and instrument counts lie at 70 and 72; the patterns start
// at 336 (60 + the 276-byte header every tracker writes).
constexpr uint32_t kOffMark = 37;
constexpr uint8_t kMark = 0x1A;
constexpr uint32_t kOffPatterns = 70;
constexpr uint32_t kOffInstruments = 72;
constexpr uint64_t kFirstPattern = 336;
constexpr uint64_t kMinSize = 365;
// Pattern head: length (u32, 9), packing type, row count (u16), packed
// data size (u16 at 7).
constexpr uint32_t kPatternHead = 9;
constexpr uint32_t kOffPackedSize = 7;
// Instrument head: size (u32, at least 29), name, type, sample count (u16
// at 27); with samples the head is 263 bytes and the sample heads follow.
constexpr uint32_t kInstrumentHead = 29;
constexpr uint32_t kOffSampleCount = 27;
constexpr uint32_t kInstrumentWithSamples = 263;
constexpr uint32_t kSampleHead = 40;
// The format holds at most 256 patterns, 128 instruments and 16 samples
// per instrument; counts beyond these are not a module.
constexpr uint32_t kMaxPatterns = 256;
constexpr uint32_t kMaxInstruments = 128;
constexpr uint32_t kMaxSamples = 16;

// Reads n bytes at pos of the kept file, refusing any that lie past the
// kept bytes: a skip past the end is a failed seek.
bool read_kept(const file_recovery* fr, uint64_t pos, unsigned char* raw, uint32_t n) {
  if (pos > fr->size || n > fr->size - pos) return false;
  return stream_read_at(fr->stream, pos, raw, n) == n;
}

// Walks the module; the size reached, or 0 with *fail_at set on a bad or
// missing structure.
uint64_t measure_xm(const file_recovery* fr, uint64_t* fail_at) {
  unsigned char raw[kOffInstruments + 2];
  if (!read_kept(fr, 0, raw, sizeof(raw))) return 0;
  const byte_view head(raw, sizeof(raw));
  const uint32_t patterns = head.le16(kOffPatterns);
  const uint32_t instruments = head.le16(kOffInstruments);
  log_write(ENGINE_LOG_DEBUG, "xm: %u patterns, %u instruments\n", patterns, instruments);
  if (patterns > kMaxPatterns || instruments > kMaxInstruments) return 0;
  uint64_t pos = kFirstPattern;
  for (uint32_t i = 0; i < patterns; i++) {
    unsigned char p[kPatternHead];
    *fail_at = pos;
    if (!read_kept(fr, pos, p, sizeof(p))) return 0;
    const byte_view pv(p, sizeof(p));
    const uint32_t length = pv.le32(0);
    log_write(ENGINE_LOG_DEBUG, "xm: pattern header of size %u\n", length);
    if (length != kPatternHead) return 0;
    const uint32_t data = pv.le16(kOffPackedSize);
    log_write(ENGINE_LOG_DEBUG, "xm: pattern data of size %u\n", data);
    pos += uint64_t{length} + data;
  }
  for (uint32_t i = 0; i < instruments; i++) {
    unsigned char h[kInstrumentHead];
    *fail_at = pos;
    if (!read_kept(fr, pos, h, sizeof(h))) return 0;
    const byte_view hv(h, sizeof(h));
    const uint32_t size = hv.le32(0);
    log_write(ENGINE_LOG_DEBUG, "xm: instrument header of size %u\n", size);
    if (size < kInstrumentHead) return 0;
    const uint32_t samples = hv.le16(kOffSampleCount);
    log_write(ENGINE_LOG_DEBUG, "xm: instrument with %u samples\n", samples);
    pos += size;
    if (samples == 0) continue;
    if (size != kInstrumentWithSamples) {
      log_write(ENGINE_LOG_DEBUG, "xm: UNEXPECTED HEADER SIZE OF %u,  PLEASE REPORT THE FILE!\n", size);
      return 0;
    }
    if (samples > kMaxSamples) return 0;
    // The sample heads come first, then the data of every sample.
    uint64_t data = 0;
    for (uint32_t s = 0; s < samples; s++) {
      unsigned char sh[4];
      *fail_at = pos + uint64_t{s} * kSampleHead;
      if (!read_kept(fr, *fail_at, sh, sizeof(sh))) return 0;
      const uint32_t length = byte_view(sh, sizeof(sh)).le32(0);
      log_write(ENGINE_LOG_DEBUG, "xm: sample with length of %u\n", length);
      data += length;
    }
    pos += uint64_t{samples} * kSampleHead + data;
  }
  // The last sample's data must lie in the kept bytes too.
  *fail_at = pos;
  if (pos > fr->size) return 0;
  return pos;
}

}  // namespace

int header_check_xm(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(kOffMark) != kMark) return 0;
  file_recovery_clear(next);
  next->ext = "xm";
  next->min_size = kMinSize;
  next->file_check = final_size_xm;
  return 1;
}

void final_size_xm(file_recovery* fr) {
  fr->verified_to = 0;
  fr->error_at = 0;
  uint64_t fail_at = 0;
  const uint64_t size = measure_xm(fr, &fail_at);
  if (size == 0) {
    log_write(ENGINE_LOG_DEBUG, "xm: lost sync at pos %lli\n", static_cast<long long>(fail_at));
    fr->error_at = fail_at;
  }
  fr->size = size;
}

void register_xm(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_xm, tally);
}
