// The one way the engine reads structures out of bytes it holds in memory:
// a view of a buffer (pointer plus length) with little- and big-endian
// readers, a compare at an offset, a search and sub-views. Every offset is
// 64-bit and is checked before it is narrowed, so an offset or length taken
// from a disk can never reach past the buffer, on the 32-bit build either.
//
// A field that does not lie wholly inside the view reads as 0, a compare
// that does not fit is false, and a sub-view out of range is empty; test
// with has() where 0 is a valid value. Byte order is always in the name.
// The view does not own its bytes. Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct byte_view {
  const uint8_t* data = nullptr;  // not owned
  uint64_t size = 0;

  byte_view() = default;
  byte_view(const void* bytes, uint64_t length)
      : data(static_cast<const uint8_t*>(bytes)), size(bytes != nullptr ? length : 0) {}

  bool empty() const { return size == 0; }

  // Whether the n bytes at off lie wholly inside the view.
  bool has(uint64_t off, uint64_t n) const { return off <= size && n <= size - off; }

  // The n bytes at off, or null when they do not lie wholly inside (n may be
  // 0: a pointer to off, valid when off <= size).
  const uint8_t* ptr(uint64_t off, uint64_t n) const {
    return has(off, n) && data != nullptr ? data + static_cast<size_t>(off) : nullptr;
  }

  uint8_t u8(uint64_t off) const { return has(off, 1) ? data[static_cast<size_t>(off)] : 0; }
  uint16_t le16(uint64_t off) const { return static_cast<uint16_t>(read(off, 2, false)); }
  uint32_t le32(uint64_t off) const { return static_cast<uint32_t>(read(off, 4, false)); }
  uint64_t le64(uint64_t off) const { return read(off, 8, false); }
  uint16_t be16(uint64_t off) const { return static_cast<uint16_t>(read(off, 2, true)); }
  uint32_t be32(uint64_t off) const { return static_cast<uint32_t>(read(off, 4, true)); }
  uint64_t be64(uint64_t off) const { return read(off, 8, true); }
  // Unsigned integer of n bytes (1..8) in the given order, 0 when it does not fit.
  uint64_t le(uint64_t off, unsigned n) const { return n >= 1 && n <= 8 ? read(off, n, false) : 0; }
  uint64_t be(uint64_t off, unsigned n) const { return n >= 1 && n <= 8 ? read(off, n, true) : 0; }

  // Whether the n bytes at off equal bytes; false when they do not fit.
  bool equals(uint64_t off, const void* bytes, size_t n) const {
    const uint8_t* p = ptr(off, n);
    return p != nullptr && (n == 0 || std::memcmp(p, bytes, n) == 0);
  }
  // Whether the text (without its ending zero) stands at off.
  bool equals_text(uint64_t off, const char* text) const { return equals(off, text, std::strlen(text)); }

  // The n bytes at off as a view; empty when they do not lie wholly inside.
  byte_view sub(uint64_t off, uint64_t n) const { return has(off, n) ? byte_view(data + static_cast<size_t>(off), n) : byte_view(); }
  // Everything from off on; empty when off is past the end.
  byte_view from(uint64_t off) const { return off <= size ? sub(off, size - off) : byte_view(); }

  // Lowest offset at or after start where the n bytes of needle begin, or
  // npos. Nothing is found in an empty needle or past the end.
  static constexpr uint64_t npos = UINT64_MAX;
  uint64_t find(uint64_t start, const void* needle, size_t n) const;
  uint64_t find_text(uint64_t start, const char* text) const { return find(start, text, std::strlen(text)); }
  // Highest offset at which the needle begins, or npos.
  uint64_t rfind(const void* needle, size_t n) const;

 private:
  uint64_t read(uint64_t off, unsigned n, bool big_endian) const {
    const uint8_t* p = ptr(off, n);
    if (p == nullptr) return 0;
    uint64_t v = 0;
    for (unsigned i = 0; i < n; i++) {
      const unsigned shift = 8 * (big_endian ? n - 1 - i : i);
      v |= static_cast<uint64_t>(p[i]) << shift;
    }
    return v;
  }
};

// Whether every byte of v is zero (true for an empty view). Data answers at
// its first word; only an empty stretch is read to its end.
bool is_all_zero(byte_view v);
