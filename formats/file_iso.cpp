// ISO 9660 images. The primary volume descriptor at 32 KiB gives the volume
// size in blocks and the block size, each twice (little- and big-endian);
// when both pairs agree their product is the image's size, otherwise the
// image runs until the next recognised header.
// A header found inside an image of agreeing size is one of its files' data
// when a directory record of the image names an extent starting there, or,
// in an image that also carries a UDF file system (a UDF bridge, as DVD
// mastering writes), when a UDF file entry's first allocation descriptor
// does (the directories lie before the files' data in what mastering tools
// write, so this is known while the image is carved; asked again once it
// is complete, the directories are read from the whole copy). Anywhere else
// inside the volume the size only claims it: on a reused card such a
// header is as likely a newer file over a deleted image's blocks, and is
// carved as a file of its own as well. A directory or descriptor that does
// not read as one where the image puts it (overwritten) proves nothing.
#include <set>
#include <utility>
#include <vector>

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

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
// And on what both trees' directories read in all: a DVD of ten thousand
// files has a few MiB of them.
constexpr uint64_t kMaxDirectoryBytesRead = 64u << 20;

// UDF: the anchor volume descriptor pointer at sector 256 names the main
// volume descriptor sequence, whose partition descriptor gives where the
// partition starts and whose logical volume descriptor the block size and
// the file set descriptor, which names the root directory's file entry.
// Every descriptor opens with a 16-byte tag: identifier, checksum (byte 4:
// the sum of the other 15 bytes), and at 12 its own block (in the
// partition for what lies there).
constexpr uint64_t kUdfAnchor = 256;
constexpr uint16_t kTagAnchor = 2;
constexpr uint16_t kTagPartition = 5;
constexpr uint16_t kTagLogicalVolume = 6;
constexpr uint16_t kTagTerminating = 8;
constexpr uint16_t kTagFileSet = 256;
constexpr uint16_t kTagFileId = 257;
constexpr uint16_t kTagFileEntry = 261;
constexpr uint16_t kTagExtendedFileEntry = 266;
constexpr uint32_t kTagSize = 16;
constexpr uint32_t kTagOffLocation = 12;
constexpr uint32_t kOffMainSequence = 16;    // extent: length, location
constexpr uint32_t kOffPartitionStart = 188;
constexpr uint32_t kOffLvBlockSize = 212;
constexpr uint32_t kOffLvFileSet = 248;      // long allocation descriptor
constexpr uint32_t kOffRootIcb = 400;        // in the file set descriptor
// File entries: the ICB tag's file type and flags (allocation descriptor
// kind in the low 3 bits), the lengths of the extended attributes and of
// the descriptors, and where the attributes begin.
constexpr uint32_t kFeOffFileType = 16 + 11;
constexpr uint32_t kFeOffIcbFlags = 16 + 18;
constexpr uint32_t kFeOffEaLength = 168;
constexpr uint32_t kEfeOffEaLength = 208;
constexpr uint8_t kFileTypeDirectory = 4;
constexpr uint16_t kAdShort = 0;
constexpr uint16_t kAdLong = 1;
constexpr uint16_t kAdEmbedded = 3;
// File identifier descriptors: characteristics, identifier length, the
// file entry's long descriptor, implementation-use length; 38 bytes.
constexpr uint32_t kFidOffCharacteristics = 18;
constexpr uint32_t kFidOffIdLength = 19;
constexpr uint32_t kFidOffIcb = 20;
constexpr uint32_t kFidOffImplLength = 36;
constexpr uint32_t kFidHead = 38;
constexpr uint8_t kFidParent = 0x08;
constexpr uint8_t kFidDeleted = 0x04;
// Sequences of a few descriptors; trees as bounded as the ISO 9660 ones.
constexpr uint32_t kMaxSequenceDescriptors = 64;
constexpr size_t kMaxFileEntries = 1u << 20;

// The directory walk of an image, kept on it between the questions about
// it: the data starts its records name, and the directories whose extents
// lie past the bytes carved so far.
struct iso_walk_t {
  bool begun = false;
  uint64_t block = 0;
  std::vector<std::pair<uint64_t, uint64_t>> pending;  // directory block, bytes
  std::set<uint64_t> queued;                           // directory blocks met
  std::set<uint64_t> starts;                           // file data starts, in bytes
  // UDF: the partition's first sector and the block size once the volume
  // descriptors were read; the file entries (blocks in the partition) and
  // directories (block, bytes) still to read.
  bool udf_begun = false;
  bool udf = false;
  uint64_t partition = 0;
  uint64_t udf_block = 0;
  std::vector<uint64_t> udf_entries;
  std::vector<std::pair<uint64_t, uint64_t>> udf_directories;
  std::set<uint64_t> udf_queued;  // file entries met
  uint64_t directory_bytes = 0;   // read by both walks
};

// Reads the directory at block `at` (length bytes, all in the copy) and
// queues what its records name. A directory whose first record is not its
// own "." entry is no directory of this image (overwritten, or never one):
// nothing of it counts.
void read_directory(iso_walk_t& w, FILE* stream, uint64_t at, uint64_t length) {
  w.directory_bytes += length;
  if (w.directory_bytes > kMaxDirectoryBytesRead) return;
  std::vector<unsigned char> d(static_cast<size_t>(length));
  if (stream_read_at(stream, at * w.block, d.data(), d.size()) != d.size()) return;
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
      if (!continues && bytes != 0) found.push_back(sat_mul64(first, w.block));
      continues = (flags & kFlagMoreExtents) != 0;
    }
  }
  w.starts.insert(found.begin(), found.end());
  for (const auto& dir : dirs) {
    if (w.queued.size() >= kMaxDirectories) break;
    if (w.queued.insert(dir.first).second) w.pending.push_back(dir);
  }
}

// Reads every directory queued that lies wholly in the first readable
// bytes of the copy, and what they queue in turn.
void walk_iso9660(iso_walk_t& w, const file_recovery* fr, uint64_t readable) {
  if (!w.begun) {
    // The root directory's record, in the primary volume descriptor.
    unsigned char head[kOffRootRecord + kRecMinLength - kOffBlockSizeLe];
    if (readable < kOffPvd + kSector ||
        stream_read_at(fr->stream, kOffBlockSizeLe, head, sizeof head) != sizeof head)
      return;
    const byte_view h(head, sizeof head);
    w.begun = true;
    w.block = h.le16(0);
    const byte_view root = h.from(kOffRootRecord - kOffBlockSizeLe);
    const uint64_t bytes = root.le32(kRecOffDataLength);
    if (w.block == 0 || bytes == 0 || bytes > kMaxDirectoryBytes) return;
    w.queued.insert(root.le32(kRecOffExtent));
    w.pending.emplace_back(root.le32(kRecOffExtent), bytes);
  }
  // Each directory is read once: the queue only grows by directories not
  // met before, at most kMaxDirectories of them. Those not carved yet wait.
  for (bool moved = true; moved;) {
    moved = false;
    std::vector<std::pair<uint64_t, uint64_t>> queue;
    queue.swap(w.pending);
    for (const auto& dir : queue) {
      if (sat_add64(sat_mul64(dir.first, w.block), dir.second) > readable) {
        w.pending.push_back(dir);
        continue;
      }
      read_directory(w, fr->stream, dir.first, dir.second);
      moved = true;
    }
  }
}

// Whether the 16 bytes at the start of d are a descriptor tag of the given
// identifier whose checksum holds and which names location as its own.
bool is_tag(byte_view d, uint16_t id, uint64_t location) {
  if (!d.has(0, kTagSize) || d.le16(0) != id || d.le32(kTagOffLocation) != location) return false;
  uint8_t sum = 0;
  for (uint32_t i = 0; i < kTagSize; i++)
    if (i != 4) sum = static_cast<uint8_t>(sum + d.u8(i));
  return sum == d.u8(4);
}

// Reads the block at absolute block n of the copy, when it lies in the
// readable bytes.
bool read_block(FILE* stream, uint64_t n, uint64_t block, uint64_t readable, std::vector<unsigned char>* out) {
  const uint64_t at = sat_mul64(n, block);
  if (sat_add64(at, block) > readable) return false;
  out->resize(static_cast<size_t>(block));
  return stream_read_at(stream, at, out->data(), out->size()) == out->size();
}

void queue_udf_entry(iso_walk_t& w, uint64_t lbn) {
  if (w.udf_queued.size() < kMaxFileEntries && w.udf_queued.insert(lbn).second)
    w.udf_entries.push_back(lbn);
}

// The volume descriptors: where the partition starts, the block size, and
// the root directory's file entry. False while they are not all carved.
bool begin_udf(iso_walk_t& w, FILE* stream, uint64_t readable) {
  std::vector<unsigned char> b;
  if (!read_block(stream, kUdfAnchor, kSector, readable, &b)) return false;
  w.udf_begun = true;
  byte_view v(b.data(), b.size());
  if (!is_tag(v, kTagAnchor, kUdfAnchor)) return true;
  const uint64_t sequence = v.le32(kOffMainSequence + 4);
  const uint64_t count = v.le32(kOffMainSequence) / kSector;
  bool have_partition = false;
  uint64_t block = 0;
  uint64_t file_set = 0;
  for (uint64_t i = 0; i < count && i < kMaxSequenceDescriptors; i++) {
    if (!read_block(stream, sequence + i, kSector, readable, &b)) {
      w.udf_begun = false;  // not carved yet: read again later
      return false;
    }
    v = byte_view(b.data(), b.size());
    const uint16_t id = v.le16(0);
    if (!is_tag(v, id, sequence + i) || id == kTagTerminating) break;
    if (id == kTagPartition && !have_partition) {
      w.partition = v.le32(kOffPartitionStart);
      have_partition = true;
    } else if (id == kTagLogicalVolume && block == 0) {
      block = v.le32(kOffLvBlockSize);
      file_set = v.le32(kOffLvFileSet + 4);
    }
  }
  // The same sector size as the ISO 9660 side: anything else is no bridge
  // this walk reads.
  if (!have_partition || block != kSector) return true;
  w.udf_block = block;
  if (!read_block(stream, w.partition + file_set, block, readable, &b)) {
    w.udf_begun = false;
    return false;
  }
  v = byte_view(b.data(), b.size());
  if (!is_tag(v, kTagFileSet, file_set)) return true;
  w.udf = true;
  queue_udf_entry(w, v.le32(kOffRootIcb + 4));
  return true;
}

// Reads the file identifiers of a directory's bytes and queues the file
// entries they name (the parent's and deleted ones aside).
void read_udf_directory(iso_walk_t& w, byte_view d) {
  uint64_t pos = 0;
  while (d.has(pos, kFidHead)) {
    const byte_view f = d.from(pos);
    if (f.le16(0) != kTagFileId) return;
    const uint64_t length = (kFidHead + uint64_t{f.le16(kFidOffImplLength)} + f.u8(kFidOffIdLength) + 3) / 4 * 4;
    const uint8_t flags = f.u8(kFidOffCharacteristics);
    if ((flags & (kFidParent | kFidDeleted)) == 0) queue_udf_entry(w, f.le32(kFidOffIcb + 4));
    pos += length;
  }
}

// Reads a file entry: a file's first recorded extent is its data start; a
// directory's extents (or the identifiers embedded in the entry) are read.
void read_udf_entry(iso_walk_t& w, FILE* stream, uint64_t lbn, uint64_t readable) {
  std::vector<unsigned char> b;
  if (!read_block(stream, w.partition + lbn, w.udf_block, readable, &b)) return;
  const byte_view v(b.data(), b.size());
  uint64_t ea = 0;
  if (is_tag(v, kTagFileEntry, lbn)) {
    ea = kFeOffEaLength;
  } else if (is_tag(v, kTagExtendedFileEntry, lbn)) {
    ea = kEfeOffEaLength;
  } else {
    return;
  }
  const uint64_t ads_at = ea + 8 + v.le32(ea);
  const byte_view ads = v.sub(ads_at, v.le32(ea + 4));
  const bool directory = v.u8(kFeOffFileType) == kFileTypeDirectory;
  const uint16_t kind = v.le16(kFeOffIcbFlags) & 7;
  if (kind == kAdEmbedded) {
    if (directory) read_udf_directory(w, ads);
    return;
  }
  if (kind != kAdShort && kind != kAdLong) return;
  const uint64_t size = kind == kAdShort ? 8 : 16;
  for (uint64_t at = 0; ads.has(at, size); at += size) {
    const uint32_t length = ads.le32(at);
    // The top two bits: 0 recorded; others are unrecorded or continue the
    // list elsewhere, and end what this walk reads.
    if ((length >> 30) != 0 || (length & 0x3FFFFFFF) == 0) break;
    const uint64_t extent = ads.le32(at + 4);
    if (!directory) {
      w.starts.insert(sat_mul64(w.partition + extent, w.udf_block));
      return;
    }
    if ((length & 0x3FFFFFFF) <= kMaxDirectoryBytes && w.udf_directories.size() < kMaxDirectories)
      w.udf_directories.emplace_back(extent, length & 0x3FFFFFFF);
  }
}

// Reads what of the UDF tree lies in the readable bytes: entries and
// directories not carved yet stay queued.
void walk_udf(iso_walk_t& w, const file_recovery* fr, uint64_t readable) {
  if (!w.udf_begun && !begin_udf(w, fr->stream, readable)) return;
  if (!w.udf) return;
  // Each entry is queued once (udf_queued), each directory once per entry.
  // Those not carved yet wait.
  for (bool moved = true; moved;) {
    moved = false;
    std::vector<uint64_t> entries;
    entries.swap(w.udf_entries);
    for (const uint64_t lbn : entries) {
      if (sat_mul64(w.partition + lbn + 1, w.udf_block) > readable) {
        w.udf_entries.push_back(lbn);
        continue;
      }
      read_udf_entry(w, fr->stream, lbn, readable);
      moved = true;
    }
    std::vector<std::pair<uint64_t, uint64_t>> directories;
    directories.swap(w.udf_directories);
    for (const auto& dir : directories) {
      const uint64_t at = sat_mul64(w.partition + dir.first, w.udf_block);
      if (sat_add64(at, dir.second) > readable) {
        w.udf_directories.push_back(dir);
        continue;
      }
      moved = true;
      w.directory_bytes += dir.second;
      if (w.directory_bytes > kMaxDirectoryBytesRead) continue;
      std::vector<unsigned char> d(static_cast<size_t>(dir.second));
      if (stream_read_at(fr->stream, at, d.data(), d.size()) == d.size()) read_udf_directory(w, byte_view(d.data(), d.size()));
    }
  }
}

void walk_directories(iso_walk_t& w, const file_recovery* fr, uint64_t readable) {
  walk_iso9660(w, fr, readable);
  walk_udf(w, fr, readable);
}

hold_t holds_iso(const file_recovery* fr, uint64_t off, const format_descriptor_t*, const unsigned char*,
                 uint32_t) {
  if (off >= fr->expected_size) return HOLD_NONE;
  // Followed without its bytes (the pass that finds the block size): the
  // directories cannot be read.
  if (fr->stream == nullptr) return HOLD_CLAIM;
  // Read from the copy while it is still being written: its position is
  // put back for the blocks to come.
  iso_walk_t* w = fr->state.get<iso_walk_t>();
  if (w == nullptr) return HOLD_CLAIM;
  const int64_t position = kept_tell(fr->stream);
  if (position < 0) return HOLD_CLAIM;
  walk_directories(*w, fr, fr->size);
  kept_seek(fr->stream, static_cast<uint64_t>(position));
  return w->starts.count(off) != 0 ? HOLD_PROOF : HOLD_CLAIM;
}

}  // namespace

int header_check_iso(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kIsoMinSize)) return 0;
  const uint32_t blocks = v.le32(kOffVolumeSizeLe);
  const uint16_t block_size = v.le16(kOffBlockSizeLe);
  if (blocks == v.be32(kOffVolumeSizeBe) && block_size == v.be16(kOffBlockSizeBe)) {
    const uint64_t size = uint64_t{blocks} * block_size;
    if (size < kIsoMinSize) return 0;
    accept_declared_size(next, "iso", size, kIsoMinSize);
    next->holds = holds_iso;
    // The walk of its directories, taken up at each question about it.
    next->state.emplace<iso_walk_t>();
    return 1;
  }
  file_recovery_clear(next);
  next->ext = "iso";
  next->min_size = kIsoMinSize;
  return 1;
}

void register_iso(format_tally_t* tally) { register_magic(kOffPvd, kPvdMagic, header_check_iso, tally); }
