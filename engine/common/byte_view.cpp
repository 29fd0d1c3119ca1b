#include "engine/common/byte_view.h"

uint64_t byte_view::find(uint64_t start, const void* needle, size_t n) const {
  if (n == 0 || data == nullptr || start > size || n > size - start) return npos;
  const uint8_t* first = static_cast<const uint8_t*>(needle);
  const uint64_t last = size - n;
  for (uint64_t at = start; at <= last;) {
    // memchr finds the candidates; memcmp confirms them.
    const void* hit = std::memchr(data + static_cast<size_t>(at), first[0], static_cast<size_t>(last - at + 1));
    if (hit == nullptr) return npos;
    at = static_cast<uint64_t>(static_cast<const uint8_t*>(hit) - data);
    if (std::memcmp(data + static_cast<size_t>(at), first, n) == 0) return at;
    at++;
  }
  return npos;
}

namespace {

// The last byte equal to c in [p, p + n), or null: memrchr where the C
// library has it, else eight bytes at a time (the byte found by the word
// test is confirmed by a plain compare, so the test may be loose).
const uint8_t* last_byte(const uint8_t* p, size_t n, uint8_t c) {
#if defined(__GLIBC__)
  return static_cast<const uint8_t*>(memrchr(p, c, n));
#else
  const uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
  const uint64_t pattern = ones * c;
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, p + n - 8, 8);
    const uint64_t x = word ^ pattern;
    if (((x - ones) & ~x & highs) != 0) break;  // some byte of the word is c
    n -= 8;
  }
  while (n > 0) {
    if (p[n - 1] == c) return p + n - 1;
    n--;
  }
  return nullptr;
#endif
}

}  // namespace

uint64_t byte_view::rfind(const void* needle, size_t n) const {
  if (n == 0 || data == nullptr || n > size) return npos;
  const uint8_t* first = static_cast<const uint8_t*>(needle);
  // Candidates are the places of the needle's first byte, from the last
  // place a whole needle fits down to the view's start.
  size_t span = static_cast<size_t>(size - n + 1);
  while (span > 0) {
    const uint8_t* hit = last_byte(data, span, first[0]);
    if (hit == nullptr) return npos;
    if (std::memcmp(hit, first, n) == 0) return static_cast<uint64_t>(hit - data);
    span = static_cast<size_t>(hit - data);
  }
  return npos;
}

bool is_all_zero(byte_view v) {
  if (v.data == nullptr) return true;
  const uint8_t* p = v.data;
  const size_t n = static_cast<size_t>(v.size);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    if (word != 0) return false;
  }
  for (; i < n; i++)
    if (p[i] != 0) return false;
  return true;
}
