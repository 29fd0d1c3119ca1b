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

uint64_t byte_view::rfind(const void* needle, size_t n) const {
  if (n == 0 || data == nullptr || n > size) return npos;
  for (uint64_t at = size - n + 1; at-- > 0;) {
    if (std::memcmp(data + static_cast<size_t>(at), needle, n) == 0) return at;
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
