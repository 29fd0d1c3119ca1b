// A forward reader over a kept file for final-size checks that walk a
// structure from the start: big-endian fields read through a small window,
// and every read or skip past the carved bytes fails and stays failed. No
// count in the file can make a walk run longer than the file is long.
// Scan thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

class kept_reader {
 public:
  kept_reader(FILE* stream, uint64_t limit) : stream_(stream), limit_(limit) {}
  bool ok() const { return ok_; }
  uint64_t pos() const { return pos_; }
  // Big-endian unsigned field of n bytes (1..8); 0 once the reader failed.
  uint64_t be(unsigned n) {
    if (!fill(n)) return 0;
    const uint64_t v = byte_view(buf_, have_).be(pos_ - start_, n);
    pos_ += n;
    return v;
  }
  void skip(uint64_t n) {
    if (!ok_ || n > limit_ - pos_) {
      ok_ = false;
      return;
    }
    pos_ += n;
  }

 private:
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
  uint64_t pos_ = 0;
  uint64_t start_ = 0;
  size_t have_ = 0;
  bool ok_ = true;
  unsigned char buf_[4096];
};
