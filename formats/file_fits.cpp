// FITS files: a run of header-data units, each a header of 80-byte cards
// padded to 2880 bytes and a data array padded to 2880 bytes. The data size
// of a unit follows from its BITPIX, NAXISn, PCOUNT and GCOUNT cards; the
// first unit starts "SIMPLE  =", every further one "XTENSION".
//
// The header check sizes the primary unit and follows the extensions that
// lie in the bytes it is handed; the block check goes on following them
// unit by unit as the blocks arrive. An extension header longer than a
// block is read card by card across calls (module state: one file is
// carved at a time), so it is never lost at small block sizes. A header
// whose END card is not found, a unit with no data or an absurd size leave
// the file with an open end.
//
// Beyond the usual rule: a unit's data size counts PCOUNT and GCOUNT, so
// tables with a heap and random groups keep their data.
#include <cstring>

#include "engine/carve/date_text.h"
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[9] = {'S', 'I', 'M', 'P', 'L', 'E', ' ', ' ', '='};
const unsigned char kExtension[8] = {'X', 'T', 'E', 'N', 'S', 'I', 'O', 'N'};

constexpr uint32_t kCardSize = 80;
constexpr uint64_t kRecordSize = 2880;  // headers and data are padded to this
constexpr uint64_t kMinFileSize = 2880;
// Long headers hold a few hundred cards (history, WCS tables); a header
// still without END after this many is damage.
constexpr uint64_t kMaxHeaderCards = 100000;
// Units of one file: instruments write a few hundred extensions at most.
constexpr uint32_t kMaxUnitsPerCall = 4096;
// Offset, inside a card, before which the quote of a date value must stand.
constexpr uint32_t kDateQuoteLimit = 60;
constexpr size_t kDateLength = 19;

// The cards of one header as read so far.
struct HeaderWalk {
  uint64_t bitpix_bytes = 0;  // |BITPIX| / 8, 0 until a BITPIX of 8 or more
  bool naxis_zero = false;    // NAXIS = 0: a unit without data array
  bool has_axes = false;      // an NAXISn card was met
  uint64_t axes = 1;          // product of the NAXISn values (saturating)
  uint64_t pcount = 0;        // heap or group parameters (binary tables, random groups)
  uint64_t gcount = 1;
  uint64_t cards = 0;
  uint64_t file_time = 0;     // from a CREA_DAT card
};

// The integer of a card: the digits after "=" (and after spaces and one
// "-", which is skipped, so a BITPIX of -32 reads 32). 0 without "=" or
// digits. Saturates instead of wrapping.
uint64_t fits_card_value(byte_view card) {
  uint64_t i = 0;
  while (i < kCardSize && card.u8(i) != '=') i++;
  if (i >= kCardSize) return 0;
  i++;
  while (i < kCardSize && card.u8(i) == ' ') i++;
  if (i < kCardSize && card.u8(i) == '-') i++;
  uint64_t value = 0;
  for (; i < kCardSize && is_ascii_digit(card.u8(i)); i++) {
    const uint64_t digit = card.u8(i) - '0';
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// Reads one card into the walk; true when it is the END card.
bool fits_take_card(byte_view card, HeaderWalk* w) {
  w->cards++;
  if (card.equals_text(0, "END ")) return true;
  if (card.equals_text(0, "BITPIX")) {
    const uint64_t v = fits_card_value(card);
    if (v >= 8) w->bitpix_bytes = v / 8;
  } else if (card.equals_text(0, "NAXIS")) {
    const uint64_t v = fits_card_value(card);
    if (card.u8(5) == ' ') {
      if (v == 0) w->naxis_zero = true;
    } else {
      w->has_axes = true;
      w->axes = sat_mul64(w->axes, v);
    }
  } else if (card.equals_text(0, "PCOUNT  =")) {
    w->pcount = fits_card_value(card);
  } else if (card.equals_text(0, "GCOUNT  =")) {
    w->gcount = fits_card_value(card);
  } else if (card.equals_text(0, "CREA_DAT=")) {
    for (uint32_t q = 0; q < kDateQuoteLimit; q++) {
      if (card.u8(q) != '\'') continue;
      const byte_view d = card.sub(q + 1, kDateLength);
      if (!d.empty()) {
        char text[kDateLength + 1] = {0};
        for (size_t k = 0; k < kDateLength; k++) text[k] = static_cast<char>(d.u8(k));
        w->file_time = date19_to_time(text);
      }
      break;
    }
  }
  return false;
}

enum class DataSize { kSized, kNone, kOpen };

// The unit's data size in bytes from its finished header: |BITPIX|/8 *
// GCOUNT * (PCOUNT + NAXIS1 * ... * NAXISn). kOpen for NAXIS = 0, a zero
// product or a size that overflows (the file then has an open end); kNone
// when the header names no axes.
DataSize fits_data_size(const HeaderWalk& w, uint64_t* size) {
  *size = 0;
  if (w.naxis_zero) return DataSize::kOpen;
  if (!w.has_axes) return DataSize::kNone;
  const uint64_t elements = sat_mul64(w.gcount, sat_add64(w.pcount, w.axes));
  const uint64_t bytes = sat_mul64(w.bitpix_bytes == 0 ? 1 : w.bitpix_bytes, elements);
  if (bytes == 0 || bytes >= UINT64_MAX / 2) return DataSize::kOpen;
  *size = bytes;
  return DataSize::kSized;
}

uint64_t round_up_record(uint64_t n) {
  const uint64_t r = sat_add64(n, kRecordSize - 1);
  return r == UINT64_MAX ? UINT64_MAX : r / kRecordSize * kRecordSize;
}

// Where the unit walk of a file stands between calls, kept on the file.
struct UnitWalk {
  bool in_header = false;            // a header is being read card by card
  uint64_t unit_start = 0;           // file offset of that header's first card
  uint64_t card_pos = 0;             // file offset of its next card
  HeaderWalk header;
};

enum class Step { kNeedMore, kComplete, kOpen };

// Follows units through view, whose first byte is file offset base. The
// record's expected_size is the offset of the next unit (or, while a header
// is read, of that header's first card). kComplete: no further unit starts
// at the expected size; kNeedMore: a later block must be seen.
Step fits_follow(UnitWalk& w, byte_view view, uint64_t base, file_recovery* fr) {
  for (uint32_t units = 0; units < kMaxUnitsPerCall; units++) {
    if (!w.in_header) {
      // The next unit's first 8 bytes must lie wholly in view to decide.
      if (fr->expected_size < base) return Step::kComplete;
      const uint64_t at = fr->expected_size - base;
      if (!view.has(at, sizeof(kExtension))) return Step::kNeedMore;
      if (!view.equals(at, kExtension, sizeof(kExtension))) return Step::kComplete;
      w.in_header = true;
      w.unit_start = fr->expected_size;
      w.card_pos = fr->expected_size;
      w.header = HeaderWalk();
    }
    if (w.card_pos < base) return Step::kOpen;  // the header's blocks are gone
    bool ended = false;
    for (;;) {
      const byte_view card = view.sub(w.card_pos - base, kCardSize);
      if (card.empty()) return Step::kNeedMore;
      if (w.header.cards >= kMaxHeaderCards) return Step::kOpen;
      ended = fits_take_card(card, &w.header);
      w.card_pos += kCardSize;
      if (ended) break;
    }
    uint64_t data = 0;
    if (fits_data_size(w.header, &data) == DataSize::kOpen) return Step::kOpen;
    const uint64_t header_len = round_up_record(w.card_pos - w.unit_start);
    fr->expected_size = sat_add64(w.unit_start, header_len, round_up_record(data));
    if (fr->expected_size == UINT64_MAX) return Step::kOpen;
    w.in_header = false;
  }
  return Step::kOpen;
}

void fits_open_end(file_recovery* fr) {
  fr->block_check = nullptr;
  fr->file_check = nullptr;
  fr->state.reset();
}

}  // namespace

int block_check_fits(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  // A record without the walk its header check starts has an open end.
  UnitWalk* w = fr->state.get<UnitWalk>();
  if (w == nullptr) {
    fits_open_end(fr);
    return BLOCK_CONTINUE;
  }
  // The first block comes with whatever lay in front of the file, which is
  // not looked at.
  const uint64_t first = window_first_offset(fr, buf_size);
  const byte_view view = byte_view(buf, buf_size).from(window_index(fr, buf_size, first));
  switch (fits_follow(*w, view, first, fr)) {
    case Step::kNeedMore:
      return BLOCK_CONTINUE;
    case Step::kComplete:
      return BLOCK_COMPLETE;
    case Step::kOpen:
      break;
  }
  fits_open_end(fr);
  return BLOCK_CONTINUE;
}

int header_check_fits(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The primary header must be whole in the bytes handed over.
  HeaderWalk primary;
  uint64_t pos = 0;
  bool ended = false;
  for (; !ended && v.has(pos, kCardSize) && primary.cards < kMaxHeaderCards; pos += kCardSize) {
    ended = fits_take_card(v.sub(pos, kCardSize), &primary);
  }
  const uint32_t blocksize = next->blocksize;
  file_recovery_clear(next);
  next->ext = "fits";
  next->min_size = kMinFileSize;
  next->file_time = primary.file_time;
  if (blocksize < kCardSize || !ended) return 1;
  uint64_t data = 0;
  if (fits_data_size(primary, &data) == DataSize::kOpen) return 1;
  next->expected_size = sat_add64(round_up_record(pos), round_up_record(data));
  if (next->expected_size == UINT64_MAX) {
    next->expected_size = 0;
    return 1;
  }
  // Follow the extensions already in view; the block check goes on from
  // where this stops.
  UnitWalk* w = next->state.emplace<UnitWalk>();
  if (fits_follow(*w, v, 0, next) == Step::kOpen) {
    fits_open_end(next);
    next->expected_size = 0;
    return 1;
  }
  next->block_check = block_check_fits;
  next->file_check = file_check_expected;
  return 1;
}

void register_fits(format_tally_t* tally) { register_magic(0, kMagic, header_check_fits, tally); }
