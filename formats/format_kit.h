// Small helpers every format module uses (bytes are read through byte_view):
// registering a magic with its own length, the signatures of catalogue rows,
// the two common acceptances of a header (signature only, declared size),
// the place of a file offset in a block check's two-block window, the file
// offset of a window index and searches across the window that answer in
// file offsets,
// saturating sums for sizes declared by a file, reads from the kept file at
// 64-bit positions, and ASCII tests that take bytes, never plain chars.
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"

// a + b, or UINT64_MAX when the sum would wrap: a size declared by a file
// can then never come out smaller than its parts.
inline uint64_t sat_add64(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }
inline uint64_t sat_add64(uint64_t a, uint64_t b, uint64_t c) { return sat_add64(sat_add64(a, b), c); }
// a * b, or UINT64_MAX when the product would wrap.
inline uint64_t sat_mul64(uint64_t a, uint64_t b) { return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b; }

// The length of a magic, taken from the magic itself: a byte array ({...})
// whole, a text ("...") without its terminating NUL.
template <size_t N>
constexpr uint32_t magic_len(const unsigned char (&)[N]) {
  return static_cast<uint32_t>(N);
}
template <size_t N>
constexpr uint32_t magic_len(const char (&)[N]) {
  static_assert(N > 1, "an empty text is no magic");
  return static_cast<uint32_t>(N - 1);
}

// Registers a magic at offset with its own length. The magic is a constant
// at the top of its module: the index keeps its address for the run.
template <typename Magic>
inline void register_magic(uint32_t offset, const Magic& magic, header_check_fn check, format_tally_t* tally) {
  header_sig_register(offset, magic, magic_len(magic), check, tally);
}

// One signature of a catalogue row (catalogue.def): bytes at an offset of
// a block, and the header check that confirms them, or none when the bytes
// are the whole test. The bytes are a text literal, "\x00" where a zero
// belongs to them, counted without the literal's closing zero; the index
// keeps their address for the run.
struct format_signature_t {
  uint32_t offset;
  const char* bytes;
  uint32_t len;
  header_check_fn check;  // null: the row's own acceptance
  template <size_t N>
  constexpr format_signature_t(uint32_t at, const char (&text)[N], header_check_fn confirm = nullptr)
      : offset(at), bytes(text), len(static_cast<uint32_t>(N - 1)), check(confirm) {
    static_assert(N > 1, "an empty text is no signature");
  }
};

// Registers the signatures of a catalogue row in their order, each with its
// own check or, where it names none, with whole_test.
template <size_t N>
inline void register_signatures(const format_signature_t (&sigs)[N], header_check_fn whole_test,
                                format_tally_t* tally) {
  for (const format_signature_t& s : sigs)
    header_sig_register(s.offset, s.bytes, s.len, s.check != nullptr ? s.check : whole_test, tally);
}

// The acceptance of a header whose signature was the whole test: clears next
// and gives it the extension and minimum size (0: none). Nothing tells where
// such a file ends: it runs to the next recognised header or its format's
// size limit. Always 1.
int accept_signature_only(file_recovery* next, const char* ext, uint64_t min_size = 0);

// The acceptance of a header that declares the file's whole size: clears
// next, gives it the extension, the minimum size (0: none) and the declared
// size as expected_size, and lets the shared checks end the file there
// (block_check_expected, file_check_expected). Always 1. size is computed
// before next is cleared.
int accept_declared_size(file_recovery* next, const char* ext, uint64_t size, uint64_t min_size = 0);

// Where a structure of len bytes at file offset off lies for a block check:
// the window is the previous block and the new block, buf_size bytes in all,
// the new block starting at file offset fr->size. Every block check that
// turns a file offset into a window index asks here; a walk that reads a
// head only once a byte follows it asks for len + 1. An offset so large that
// off + buf_size / 2 would wrap is WINDOW_AHEAD.
enum window_place_t {
  WINDOW_BEHIND,  // it starts before the window: the blocks holding it are gone
  WINDOW_INSIDE,  // it lies wholly inside; *index is its first byte in the window
  WINDOW_AHEAD,   // it reaches past the window's end: a later block brings it
};
window_place_t window_locate(uint64_t size, uint32_t buf_size, uint64_t off, uint64_t len, uint32_t* index);
inline window_place_t window_locate(const file_recovery* fr, uint32_t buf_size, uint64_t off, uint64_t len,
                                    uint32_t* index) {
  return window_locate(fr->size, buf_size, off, len, index);
}

// Reads a table of count entries of entry bytes at file offset table as the
// blocks holding it pass through a block check's windows: each(index,
// entry bytes) for every entry from *cursor on that lies in the window,
// *cursor moving past it. Lets the disk-image modules learn where their
// blocks lie while the image is still being carved.
enum table_walk_t {
  TABLE_MORE,  // entries are due in later blocks
  TABLE_DONE,  // every entry was read
  TABLE_LOST,  // the entry due lies behind the window, or each refused one
};
template <typename Each>
table_walk_t walk_table(const file_recovery* fr, const unsigned char* buf, uint32_t buf_size, uint64_t table,
                        uint32_t entry, uint64_t count, uint64_t* cursor, Each each) {
  const byte_view v(buf, buf_size);
  while (*cursor < count) {
    uint32_t i = 0;
    const window_place_t place = window_locate(fr, buf_size, sat_add64(table, sat_mul64(*cursor, entry)), entry, &i);
    if (place == WINDOW_AHEAD) return TABLE_MORE;
    if (place == WINDOW_BEHIND) return TABLE_LOST;
    for (; *cursor < count && uint64_t{i} + entry <= buf_size; ++*cursor, i += entry)
      if (!each(*cursor, v.sub(i, entry))) return TABLE_LOST;
  }
  return TABLE_DONE;
}

// The way back: the file offset of window index i, size - buf_size / 2 + i.
// Computed modulo 2^64 like the sum it stands for, so an index in the first
// window's front half (before the file) gives a value no file reaches.
inline uint64_t window_file_offset(const file_recovery* fr, uint32_t buf_size, uint64_t i) {
  return fr->size - buf_size / 2 + i;
}

// The window index of file offset off, off + buf_size / 2 - size: the
// inverse of window_file_offset, for an offset the caller knows lies in the
// window (window_locate tells where one may lie). Modulo 2^64 likewise.
inline uint64_t window_index(const file_recovery* fr, uint32_t buf_size, uint64_t off) {
  return off + buf_size / 2 - fr->size;
}

// The file offset where the window's new block ends, size + buf_size / 2:
// how far a block check has seen once it returns.
inline uint64_t window_end_offset(const file_recovery* fr, uint32_t buf_size) { return fr->size + buf_size / 2; }

// The file offset of the window's first byte that is the file's: 0 in a
// file's first window, whose front half lay in front of the file.
inline uint64_t window_first_offset(const file_recovery* fr, uint32_t buf_size) {
  const uint64_t half = buf_size / 2;
  return fr->size >= half ? fr->size - half : 0;
}

// The window's new block: the buf_size / 2 bytes from index buf_size / 2,
// the file bytes from size up to window_end_offset.
inline byte_view window_new_block(const unsigned char* buf, uint32_t buf_size) {
  return byte_view(buf, buf_size).sub(buf_size / 2, buf_size / 2);
}

// The window index a search from file offset from starts at: never before
// the window, nor before the file's first byte. Past buf_size when from
// lies beyond the window.
inline uint64_t window_search_start(const file_recovery* fr, uint32_t buf_size, uint64_t from) {
  const uint64_t first = window_first_offset(fr, buf_size);
  const uint64_t start = from > first ? from : first;
  // start >= size - half whenever size >= half, so the index does not wrap;
  // an offset near 2^64 is past the window in any case.
  if (start > UINT64_MAX - buf_size / 2) return UINT64_MAX;
  return window_index(fr, buf_size, start);
}

// What window_find answers when the window holds no match.
constexpr uint64_t WINDOW_NOT_FOUND = UINT64_MAX;

// The file offset of the first match of len bytes lying wholly in the
// window and starting at file offset from or later, never before the file's
// first byte, so a search begun a few bytes back for a footer that straddles
// the two blocks sees nothing of what lay in front of the file. match(bytes,
// offset) is given the len bytes at file offset offset. WINDOW_NOT_FOUND
// when none matches, len is 0, or len exceeds the window.
template <typename Match>
uint64_t window_find_if(const file_recovery* fr, const unsigned char* buf, uint32_t buf_size, uint64_t from,
                        uint64_t len, Match match) {
  if (len == 0 || len > buf_size) return WINDOW_NOT_FOUND;
  const byte_view window(buf, buf_size);
  for (uint64_t i = window_search_start(fr, buf_size, from); i <= buf_size - len; i++) {
    const uint64_t off = window_file_offset(fr, buf_size, i);
    if (match(window.sub(i, len), off)) return off;
  }
  return WINDOW_NOT_FOUND;
}

// The same for the needle's len bytes, compared byte for byte.
uint64_t window_find(const file_recovery* fr, const unsigned char* buf, uint32_t buf_size, uint64_t from,
                     const void* needle, uint64_t len);

// 64-bit positions in a kept file's stream on both targets (the i686 Windows
// runtime's fseek/ftell are 32-bit): 0 / the position, -1 on failure.
inline int kept_seek(FILE* stream, uint64_t off) {
  return off > static_cast<uint64_t>(INT64_MAX) ? -1 : (temp_stream_seek(stream, static_cast<int64_t>(off), SEEK_SET) == 0 ? 0 : -1);
}
inline int64_t kept_tell(FILE* stream) { return temp_stream_tell(stream); }

// Reads n bytes at the 64-bit position off of a kept file's stream. Returns
// the count read (short at the file's end), 0 when the seek fails.
size_t stream_read_at(FILE* stream, uint64_t off, void* buf, size_t n);

// ASCII classes of a byte. They take uint8_t so that a plain char with its
// high bit set never reaches the C library's ctype tables as a negative value.
inline bool is_ascii_upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
inline bool is_ascii_lower(uint8_t c) { return c >= 'a' && c <= 'z'; }
inline bool is_ascii_digit(uint8_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(uint8_t c) { return is_ascii_upper(c) || is_ascii_lower(c); }
inline bool is_ascii_alnum(uint8_t c) { return is_ascii_alpha(c) || is_ascii_digit(c); }
inline bool is_ascii_print(uint8_t c) { return c >= 0x20 && c <= 0x7E; }
inline bool is_ascii_space(uint8_t c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
