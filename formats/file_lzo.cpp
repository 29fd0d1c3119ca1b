// lzop files: the nine-byte lzop magic, a header (version fields, method,
// flags, mode, time and the stored name, then its checksum and an optional
// extra field), and the compressed blocks: each a 32-bit big-endian
// uncompressed length, the compressed length and the checksums the flags
// ask for, then the data. A block of uncompressed length 0 ends the stream.
// lzop -c of several files writes one such stream after another, so a
// magic right after an end starts another member of the same file.
//
// The final-size check walks the members of the kept file; a header or a
// block it cannot read leaves the file as carved.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kMagic[9] = {0x89, 0x4C, 0x5A, 0x4F, 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

// Header fields, big-endian, after the magic.
constexpr uint16_t kVersionWithLevel = 0x0940;  // adds "version needed", level and the time's high half
constexpr uint32_t kFlagAdler32D = 0x00000001;  // checksum of the uncompressed block
constexpr uint32_t kFlagAdler32C = 0x00000002;  // checksum of the compressed block
constexpr uint32_t kFlagExtraField = 0x00000040;
constexpr uint32_t kFlagCrc32D = 0x00000100;
constexpr uint32_t kFlagCrc32C = 0x00000200;
constexpr uint32_t kFlagFilter = 0x00000800;
// lzop writes blocks of 256 KiB and reads none larger than 64 MiB.
constexpr uint32_t kMaxBlock = 64u << 20;
// lzop's extra field is a few bytes when present; 64 KiB leaves room for any.
constexpr uint32_t kMaxExtraField = 1u << 16;
// A member of 64 GiB in 256 KiB blocks is 256 Ki blocks; a walk of more
// blocks than this in one file is crafted data.
constexpr uint64_t kMaxBlocks = 1u << 24;
// lzop -c writes one member per input file; a few thousand members cover
// any real command line.
constexpr uint32_t kMaxMembers = 1u << 16;

// Reads one member header at the reader's position (at its magic). False
// when it is no header lzop writes; *flags gets its flags.
bool member_header(kept_reader* r, uint32_t* flags) {
  for (unsigned char m : kMagic) {
    if (r->le(1) != m) return false;
  }
  const uint64_t version = r->be(2);
  r->skip(2);  // library version
  if (version >= kVersionWithLevel) r->skip(2);  // version needed to extract
  const uint64_t method = r->be(1);
  if (version >= kVersionWithLevel) r->skip(1);  // level
  *flags = static_cast<uint32_t>(r->be(4));
  if ((*flags & kFlagFilter) != 0) r->skip(4);
  r->skip(4 + 4);  // mode, time
  if (version >= kVersionWithLevel) r->skip(4);  // time, high half
  r->skip(r->be(1));  // stored name
  r->skip(4);         // header checksum
  if ((*flags & kFlagExtraField) != 0) {
    const uint64_t n = r->be(4);
    if (n > kMaxExtraField) return false;
    r->skip(n + 4);  // the field and its checksum
  }
  // Methods 1 to 3 are LZO1X; zlib (128) in some builds.
  return r->ok() && ((method >= 1 && method <= 3) || method == 128);
}

// Walks the blocks of one member up to its end block. False when a block
// cannot be read in the carved bytes or is none lzop writes.
bool member_blocks(kept_reader* r, uint32_t flags, uint64_t* blocks) {
  for (;;) {
    if (++*blocks > kMaxBlocks) return false;
    const uint64_t plain = r->be(4);
    if (!r->ok()) return false;
    if (plain == 0) return true;
    const uint64_t packed = r->be(4);
    if (plain > kMaxBlock || packed == 0 || packed > plain) return false;
    uint64_t sums = 0;
    if ((flags & kFlagAdler32D) != 0) sums += 4;
    if ((flags & kFlagCrc32D) != 0) sums += 4;
    if (packed < plain) {
      if ((flags & kFlagAdler32C) != 0) sums += 4;
      if ((flags & kFlagCrc32C) != 0) sums += 4;
    }
    if (!r->skip(sums + packed)) return false;
  }
}

// The file ends after the end block of its last member. A member that
// cannot be walked to its end (damage, a cut) leaves the file as carved.
void file_check_lzo(file_recovery* fr) {
  kept_reader r(fr->stream, fr->size);
  uint64_t blocks = 0;
  uint64_t end = 0;
  for (uint32_t members = 0; members < kMaxMembers; members++) {
    uint32_t flags = 0;
    if (members > 0) {
      // Another member follows only where its magic does.
      kept_reader probe(fr->stream, fr->size, end);
      bool more = true;
      for (unsigned char m : kMagic) more = more && probe.le(1) == m;
      if (!more) break;
    }
    if (!member_header(&r, &flags) || !member_blocks(&r, flags, &blocks)) return;
    end = r.pos();
  }
  if (end != 0) fr->size = end;
}

}  // namespace

int header_check_lzo(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "lzo";
  next->file_check = file_check_lzo;
  return 1;
}

void register_lzo(format_tally_t* tally) { register_magic(0, kMagic, header_check_lzo, tally); }
