/*
 * Implements the tests' own file format: header checks that validate the magic, the reserved word
 * and the CRC and then prepare a file_recovery, block and file checks that decide where a carved
 * file ends, and builders that make such files, nest them in containers and place them in images
 * or files on disk. Each descriptor's register function adds one signature at offset 0 with its
 * header check. The tst, tsc and tsn checks end a file at its declared size; the tsf check ends it
 * after the first footer past the header. Containers answer through holds_tsc from the shared
 * test_container_hold and test_container_proofs, so a test that changes either must reset it.
 */
#include "tests/support/test_format.h"
#include "engine/common/byte_view.h"

#include <cstdio>
#include <cstring>

#include "engine/common/common.h"
#include "tests/support/byte_writer.h"

// The four magics differ only in their sixth byte, the kind letter. The footer also starts with
// 0x89, the byte the filler never produces.
const unsigned char test_magic_tst[kTestMagicSize] = {0x89, 'T', 'V', 'T', 'S', 'T', '\r', '\n'};
const unsigned char test_magic_tsf[kTestMagicSize] = {0x89, 'T', 'V', 'T', 'S', 'F', '\r', '\n'};
const unsigned char test_magic_tsc[kTestMagicSize] = {0x89, 'T', 'V', 'T', 'S', 'C', '\r', '\n'};
const unsigned char test_magic_tsn[kTestMagicSize] = {0x89, 'T', 'V', 'T', 'S', 'N', '\r', '\n'};
const unsigned char test_footer_tsf[kTestFooterSize] = {0x89, 'T', 'V', 'E', 'N', 'D', '\r', '\n'};

// Header fields, offsets from the start of the file.
constexpr size_t kOffDeclaredSize = 0x08;  // u64
constexpr size_t kOffFileTime = 0x10;      // u64
constexpr size_t kOffReserved = 0x18;      // u32, 0
constexpr size_t kOffHeaderCrc = 0x1C;     // u32 over 0x00..0x1B

// Each register function adds its magic at file offset 0 together with the matching header check
// and the caller's tally.
static void register_tst(format_tally_t* tally) {
  header_sig_register(0, test_magic_tst, kTestMagicSize, header_check_tst, tally);
}
static void register_tsf(format_tally_t* tally) {
  header_sig_register(0, test_magic_tsf, kTestMagicSize, header_check_tsf, tally);
}
static void register_tsc(format_tally_t* tally) {
  header_sig_register(0, test_magic_tsc, kTestMagicSize, header_check_tsc, tally);
}
static void register_tsn(format_tally_t* tally) {
  header_sig_register(0, test_magic_tsn, kTestMagicSize, header_check_tsn, tally);
}

// The four descriptors differ in extension, text, group and register function, and tsn also has 0
// in the fifth field where the others have 1.
const format_descriptor_t format_tst = {"tst", "Test file with a declared size", 0x1FFFFFFFFFFULL,
                                        GROUP_PICTURE, 1, 1, register_tst};
const format_descriptor_t format_tsf = {"tsf", "Test file ending in a footer", 0x1FFFFFFFFFFULL,
                                        GROUP_VIDEO, 1, 1, register_tsf};
const format_descriptor_t format_tsc = {"tsc", "Test container", 0x1FFFFFFFFFFULL, GROUP_OTHER, 1, 1, register_tsc};
const format_descriptor_t format_tsn = {"tsn", "Test record that writes no file", 0x1FFFFFFFFFFULL,
                                        GROUP_OTHER, 0, 1, register_tsn};

// The null row ends the list for code that walks it.
format_enable_t test_format_enable_list[] = {
    {&format_tst, 1}, {&format_tsf, 1}, {&format_tsc, 1}, {&format_tsn, 1}, {nullptr, 0},
};

hold_t test_container_hold = HOLD_PROOF;
std::vector<uint64_t> test_container_proofs;

// What a container in progress says of a header inside it: whatever the
// test chose, inside its declared size; nothing past it.
static hold_t holds_tsc(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                        uint32_t) {
  if (off >= fr->expected_size) return HOLD_NONE;
  for (uint64_t p : test_container_proofs)
    if (p == off) return HOLD_PROOF;
  return test_container_hold;
}

// The magic, a zero reserved word and the header CRC must all agree.
static bool header_is_valid(const unsigned char* buf, uint32_t buf_size, const unsigned char* magic) {
  // The size check comes before any read, so the magic and the fields at 0x18 and 0x1C are read
  // only inside buf.
  if (buf_size < kTestHeaderSize) return false;
  if (memcmp(buf, magic, kTestMagicSize) != 0) return false;
  if (byte_view(buf, buf_size).le32(kOffReserved) != 0) return false;
  // The CRC starts from 0 and covers the 28 bytes before the CRC field, the same way write_header
  // computes it.
  return crc32_update(0, buf, kOffHeaderCrc) == byte_view(buf, buf_size).le32(kOffHeaderCrc);
}

static int accept_declared(const unsigned char* buf, uint32_t buf_size, file_recovery* next, const char* ext) {
  const uint64_t declared = byte_view(buf, buf_size).le64(kOffDeclaredSize);
  // A declared size below the 32-byte header is refused before next is touched, so a rejected
  // header leaves next as it was.
  if (declared < kTestHeaderSize) return 0;
  file_recovery_clear(next);
  next->ext = ext;
  next->file_time = byte_view(buf, buf_size).le64(kOffFileTime);
  next->min_size = kTestHeaderSize;
  next->expected_size = declared;
  next->block_check = block_check_test_expected;
  next->file_check = file_check_test_expected;
  return 1;
}

int header_check_tst(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!header_is_valid(buf, buf_size, test_magic_tst)) return 0;
  return accept_declared(buf, buf_size, next, format_tst.ext);
}

int header_check_tsc(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!header_is_valid(buf, buf_size, test_magic_tsc)) return 0;
  if (accept_declared(buf, buf_size, next, format_tsc.ext) == 0) return 0;
  // holds is set only after accept_declared succeeds, which makes tsc the one kind whose
  // recoveries answer for headers inside them.
  next->holds = holds_tsc;
  return 1;
}

int header_check_tsn(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!header_is_valid(buf, buf_size, test_magic_tsn)) return 0;
  return accept_declared(buf, buf_size, next, format_tsn.ext);
}

int header_check_tsf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  if (!header_is_valid(buf, buf_size, test_magic_tsf)) return 0;
  // A footer file must declare size 0; expected_size stays unset here and is filled in by
  // block_check_test_footer once it finds the footer.
  if (byte_view(buf, buf_size).le64(kOffDeclaredSize) != 0) return 0;
  file_recovery_clear(next);
  next->ext = format_tsf.ext;
  next->file_time = byte_view(buf, buf_size).le64(kOffFileTime);
  next->min_size = kTestHeaderSize + kTestFooterSize;
  next->block_check = block_check_test_footer;
  next->file_check = file_check_test_footer;
  return 1;
}

int block_check_test_expected(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  // size is the new block's offset: the file ends with the block that
  // reaches the declared size.
  if (fr->size + buf_size / 2 >= fr->expected_size) return BLOCK_COMPLETE;
  return BLOCK_CONTINUE;
}

void file_check_test_expected(file_recovery* fr) {
  fr->size = fr->size < fr->expected_size ? 0 : fr->expected_size;
}

int block_check_test_footer(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  // Example with buf_size 1024: at size 0, from becomes 544 (past the header); a footer at index
  // 600 lies at file offset 88, so expected_size = 0 + 600 - 512 + 8 = 96.
  const int64_t half = buf_size / 2;
  // File offset X lies at index X - size + half. Look from the last bytes of
  // the previous block (a footer may straddle the two) but never inside the
  // header, nor before the file's start.
  int64_t from = half - static_cast<int64_t>(kTestFooterSize - 1);
  if (fr->size < kTestHeaderSize + static_cast<uint64_t>(half)) {
    const int64_t past_header = half + static_cast<int64_t>(kTestHeaderSize) - static_cast<int64_t>(fr->size);
    if (from < past_header) from = past_header;
  }
  // from drops below zero only when half is smaller than 7 bytes, that is, for buffers under 14
  // bytes.
  if (from < 0) from = 0;
  for (int64_t i = from; i + static_cast<int64_t>(kTestFooterSize) <= static_cast<int64_t>(buf_size); i++) {
    if (memcmp(buf + i, test_footer_tsf, kTestFooterSize) == 0) {
      // size + i >= half here, since i lies past the header's end.
      fr->expected_size = fr->size + static_cast<uint64_t>(i) - static_cast<uint64_t>(half) + kTestFooterSize;
      return BLOCK_COMPLETE;
    }
  }
  return BLOCK_CONTINUE;
}

static int stream_seek(FILE* f, uint64_t offset) {
#ifdef _WIN32
  return _fseeki64(f, static_cast<__int64>(offset), SEEK_SET);
#else
  return fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
}

void file_check_test_footer(file_recovery* fr) {
  // Without a temporary file, expected_size from the block check is kept only when it is set and
  // within the carved size; otherwise the file is rejected with size 0.
  if (fr->stream == nullptr) {
    fr->size = (fr->expected_size > 0 && fr->expected_size <= fr->size) ? fr->expected_size : 0;
    return;
  }
  // Read the kept file from the start up to the first footer after the
  // header; the chunks overlap so that a footer across two reads is seen.
  unsigned char chunk[4096];
  uint64_t pos = 0;
  size_t carried = 0;  // bytes kept at the front of chunk from the read before
  // A failed seek to the start rejects the file rather than scanning from an unknown position.
  if (stream_seek(fr->stream, 0) != 0) {
    fr->size = 0;
    return;
  }
  while (pos < fr->size) {
    size_t want = sizeof chunk - carried;
    if (want > fr->size - pos) want = static_cast<size_t>(fr->size - pos);
    const size_t got = fread(chunk + carried, 1, want, fr->stream);
    // A short or failed read ends the scan, and the file is rejected with size 0 unless a footer
    // has already been found.
    if (got == 0) break;
    const size_t have = carried + got;
    const uint64_t chunk_start = pos - carried;
    for (size_t i = 0; i + kTestFooterSize <= have; i++) {
      // Matches starting inside the 32-byte header are skipped. The first footer past the header
      // wins even when later ones follow.
      if (chunk_start + i >= kTestHeaderSize && memcmp(chunk + i, test_footer_tsf, kTestFooterSize) == 0) {
        fr->size = chunk_start + i + kTestFooterSize;
        return;
      }
    }
    pos += got;
    // At most 7 bytes (footer size minus one) are carried. For example, after a full first read,
    // the next chunk starts at offset 4089, so a footer at 4090..4097 is found at index 1.
    carried = have < kTestFooterSize - 1 ? have : kTestFooterSize - 1;
    memmove(chunk, chunk + have - carried, carried);
  }
  fr->size = 0;
}

// Filler without 0x89, so that no magic or footer appears by chance.
static void fill(uint8_t* p, size_t n, uint32_t seed) {
  // A 32-bit xorshift seeded from seed. The state must not be 0, because xorshift stays at 0
  // forever.
  uint32_t x = seed * 2654435761u + 0x9E3779B9u;
  if (x == 0) x = 1;
  for (size_t i = 0; i < n; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    uint8_t b = static_cast<uint8_t>(x >> 24);
    // Mapping 0x89 to 0x88 keeps every magic and the footer out of the filler, since all of them
    // begin with 0x89.
    p[i] = b == 0x89 ? 0x88 : b;
  }
}

static void write_header(uint8_t* p, const unsigned char* magic, uint64_t declared, uint64_t file_time) {
  memcpy(p, magic, kTestMagicSize);
  put_le64(p + kOffDeclaredSize, declared);
  put_le64(p + kOffFileTime, file_time);
  put_le32(p + kOffReserved, 0);
  // The CRC is written last because it covers every field stored before it.
  put_le32(p + kOffHeaderCrc, crc32_update(0, p, kOffHeaderCrc));
}

std::vector<uint8_t> test_file_make(test_file_kind_t kind, size_t size, uint64_t file_time, uint32_t seed) {
  const size_t least = kind == TEST_FILE_FOOTER ? kTestHeaderSize + kTestFooterSize : kTestHeaderSize;
  // Too small for a header (or a header and a footer) gives an empty vector, which callers such as
  // test_file_make_container treat as failure.
  if (size < least) return {};
  std::vector<uint8_t> file(size);
  fill(file.data() + kTestHeaderSize, size - kTestHeaderSize, seed);
  switch (kind) {
    case TEST_FILE_LENGTH:
      write_header(file.data(), test_magic_tst, size, file_time);
      break;
    case TEST_FILE_CONTAINER:
      write_header(file.data(), test_magic_tsc, size, file_time);
      break;
    case TEST_FILE_NO_FILE:
      write_header(file.data(), test_magic_tsn, size, file_time);
      break;
    case TEST_FILE_FOOTER:
      write_header(file.data(), test_magic_tsf, 0, file_time);
      // The footer overwrites the last 8 filler bytes. At size 40 there is no filler at all, only
      // the header and the footer.
      memcpy(file.data() + size - kTestFooterSize, test_footer_tsf, kTestFooterSize);
      break;
  }
  return file;
}

std::vector<uint8_t> test_file_make_container(size_t size, const std::vector<std::vector<uint8_t>>& inner,
                                              uint64_t file_time, uint32_t seed, size_t align) {
  std::vector<uint8_t> file = test_file_make(TEST_FILE_CONTAINER, size, file_time, seed);
  if (file.empty()) return {};
  size_t at = kTestHeaderSize;
  for (const std::vector<uint8_t>& f : inner) {
    // Rounds at up to a multiple of align. With align 512, the first inner file starts at 512;
    // after a 100-byte file, at = 612, so the next one starts at 1024.
    if (align != 0) at = (at + align - 1) / align * align;
    // at is checked before the subtraction, so file.size() - at cannot wrap. Any file that does
    // not fit discards the whole container, including inner files already copied.
    if (at > file.size() || f.size() > file.size() - at) return {};
    memcpy(file.data() + at, f.data(), f.size());
    at += f.size();
  }
  return file;
}

bool test_file_plant(std::vector<uint8_t>& image, uint64_t offset, const std::vector<uint8_t>& file) {
  // The bounds check is left to fits; on false, image is not written.
  if (!fits(offset, file.size(), image.size())) return false;
  memcpy(image.data() + offset, file.data(), file.size());
  return true;
}

bool test_file_write_at(const char* path, uint64_t offset, const std::vector<uint8_t>& file) {
  // Opening with r+b keeps any existing contents. w+b, which creates the file, is tried only when
  // that fails.
  FILE* f = fopen(path, "r+b");
  if (f == nullptr) f = fopen(path, "w+b");
  if (f == nullptr) return false;
  bool ok = stream_seek(f, offset) == 0;
  // An empty file writes nothing but still opens or creates the file and seeks.
  if (ok && !file.empty()) ok = fwrite(file.data(), 1, file.size(), f) == file.size();
  // fclose flushes buffered data, so its failure also makes the write fail.
  if (fclose(f) != 0) ok = false;
  return ok;
}
