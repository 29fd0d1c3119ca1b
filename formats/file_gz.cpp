// gzip streams: magic 1F 8B, method 8 (deflate), flags, the modification
// time, then the optional extra field, name, comment and header CRC, the
// deflate data, and the CRC and length of the data. The deflate data
// carries no length: the block check inflates the members as the blocks
// arrive, so the file ends after its last member (members written one
// after another belong together). A member that does not inflate, or is
// cut, keeps the carved extent: the file then runs until the next
// recognised header. So does a member that inflates past the bound below
// (a compression bomb): sizing it would cost seconds per GiB it inflates
// to. A stored name names the file.
//
// While a member inflates, a header found in its blocks is part of the
// stream when the stream inflates on over it; so is the next member's
// header right where the last member ended.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/renamers.h"
#include "engine/carve/shared_checks.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kGzMagic[3] = {0x1F, 0x8B, 0x08};

constexpr uint32_t kOffFlags = 3;
constexpr uint32_t kOffTime = 4;
constexpr uint32_t kOffExtraLen = 10;  // u16, with FEXTRA
constexpr uint32_t kFixedHeader = 10;
constexpr uint8_t kFlagHcrc = 0x02, kFlagExtra = 0x04, kFlagName = 0x08, kFlagComment = 0x10;
// Flags 0x20 and above are reserved and never set.
constexpr uint8_t kFlagsReserved = 0xE0;
// The headers this check accepts are shorter: longer names or comments are
// not what writers store, and the header must be seen whole in one buffer.
constexpr uint64_t kMaxHeaderLen = 512;
constexpr uint64_t kGzMinSize = 22;
constexpr uint32_t kRenameRead = 512;

// Offset of the byte after the zero that ends the text starting at from,
// or npos when no zero comes before limit.
uint64_t skip_zero_terminated(byte_view v, uint64_t from, uint64_t limit) {
  for (uint64_t i = from; i < limit && v.has(i, 1); i++) {
    if (v.u8(i) == 0) return i + 1;
  }
  return byte_view::npos;
}

// The header's length (FEXTRA, FNAME, FCOMMENT, FHCRC counted), or npos
// when it does not end inside the view and below kMaxHeaderLen.
uint64_t gzip_header_length(byte_view v) {
  const uint8_t flags = v.u8(kOffFlags);
  uint64_t len = kFixedHeader;
  if ((flags & kFlagExtra) != 0) {
    if (!v.has(kOffExtraLen, 2)) return byte_view::npos;
    len = kFixedHeader + 2 + v.le16(kOffExtraLen);
  }
  // An extra field can already reach past the header bound and the
  // buffer: no name is looked for there.
  if (len >= kMaxHeaderLen || len >= v.size) return byte_view::npos;
  const uint64_t limit = kMaxHeaderLen < v.size ? kMaxHeaderLen : v.size;
  if ((flags & kFlagName) != 0) {
    len = skip_zero_terminated(v, len, limit);
    if (len == byte_view::npos) return len;
  }
  if ((flags & kFlagComment) != 0) {
    len = skip_zero_terminated(v, len, limit);
    if (len == byte_view::npos) return len;
  }
  if ((flags & kFlagHcrc) != 0) len += 2;
  if (len >= kMaxHeaderLen || len >= v.size) return byte_view::npos;
  return len;
}

// ---- The inflate walk ----
//
// The record keeps the walk's outcome: expected_size is the end of the last
// member inflated whole (0 before), extra the phase. The inflater itself
// (its window and tables, about 40 KiB) is one for the file in progress,
// kept here: one scan runs at a time, on one thread.
enum gz_phase_t : uint64_t {
  kInMember = 0,  // a member is being inflated
  kBetween,       // a member ended at expected_size; the bytes there decide
  kEnded,         // no member follows: the file ends at expected_size
  kFailed,        // a member did not inflate: open end
};

// The most a member is inflated to for its size: inflated data beyond
// kInflateRatio times the deflate data fed, once past kInflateFloor. What
// people compress (text, logs, tarballs, pictures) stays far below that
// ratio; deflate allows about 1032 to 1, which only long runs of one byte
// reach, and inflating those costs seconds per GiB. The floor keeps every
// member that inflates to less sized, whatever its ratio.
constexpr uint64_t kInflateRatio = 64;
constexpr uint64_t kInflateFloor = 16u << 20;

// The inflater of a file's members, kept on the file from its first block
// check on; it ends (with its zlib memory) when the file does.
struct gz_inflater_t {
  z_stream zs;
  bool ready;       // zs holds an initialised inflater
  uint64_t fed;     // file offset of the first byte not yet fed to it
  uint64_t member;  // file offset of the member being inflated
  uint64_t out;     // bytes the member has inflated to so far (zlib counts in 32 bits on Windows)
  gz_inflater_t() = default;
  gz_inflater_t(const gz_inflater_t&) = delete;
  gz_inflater_t& operator=(const gz_inflater_t&) = delete;
  ~gz_inflater_t() {
    if (ready) inflateEnd(&zs);
  }
};

// The inflated bytes a member may reach once fed up to file offset fed.
uint64_t inflate_budget(uint64_t member, uint64_t fed) {
  const uint64_t by_ratio = (fed - member) * kInflateRatio;
  return by_ratio > kInflateFloor ? by_ratio : kInflateFloor;
}

// Output is only counted, never kept.
unsigned char g_sink[65536];

voidpf zlib_alloc(voidpf, uInt items, uInt size) { return alloc_or_exit(static_cast<size_t>(items) * size); }
void zlib_free(voidpf, voidpf p) { free(p); }

// An inflater for a gzip member (window bits 15, gzip wrapper: the header,
// the data and the trailer with its CRC and length are checked).
bool inflater_start(z_stream* zs) {
  memset(zs, 0, sizeof(*zs));
  zs->zalloc = zlib_alloc;
  zs->zfree = zlib_free;
  return inflateInit2(zs, 15 + 16) == Z_OK;
}

void inflater_stop(gz_inflater_t* g) {
  if (g->ready) inflateEnd(&g->zs);
  g->ready = false;
}

// fr's inflater when it is ready and fed up to file offset off; else null.
gz_inflater_t* inflater_following(const file_recovery* fr, uint64_t off) {
  gz_inflater_t* g = fr->state.get<gz_inflater_t>();
  return g != nullptr && g->ready && g->fed == off ? g : nullptr;
}

// Feeds n bytes to zs, whose member has inflated to *out bytes so far.
// 1: all taken, the member goes on; 2: the member ended after *used bytes;
// 0: they do not inflate; 3: the member inflated past budget (*out bytes)
// before they were all taken.
int inflate_bytes(z_stream* zs, const unsigned char* in, uint64_t n, uint64_t* used, uint64_t* out,
                  uint64_t budget) {
  // zlib counts in 32 bits; the window is far smaller.
  zs->next_in = const_cast<Bytef*>(in);
  zs->avail_in = static_cast<uInt>(n);
  for (;;) {
    if (*out > budget) return 3;
    zs->next_out = g_sink;
    zs->avail_out = sizeof g_sink;
    const int r = inflate(zs, Z_NO_FLUSH);
    *out += sizeof g_sink - zs->avail_out;
    if (r == Z_STREAM_END) {
      *used = n - zs->avail_in;
      return 2;
    }
    if (r == Z_OK || r == Z_BUF_ERROR) {
      if (zs->avail_in == 0) return 1;
      if (r == Z_BUF_ERROR && zs->avail_out != 0) return 0;  // no progress with input left
      continue;
    }
    return 0;
  }
}

bool starts_member(byte_view v) { return v.equals(0, kGzMagic, sizeof kGzMagic); }

// Deflate data is dense: a run of this many equal bytes does not occur in
// it, while zeros after a cut stream (or in another file's header) decode
// on without an error as a run of the literal whose code is all zeros.
constexpr uint32_t kMaxRunInDeflate = 16;

bool has_long_run(const unsigned char* p, uint64_t n) {
  uint32_t run = 1;
  for (uint64_t i = 1; i < n; i++) {
    run = p[i] == p[i - 1] ? run + 1 : 1;
    if (run >= kMaxRunInDeflate) return true;
  }
  return false;
}

int block_check_gz(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const byte_view v(buf, buf_size);
  const uint64_t end = window_end_offset(fr, buf_size);
  if (fr->size == 0) {
    gz_inflater_t* fresh = fr->state.emplace<gz_inflater_t>();
    fresh->ready = inflater_start(&fresh->zs);
    if (!fresh->ready) fr->extra = kFailed;
  }
  // Without the inflater its first block starts, nothing is followed.
  gz_inflater_t* g = fr->state.get<gz_inflater_t>();
  if (g == nullptr) fr->extra = kFailed;
  for (;;) {
    switch (fr->extra) {
      case kEnded:
        return fr->expected_size <= end ? BLOCK_COMPLETE : BLOCK_CONTINUE;
      case kFailed:
        return BLOCK_CONTINUE;
      case kBetween: {
        uint32_t i = 0;
        const window_place_t place = window_locate(fr, buf_size, fr->expected_size, sizeof kGzMagic, &i);
        if (place == WINDOW_AHEAD) return BLOCK_CONTINUE;
        if (place == WINDOW_INSIDE && starts_member(v.from(i))) {
          inflateReset(&g->zs);
          g->fed = fr->expected_size;
          g->member = g->fed;
          g->out = 0;
          fr->extra = kInMember;
          continue;
        }
        // Zeros, another file, or anything else: not the stream's.
        inflater_stop(g);
        fr->extra = kEnded;
        continue;
      }
      default: {
        uint32_t i = 0;
        if (!g->ready || g->fed > end ||
            window_locate(fr, buf_size, g->fed, end - g->fed, &i) != WINDOW_INSIDE) {
          inflater_stop(g);
          fr->extra = kFailed;
          continue;
        }
        uint64_t used = 0;
        const int r = inflate_bytes(&g->zs, buf + i, end - g->fed, &used, &g->out, inflate_budget(g->member, end));
        if (r == 0 || r == 3) {
          inflater_stop(g);
          fr->extra = kFailed;
          continue;
        }
        if (r == 1) {
          g->fed = end;
          return BLOCK_CONTINUE;
        }
        fr->expected_size = g->fed + used;
        g->fed = fr->expected_size;
        fr->extra = kBetween;
        continue;
      }
    }
  }
}

// The end of the last member when no member followed it; the carved size
// when a member was cut or did not inflate.
void final_size_gz(file_recovery* fr) {
  if ((fr->extra == kEnded || fr->extra == kBetween) && fr->expected_size != 0 && fr->expected_size < fr->size)
    fr->size = fr->expected_size;
}

// A member that inflates on over the block holds it; so does the next
// member's header right where the last one ended.
hold_t holds_gz(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char* buf,
                uint32_t buf_size) {
  if (buf == nullptr) return HOLD_NONE;
  const byte_view v(buf, buf_size);
  // The next member, due where the last one ended.
  if (fr->extra == kBetween) return off == fr->expected_size && starts_member(v) ? HOLD_PROOF : HOLD_NONE;
  const gz_inflater_t* g = fr->extra == kInMember ? inflater_following(fr, off) : nullptr;
  if (g == nullptr) return HOLD_NONE;
  const uint64_t block = fr->blocksize != 0 && fr->blocksize < buf_size ? fr->blocksize : buf_size;
  if (has_long_run(buf, block)) return HOLD_NONE;
  // The compressed stream decodes on through the block: its bytes are the
  // member's. On a copy: the walk itself goes on when the block check gets
  // the block.
  z_stream trial;
  memset(&trial, 0, sizeof trial);
  if (inflateCopy(&trial, const_cast<z_stream*>(&g->zs)) != Z_OK) return HOLD_NONE;
  uint64_t used = 0, out = g->out;
  const int r = inflate_bytes(&trial, buf, buf_size, &used, &out, inflate_budget(g->member, off + buf_size));
  inflateEnd(&trial);
  return r == 1 || r == 2 ? HOLD_PROOF : HOLD_NONE;
}

// Renamers run after the file is closed: the kept file is opened by its path.
int rename_gz(file_recovery* fr) {
  FILE* f = temp_stream_open(fr->path, "rb");
  if (f == nullptr) return -1;
  unsigned char raw[kRenameRead];
  const size_t got = stream_read_at(f, 0, raw, sizeof raw);
  fclose(f);
  const byte_view v(raw, got);
  if (got < kFixedHeader || !v.equals(0, kGzMagic, sizeof kGzMagic)) return -1;
  const uint8_t flags = v.u8(kOffFlags);
  if ((flags & kFlagsReserved) != 0 || (flags & kFlagName) == 0) return -1;
  const uint64_t name_at = (flags & kFlagExtra) != 0 ? kFixedHeader + 2 + static_cast<uint64_t>(v.le16(kOffExtraLen)) : kFixedHeader;
  if (name_at >= got) return -1;
  return rename_with_text(fr->path, raw, static_cast<uint32_t>(got), static_cast<uint32_t>(name_at), nullptr, 1);
}

}  // namespace

int header_check_gz(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if ((v.u8(kOffFlags) & kFlagsReserved) != 0) return 0;
  if (gzip_header_length(v) == byte_view::npos) return 0;
  file_recovery_clear(next);
  next->ext = "gz";
  next->min_size = kGzMinSize;
  next->file_time = v.le32(kOffTime);
  next->renamer = rename_gz;
  next->block_check = block_check_gz;
  next->file_check = final_size_gz;
  next->holds = holds_gz;
  return 1;
}

void register_gz(format_tally_t* tally) { register_magic(0, kGzMagic, header_check_gz, tally); }
