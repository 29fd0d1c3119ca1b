// The one forward reader over a kept file, for final-size checks that walk
// a structure: fields of either byte order read through a small window, and
// every read or skip past the carved bytes fails and stays failed. No count
// in the file can make a walk run longer than the file is long.
// Scan thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

class kept_reader {
 public:
  // Reads stream from file offset start up to limit (the carved bytes).
  kept_reader(FILE* stream, uint64_t limit, uint64_t start = 0)
      : stream_(stream), limit_(limit), pos_(start), ok_(start <= limit) {}
  bool ok() const { return ok_; }
  uint64_t pos() const { return pos_; }
  // Big- or little-endian unsigned field of n bytes (1..8), moving past it;
  // 0 once the reader failed.
  uint64_t be(unsigned n) { return field(n, true); }
  uint64_t le(unsigned n) { return field(n, false); }
  // The next byte, left to be read again; 0 once the reader failed.
  uint8_t peek() { return fill(1) ? byte_view(buf_, have_).u8(pos_ - start_) : 0; }
  // Moves n bytes on; whether the reader is still good.
  bool skip(uint64_t n) {
    if (!ok_ || n > limit_ - pos_) return ok_ = false;
    pos_ += n;
    return true;
  }

 private:
  uint64_t field(unsigned n, bool big) {
    if (!fill(n)) return 0;
    const byte_view v(buf_, have_);
    const uint64_t value = big ? v.be(pos_ - start_, n) : v.le(pos_ - start_, n);
    pos_ += n;
    return value;
  }
  // Whether n bytes at pos_ are in the buffer, reading them when needed.
  bool fill(unsigned n) {
    if (!ok_ || n > limit_ - pos_) return ok_ = false;
    if (pos_ >= start_ && pos_ - start_ + n <= have_) return true;
    start_ = pos_;
    have_ = stream_read_at(stream_, start_, buf_, sizeof(buf_));
    if (have_ < n) return ok_ = false;
    return true;
  }
  FILE* stream_;  // not owned
  uint64_t limit_;
  uint64_t pos_;
  bool ok_;
  uint64_t start_ = 0;  // file offset of buf_[0]
  size_t have_ = 0;
  unsigned char buf_[4096];
};
