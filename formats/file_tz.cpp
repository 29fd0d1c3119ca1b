// Compiled time-zone files (TZif, as zic writes them): the magic, a version
// byte (NUL for version 1, '2' for version 2) and fifteen reserved NULs.
// Six big-endian counts follow and size the data block behind the 44-byte
// header. Version 1 ends with that block; version 2 repeats the header with
// a data block of 64-bit times and ends with a footer: a newline, a POSIX
// TZ string and a newline. The size is summed from those parts; a part the
// counts cannot account for ends the file before it.
//
// Beyond the usual rule: the size is summed from the header counts and the
// version 2 footer.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagicV1[20] = {'T', 'Z', 'i', 'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kMagicV2[20] = {'T', 'Z', 'i', 'f', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kTzif[4] = {'T', 'Z', 'i', 'f'};

constexpr uint64_t kHeaderSize = 44;
constexpr uint64_t kOffVersion = 4;
constexpr uint64_t kOffCounts = 20;  // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt
// Type indices are single bytes, so no file has more than 256 local time
// types.
constexpr uint32_t kMaxTypes = 256;
// zic writes a few hundred transitions per zone (one per rule change up to
// 2037); a million covers any zone with room to spare and keeps every sum
// small.
constexpr uint32_t kMaxTransitions = 1u << 20;
// Fewer than thirty leap seconds exist; far more than any future table.
constexpr uint32_t kMaxLeapSeconds = 1u << 16;
// Each type's abbreviation is a few characters; 256 types of at most 255
// characters each fit.
constexpr uint32_t kMaxChars = kMaxTypes * 256;
// A POSIX TZ string is a few dozen characters ("CET-1CEST,M3.5.0,M10.5.0/3");
// the footer, with its two newlines, is taken to be no longer than this.
constexpr uint32_t kMaxFooter = 256;

struct counts_t {
  uint32_t isut, isstd, leap, time, type, chr;
};

// The counts of the header at the start of h (44 bytes), when they keep the
// format's rules and the caps above.
bool read_counts(const byte_view& h, counts_t* c) {
  if (!h.has(0, kHeaderSize)) return false;
  c->isut = h.be32(kOffCounts);
  c->isstd = h.be32(kOffCounts + 4);
  c->leap = h.be32(kOffCounts + 8);
  c->time = h.be32(kOffCounts + 12);
  c->type = h.be32(kOffCounts + 16);
  c->chr = h.be32(kOffCounts + 20);
  if (c->type == 0 || c->type > kMaxTypes || c->chr == 0 || c->chr > kMaxChars) return false;
  if ((c->isut != 0 && c->isut != c->type) || (c->isstd != 0 && c->isstd != c->type)) return false;
  return c->time <= kMaxTransitions && c->leap <= kMaxLeapSeconds;
}

// Bytes of a data block: transition times of time_size bytes, their type
// indices, six-byte types, the abbreviations, leap-second records (a time
// and a 4-byte correction) and the two indicator arrays. Bounded counts:
// far below 2^40.
uint64_t data_size(const counts_t& c, uint64_t time_size) {
  return static_cast<uint64_t>(c.time) * time_size + c.time + static_cast<uint64_t>(c.type) * 6 + c.chr +
         static_cast<uint64_t>(c.leap) * (time_size + 4) + c.isstd + c.isut;
}

// Length of the footer at the start of f (newline, printable text, newline),
// or 0 when there is none.
uint64_t footer_length(const byte_view& f) {
  if (f.u8(0) != '\n' || !f.has(0, 1)) return 0;
  for (uint64_t i = 1; f.has(i, 1) && i < kMaxFooter; i++) {
    const uint8_t c = f.u8(i);
    if (c == '\n') return i + 1;
    if (!is_ascii_print(c)) return 0;
  }
  return 0;
}

// The size that the structure at the start of v gives. *whole tells whether
// every part was there to see; a part that is not there ends the size before
// it, a part that breaks the rules ends the file before it.
uint64_t structure_size(const byte_view& v, bool* whole) {
  *whole = false;
  counts_t c1;
  if (!read_counts(v, &c1)) {
    *whole = v.has(0, kHeaderSize);  // a broken first header: nothing more to learn
    return kHeaderSize;
  }
  const uint64_t v1_end = kHeaderSize + data_size(c1, 4);
  const uint8_t version = v.u8(kOffVersion);
  if (version == 0) {
    *whole = true;
    return v1_end;
  }
  const byte_view h2 = v.sub(v1_end, kHeaderSize);
  if (!h2.has(0, kHeaderSize)) return v1_end;
  counts_t c2;
  if (!h2.equals(0, kTzif, sizeof kTzif) || h2.u8(kOffVersion) != version || !read_counts(h2, &c2)) {
    *whole = true;
    return v1_end;
  }
  const uint64_t v2_end = v1_end + kHeaderSize + data_size(c2, 8);
  const uint64_t n = footer_length(v.from(v2_end));
  if (n == 0) {
    // A footer the buffer holds room for but that is not there ends the
    // file before it; one that may run past the buffer is left to the
    // final-size check.
    *whole = v.has(v2_end, kMaxFooter);
    return v2_end;
  }
  *whole = true;
  return v2_end + n;
}

// Reads the structure from the kept file: the headers and the footer are the
// only parts read, the data blocks are skipped by their counted sizes.
void file_check_tz(file_recovery* fr) {
  unsigned char head[kHeaderSize];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  counts_t c1;
  if (!read_counts(byte_view(head, sizeof head), &c1)) {
    fr->size = kHeaderSize;
    return;
  }
  const uint64_t v1_end = kHeaderSize + data_size(c1, 4);
  if (v1_end > fr->size) return;  // cut inside the first data block: keep what there is
  if (head[kOffVersion] == 0) {
    fr->size = v1_end;
    return;
  }
  unsigned char h2[kHeaderSize];
  counts_t c2;
  const byte_view v2(h2, stream_read_at(fr->stream, v1_end, h2, sizeof h2));
  if (!v2.has(0, kHeaderSize) || !v2.equals(0, kTzif, sizeof kTzif) || v2.u8(kOffVersion) != head[kOffVersion] ||
      !read_counts(v2, &c2)) {
    fr->size = v1_end;
    return;
  }
  const uint64_t v2_end = v1_end + kHeaderSize + data_size(c2, 8);
  if (v2_end > fr->size) return;  // cut inside the second data block
  unsigned char foot[kMaxFooter];
  const uint64_t n = footer_length(byte_view(foot, stream_read_at(fr->stream, v2_end, foot, sizeof foot)));
  fr->size = v2_end + n;
}

}  // namespace

int header_check_tz(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  file_recovery_clear(next);
  next->ext = "tz";
  next->file_check = file_check_tz;
  // When the whole structure lies in the header's buffer, the carving stops
  // at the file's end; otherwise the final-size check finds it in the kept
  // file.
  bool whole = false;
  const uint64_t size = structure_size(v, &whole);
  if (whole) {
    next->expected_size = size;
    next->block_check = block_check_expected;
  }
  return 1;
}

void register_tz(format_tally_t* tally) {
  register_magic(0, kMagicV1, header_check_tz, tally);
  register_magic(0, kMagicV2, header_check_tz, tally);
}
