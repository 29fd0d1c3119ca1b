// Byte writers for building test buffers. Every name says its byte order:
// le = little-endian (least significant byte first), be = big-endian.
// - put_*(vector, off, value) writes at off, growing the vector with zeros
//   when the field reaches past its end;
// - append_*(vector, value) adds the field at the end;
// - put_*(pointer, value) writes into a buffer the caller has sized.
// put_le/put_be/append_le/append_be take the width in bytes (1..8).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// ---- Into a buffer the caller has sized --------------------------------------

inline void put_le(uint8_t* p, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_be(uint8_t* p, uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; i++) p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}
inline void put_le16(uint8_t* p, uint16_t v) { put_le(p, v, 2); }
inline void put_le32(uint8_t* p, uint32_t v) { put_le(p, v, 4); }
inline void put_le64(uint8_t* p, uint64_t v) { put_le(p, v, 8); }
inline void put_be16(uint8_t* p, uint16_t v) { put_be(p, v, 2); }
inline void put_be32(uint8_t* p, uint32_t v) { put_be(p, v, 4); }
inline void put_be64(uint8_t* p, uint64_t v) { put_be(p, v, 8); }

// ---- At an offset of a vector, growing it as needed ---------------------------

inline void put_le(std::vector<uint8_t>& b, size_t off, uint64_t v, unsigned n) {
  if (b.size() < off + n) b.resize(off + n, 0);
  put_le(b.data() + off, v, n);
}
inline void put_be(std::vector<uint8_t>& b, size_t off, uint64_t v, unsigned n) {
  if (b.size() < off + n) b.resize(off + n, 0);
  put_be(b.data() + off, v, n);
}
inline void put_le16(std::vector<uint8_t>& b, size_t off, uint16_t v) { put_le(b, off, v, 2); }
inline void put_le32(std::vector<uint8_t>& b, size_t off, uint32_t v) { put_le(b, off, v, 4); }
inline void put_le64(std::vector<uint8_t>& b, size_t off, uint64_t v) { put_le(b, off, v, 8); }
inline void put_be16(std::vector<uint8_t>& b, size_t off, uint16_t v) { put_be(b, off, v, 2); }
inline void put_be32(std::vector<uint8_t>& b, size_t off, uint32_t v) { put_be(b, off, v, 4); }
inline void put_be64(std::vector<uint8_t>& b, size_t off, uint64_t v) { put_be(b, off, v, 8); }

// ---- At the end of a vector ------------------------------------------------------

inline void append_le(std::vector<uint8_t>& b, uint64_t v, unsigned n) { put_le(b, b.size(), v, n); }
inline void append_be(std::vector<uint8_t>& b, uint64_t v, unsigned n) { put_be(b, b.size(), v, n); }
inline void append_le16(std::vector<uint8_t>& b, uint16_t v) { append_le(b, v, 2); }
inline void append_le32(std::vector<uint8_t>& b, uint32_t v) { append_le(b, v, 4); }
inline void append_le64(std::vector<uint8_t>& b, uint64_t v) { append_le(b, v, 8); }
inline void append_be16(std::vector<uint8_t>& b, uint16_t v) { append_be(b, v, 2); }
inline void append_be32(std::vector<uint8_t>& b, uint32_t v) { append_be(b, v, 4); }
inline void append_be64(std::vector<uint8_t>& b, uint64_t v) { append_be(b, v, 8); }
