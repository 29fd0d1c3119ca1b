// BitTorrent metainfo files: a bencoded dictionary whose first key is
// "announce", so the file starts "d8:announce" and the tracker URL's length
// follows. Nothing gives the file's size, but the dictionary does: the file
// ends with the "e" that closes it. The block check parses the bencoding as
// the blocks come (dictionaries d...e, lists l...e, integers i...e, strings
// <length>:<bytes>), skipping string bodies by their length so that a long
// "pieces" string runs across any number of blocks. A byte that is not
// bencoding ends the file before it.
//
// Beyond the usual rule: the bencoding is parsed to the dictionary's closing
// "e" to size the file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[11] = {'d', '8', ':', 'a', 'n', 'n', 'o', 'u', 'n', 'c', 'e'};
constexpr uint64_t kOffUrlLength = 11;  // first digit of the URL string's length

// Metainfo nests a few levels (info, files, one file's path list); 64 is
// far beyond any writer and bounds the state kept per level.
constexpr uint32_t kMaxDepth = 64;
// The longest string of a torrent is "pieces", 20 bytes per piece: a
// 1 TiB torrent of 256 KiB pieces needs 80 MiB. A longer length is damage.
constexpr uint64_t kMaxStringLength = 256ull * 1024 * 1024;
// Digits of a string length (kMaxStringLength has 9) and of an integer (a
// 64-bit value has at most 20, and a sign).
constexpr uint32_t kMaxLengthDigits = 10;
constexpr uint32_t kMaxIntegerChars = 21;
// The window must hold the magic with the URL length's first digit.
constexpr uint32_t kMinWalkBlockSize = 16;

enum token_t : uint8_t { TOKEN_VALUE, TOKEN_LENGTH, TOKEN_INTEGER };

// The parse of a file, kept on it: the header check starts it and the block
// check carries it from block to block.
struct parse_t {
  token_t token;
  uint32_t depth;
  uint32_t digits;   // digits (or chars) read of the current length or integer
  uint64_t length;   // the string length being read
  bool done;
  // Per open container: 1 for a dictionary, 0 for a list; and, for a
  // dictionary, whether the next item is a key.
  uint8_t is_dict[kMaxDepth];
  uint8_t want_key[kMaxDepth];
};

parse_t* parse_start(file_recovery* fr) {
  parse_t* p = fr->state.emplace<parse_t>();
  p->token = TOKEN_VALUE;
  return p;
}

// A value (or a key) has ended: in a dictionary, keys and values alternate.
// Returns true when it was the whole file's top-level value.
bool value_done(parse_t& p) {
  if (p.depth == 0) return true;
  const uint32_t top = p.depth - 1;
  if (p.is_dict[top] != 0) p.want_key[top] = p.want_key[top] != 0 ? 0 : 1;
  return false;
}

enum step_t { STEP_MORE, STEP_END, STEP_BAD };

// Parses byte c at file offset *at; moves *at past it (and past a string's
// body when c ends its length).
step_t parse_byte(parse_t& p, uint8_t c, uint64_t* at) {
  *at += 1;
  switch (p.token) {
    case TOKEN_VALUE: {
      const bool key_expected = p.depth > 0 && p.is_dict[p.depth - 1] != 0 && p.want_key[p.depth - 1] != 0;
      if (c == 'e') {
        // Only a dictionary waiting for a key (not for a value) or a list
        // can close.
        if (p.depth == 0 || (p.is_dict[p.depth - 1] != 0 && !key_expected)) return STEP_BAD;
        p.depth--;
        return value_done(p) ? STEP_END : STEP_MORE;
      }
      if (is_ascii_digit(c)) {
        p.token = TOKEN_LENGTH;
        p.length = c - '0';
        p.digits = 1;
        return STEP_MORE;
      }
      if (key_expected) return STEP_BAD;  // dictionary keys are strings
      if (c == 'd' || c == 'l') {
        if (p.depth >= kMaxDepth) return STEP_BAD;
        p.is_dict[p.depth] = c == 'd' ? 1 : 0;
        p.want_key[p.depth] = 1;
        p.depth++;
        return STEP_MORE;
      }
      if (c == 'i') {
        p.token = TOKEN_INTEGER;
        p.digits = 0;
        return STEP_MORE;
      }
      return STEP_BAD;
    }
    case TOKEN_LENGTH:
      if (is_ascii_digit(c)) {
        if (++p.digits > kMaxLengthDigits) return STEP_BAD;
        p.length = p.length * 10 + (c - '0');  // at most 10 digits: no wrap
        return p.length > kMaxStringLength ? STEP_BAD : STEP_MORE;
      }
      if (c != ':') return STEP_BAD;
      *at += p.length;  // the string's body, unread
      p.token = TOKEN_VALUE;
      return value_done(p) ? STEP_END : STEP_MORE;
    case TOKEN_INTEGER:
      if (c == 'e') {
        if (p.digits == 0) return STEP_BAD;
        p.token = TOKEN_VALUE;
        return value_done(p) ? STEP_END : STEP_MORE;
      }
      if (++p.digits > kMaxIntegerChars) return STEP_BAD;
      if (c == '-' && p.digits == 1) return STEP_MORE;
      return is_ascii_digit(c) ? STEP_MORE : STEP_BAD;
  }
  return STEP_BAD;
}

// expected_size is the file offset of the next byte to parse. Every byte of
// the window from there on is parsed; string bodies are jumped over, and
// may end in a later block.
int block_check_torrent(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view window(buf, buf_size);
  // A record the header check did not start the parse of starts it here.
  parse_t* p = fr->state.get<parse_t>();
  if (p == nullptr) p = parse_start(fr);
  if (p->done) return BLOCK_COMPLETE;
  // The cursor never falls behind the window: every byte up to its end was
  // parsed last time.
  uint32_t at = 0;
  while (window_locate(fr, buf_size, fr->expected_size, 1, &at) == WINDOW_INSIDE) {
    uint64_t next = fr->expected_size;
    const step_t step = parse_byte(*p, window.u8(at), &next);
    if (step == STEP_BAD) {
      // The file ends before the byte that is not bencoding.
      p->done = true;
      return BLOCK_COMPLETE;
    }
    fr->expected_size = next;  // below the carved size plus kMaxStringLength: no wrap
    if (step == STEP_END) {
      p->done = true;
      return BLOCK_COMPLETE;
    }
  }
  return BLOCK_CONTINUE;
}

}  // namespace

int header_check_torrent(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!is_ascii_digit(v.u8(kOffUrlLength))) return 0;
  file_recovery_clear(next);
  next->ext = "torrent";
  if (next->blocksize >= kMinWalkBlockSize) {
    parse_start(next);
    next->expected_size = 0;
    next->block_check = block_check_torrent;
    // The size is where the parse stopped: after the closing "e", before a
    // byte that is not bencoding, or the carved bytes when the blocks ran
    // out first.
    next->file_check = file_check_expected;
  }
  return 1;
}

void register_torrent(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_torrent, tally);
}
