// ISO 9660 images. The primary volume descriptor at 32 KiB gives the volume
// size in blocks and the block size, each twice (little- and big-endian);
// when both pairs agree their product is the image's size, otherwise the
// image runs until the next recognised header.
// A header found inside an image of agreeing size is one of its files' data
// when a directory record of the image names an extent starting there (the
// directories lie before the files' data in what mastering tools write, so
// this is known while the image is carved; asked again once it is complete,
// the directories are read from the whole copy). Anywhere else inside the
// volume the size only claims it: on a reused card such a header is as
// likely a newer file over a deleted image's blocks, and is carved as a
// file of its own as well.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Descriptor type 1 (primary) and the standard identifier.
const unsigned char kPvdMagic[6] = {0x01, 'C', 'D', '0', '0', '1'};
constexpr uint32_t kOffPvd = 32768;

constexpr uint64_t kOffVolumeSizeLe = 0x8050;  // u32 LE, blocks
constexpr uint64_t kOffVolumeSizeBe = 0x8054;  // u32 BE
constexpr uint64_t kOffBlockSizeLe = 0x8080;   // u16 LE, bytes
constexpr uint64_t kOffBlockSizeBe = 0x8082;   // u16 BE
constexpr uint64_t kOffRootRecord = 0x8000 + 156;  // the root directory's own record
// The system area and the primary volume descriptor: no image is smaller.
constexpr uint64_t kIsoMinSize = 33280;

// Directory records (little-endian halves of the both-endian fields).
constexpr uint32_t kRecOffXattrLength = 1;  // u8, blocks of extended attributes before the data
constexpr uint32_t kRecOffExtent = 2;       // u32, first block
constexpr uint32_t kRecOffDataLength = 10;  // u32, bytes
constexpr uint32_t kRecOffFlags = 25;       // u8
constexpr uint32_t kRecOffNameLength = 32;  // u8
constexpr uint32_t kRecMinLength = 34;      // a record with a one-byte name
constexpr uint8_t kFlagDirectory = 0x02;
constexpr uint8_t kFlagMoreExtents = 0x80;  // the file goes on in the next record's extent
// Records never cross a logical sector.
constexpr uint64_t kSector = 2048;
// Bounds on what a damaged or hostile tree can make the walk read: a
// directory of more than 16 MiB or a tree of more than 65536 directories
// is no mastering tool's.
constexpr uint64_t kMaxDirectoryBytes = 16u << 20;
constexpr size_t kMaxDirectories = 65536;

// The directory walk of the image in progress, kept between the questions
// about it: the data starts its records name, and the directories whose
// extents lie past the bytes carved so far.
struct iso_walk_t {
  std::string path;  // the copy the walk is of
  uint64_t start = 0;
  bool begun = false;
  uint64_t block = 0;
  std::vector<std::pair<uint64_t, uint64_t>> pending;  // directory block, bytes
  std::set<uint64_t> queued;                           // directory blocks met
  std::set<uint64_t> starts;                           // file data starts, in bytes
};
iso_walk_t g_walk;

// Reads the directory at block `at` (length bytes, all in the copy) and
// queues what its records name. A directory whose first record is not its
// own "." entry is no directory of this image (overwritten, or never one):
// nothing of it counts.
void read_directory(FILE* stream, uint64_t at, uint64_t length) {
  std::vector<unsigned char> d(static_cast<size_t>(length));
  if (stream_read_at(stream, at * g_walk.block, d.data(), d.size()) != d.size()) return;
  const byte_view v(d.data(), d.size());
  if (v.u8(0) < kRecMinLength || v.le32(kRecOffExtent) != at || v.u8(kRecOffNameLength) != 1 ||
      v.u8(kRecMinLength - 1) != 0 || (v.u8(kRecOffFlags) & kFlagDirectory) == 0)
    return;
  std::vector<uint64_t> found;
  std::vector<std::pair<uint64_t, uint64_t>> dirs;
  bool continues = false;  // the last record's file goes on in this one
  uint64_t pos = 0;
  while (pos < d.size()) {
    const uint64_t in_sector = pos % kSector;
    const uint8_t n = v.u8(pos);
    // A zero length pads the rest of the sector.
    if (n == 0) {
      pos += kSector - in_sector;
      continue;
    }
    // A record that does not fit its sector: the directory is damaged.
    if (n < kRecMinLength || in_sector + n > kSector || !v.has(pos, n)) return;
    const byte_view r = v.sub(pos, n);
    pos += n;
    const uint8_t name_length = r.u8(kRecOffNameLength);
    if (kRecMinLength - 1 + uint64_t{name_length} > n) return;
    const uint8_t flags = r.u8(kRecOffFlags);
    const bool self_or_parent = name_length == 1 && r.u8(kRecMinLength - 1) <= 1;
    const uint64_t first = sat_add64(r.le32(kRecOffExtent), r.u8(kRecOffXattrLength));
    const uint64_t bytes = r.le32(kRecOffDataLength);
    if (self_or_parent) {
      continues = false;
    } else if ((flags & kFlagDirectory) != 0) {
      if (bytes != 0 && bytes <= kMaxDirectoryBytes) dirs.emplace_back(r.le32(kRecOffExtent), bytes);
      continues = false;
    } else {
      // A later extent of a file is its data's middle, not its start.
      if (!continues && bytes != 0) found.push_back(sat_mul64(first, g_walk.block));
      continues = (flags & kFlagMoreExtents) != 0;
    }
  }
  g_walk.starts.insert(found.begin(), found.end());
  for (const auto& dir : dirs) {
    if (g_walk.queued.size() >= kMaxDirectories) break;
    if (g_walk.queued.insert(dir.first).second) g_walk.pending.push_back(dir);
  }
}

// Reads every directory queued that lies wholly in the first readable
// bytes of the copy, and what they queue in turn.
void walk_directories(const file_recovery* fr, uint64_t readable) {
  if (g_walk.path != fr->path || g_walk.start != fr->location.start) {
    g_walk = iso_walk_t();
    g_walk.path = fr->path;
    g_walk.start = fr->location.start;
  }
  if (!g_walk.begun) {
    // The root directory's record, in the primary volume descriptor.
    unsigned char head[kOffRootRecord + kRecMinLength - kOffBlockSizeLe];
    if (readable < kOffPvd + kSector ||
        stream_read_at(fr->stream, kOffBlockSizeLe, head, sizeof head) != sizeof head)
      return;
    const byte_view h(head, sizeof head);
    g_walk.begun = true;
    g_walk.block = h.le16(0);
    const byte_view root = h.from(kOffRootRecord - kOffBlockSizeLe);
    const uint64_t bytes = root.le32(kRecOffDataLength);
    if (g_walk.block == 0 || bytes == 0 || bytes > kMaxDirectoryBytes) return;
    g_walk.queued.insert(root.le32(kRecOffExtent));
    g_walk.pending.emplace_back(root.le32(kRecOffExtent), bytes);
  }
  // Each directory is read once: the queue only grows by directories not
  // met before, at most kMaxDirectories of them.
  for (size_t i = 0; i < g_walk.pending.size();) {
    const auto dir = g_walk.pending[i];
    const uint64_t end = sat_add64(sat_mul64(dir.first, g_walk.block), dir.second);
    if (end > readable) {
      i++;
      continue;
    }
    g_walk.pending.erase(g_walk.pending.begin() + static_cast<std::ptrdiff_t>(i));
    read_directory(fr->stream, dir.first, dir.second);
  }
}

hold_t holds_iso(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                 uint32_t) {
  if (off >= fr->expected_size) return HOLD_NONE;
  // Followed without its bytes (the pass that finds the block size): the
  // directories cannot be read.
  if (fr->stream == nullptr) return HOLD_CLAIM;
  // Read from the copy while it is still being written: its position is
  // put back for the blocks to come.
  const int64_t position = kept_tell(fr->stream);
  if (position < 0) return HOLD_CLAIM;
  walk_directories(fr, fr->size);
  kept_seek(fr->stream, static_cast<uint64_t>(position));
  return g_walk.starts.count(off) != 0 ? HOLD_PROOF : HOLD_CLAIM;
}

}  // namespace

int header_check_iso(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kIsoMinSize)) return 0;
  const uint32_t blocks = v.le32(kOffVolumeSizeLe);
  const uint16_t block_size = v.le16(kOffBlockSizeLe);
  if (blocks == v.be32(kOffVolumeSizeBe) && block_size == v.be16(kOffBlockSizeBe)) {
    const uint64_t size = uint64_t{blocks} * block_size;
    if (size < kIsoMinSize) return 0;
    accept_declared_size(next, "iso", size, kIsoMinSize);
    next->holds = holds_iso;
    return 1;
  }
  file_recovery_clear(next);
  next->ext = "iso";
  next->min_size = kIsoMinSize;
  return 1;
}

void register_iso(format_tally_t* tally) { register_magic(kOffPvd, kPvdMagic, header_check_iso, tally); }
