// QEMU copy-on-write disk images. The header names where the image's
// tables lie; the image is at least as long as the furthest of them. No
// size is declared, but the tables give it: the final-size check reads the
// L1 table and every L2 table it names (the end of each table and data
// cluster), and for versions 2 and 3 the refcount table and blocks (the
// highest cluster in use: snapshots, bitmaps and other metadata are
// counted there). The image ends with the furthest of them; a table that
// lies past the carved bytes (a cut image) or cannot be read leaves the
// image as carved. While a version 2 or 3 image is carved, its block check
// reads its first refcount block as it passes (qemu-img writes it in the
// third cluster, before the data), and the clusters up to the highest one
// counted in use are claimed by the image. Only claimed: the tables place
// guest clusters, not the guest's files, so a header inside one (a picture
// on the guest's disk) is the guest's content, which nothing of the image
// points at; it is carved as a file of its own as well, which gives the
// user the guest's pictures too. The image's own tables hold no header of
// another format.
#include "formats/file_cow.h"

#include <initializer_list>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/kept_reader.h"

namespace {

const unsigned char kQcow1[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 1};
const unsigned char kQcow2[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 2};
const unsigned char kQcow3[8] = {'Q', 'F', 'I', 0xFB, 0, 0, 0, 3};

// Big-endian fields of the headers.
constexpr uint32_t kOffBackingFile = 8;   // u64, both versions
constexpr uint32_t kOffMtime = 20;        // u32, version 1
constexpr uint32_t kOffL1Table = 40;      // u64, both versions
constexpr uint32_t kOffRefcountTable = 48;  // u64, versions 2 and 3
constexpr uint32_t kOffSnapshots = 64;      // u64, versions 2 and 3
constexpr uint32_t kV1HeaderSize = 48;
constexpr uint32_t kV2HeaderSize = 72;

// More header fields, big-endian.
constexpr uint32_t kOffSize = 24;            // u64, the virtual disk's size
constexpr uint32_t kOffV1ClusterBits = 32;   // u8, version 1
constexpr uint32_t kOffV1L2Bits = 33;        // u8, version 1
constexpr uint32_t kOffClusterBits = 20;     // u32, versions 2 and 3
constexpr uint32_t kOffL1Size = 36;          // u32, versions 2 and 3: L1 entries
constexpr uint32_t kOffRefcountClusters = 56;  // u32, versions 2 and 3
constexpr uint32_t kOffIncompatible = 72;      // u64, version 3
constexpr uint32_t kOffRefcountOrder = 96;     // u32, version 3: log2 of the refcount width
// Clusters of 512 bytes to 2 MiB, as qemu-img creates them.
constexpr uint32_t kMinClusterBits = 9;
constexpr uint32_t kMaxClusterBits = 21;
constexpr uint64_t kIncompatibleDataFile = 1u << 2;  // guest data lies in another file
constexpr uint64_t kIncompatibleExtendedL2 = 1u << 4;  // 16-byte L2 entries
// Offsets in L1 and L2 entries (bits 9..55); bits 62 and 63 are flags.
constexpr uint64_t kOffsetMask = 0x00FFFFFFFFFFFE00ULL;
constexpr uint64_t kCompressedV2 = 1ULL << 62;
constexpr uint64_t kCompressedV1 = 1ULL << 63;
constexpr uint64_t kSector = 512;

// The furthest end of the image's structures, or 0 when one lies past the
// carved bytes or cannot be read.
struct cow_end_t {
  cow_end_t(FILE* s, uint64_t c) : stream(s), carved(c) {}
  FILE* stream;
  uint64_t carved;
  uint64_t end = 0;
  bool cut = false;
  std::vector<uint8_t> table;

  // Notes a structure [off, off + n); false when it reaches past the carved bytes.
  bool note(uint64_t off, uint64_t n) {
    const uint64_t e = sat_add64(off, n);
    if (e > carved) {
      cut = true;
      return false;
    }
    if (e > end) end = e;
    return true;
  }
  // Reads the n bytes at off into table; false (and cut) when they are not
  // all carved.
  bool read(uint64_t off, uint64_t n) {
    if (!note(off, n)) return false;
    table.resize(static_cast<size_t>(n));
    if (stream_read_at(stream, off, table.data(), table.size()) != table.size()) return !(cut = true);
    return true;
  }
};

// Version 1: the L1 table covers the disk with L2 tables of 2^l2_bits
// entries, each entry a cluster or, with bit 63, compressed bytes whose
// length stands above the offset.
void file_check_cow1(file_recovery* fr) {
  unsigned char head[kV1HeaderSize];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const byte_view h(head, sizeof head);
  const uint32_t cluster_bits = h.u8(kOffV1ClusterBits);
  const uint32_t l2_bits = h.u8(kOffV1L2Bits);
  if (cluster_bits < kMinClusterBits || cluster_bits > kMaxClusterBits || l2_bits < kMinClusterBits - 3 ||
      l2_bits > kMaxClusterBits - 3)
    return;
  const uint64_t cluster = 1ULL << cluster_bits;
  const uint64_t span = 1ULL << (cluster_bits + l2_bits);  // disk bytes one L2 table covers
  const uint64_t l1_entries = h.be64(kOffSize) / span + (h.be64(kOffSize) % span != 0);
  cow_end_t e(fr->stream, fr->size);
  e.note(0, kV1HeaderSize);
  const uint64_t backing = h.be64(kOffBackingFile);
  if (backing != 0) e.note(backing, h.be32(16));
  // The L1 table lies in the carved bytes, which bounds its entry count.
  if (l1_entries > fr->size / 8 || !e.read(h.be64(kOffL1Table), l1_entries * 8)) return;
  // qemu writes the L1 table in whole sectors.
  e.note(h.be64(kOffL1Table), (l1_entries * 8 + kSector - 1) / kSector * kSector);
  const std::vector<uint8_t> l1 = e.table;
  const uint64_t l2_size = 8ULL << l2_bits;
  const uint64_t offset_mask = (1ULL << (63 - cluster_bits)) - 1;
  uint64_t l2_tables = 0;
  for (uint64_t i = 0; i < l1_entries; i++) {
    const uint64_t l2 = byte_view(l1.data(), l1.size()).be64(i * 8);
    if (l2 == 0) continue;
    // Distinct tables cannot outnumber the carved bytes' clusters.
    if (++l2_tables > fr->size / l2_size + 1 || !e.read(l2, l2_size)) return;
    const byte_view t(e.table.data(), e.table.size());
    for (uint64_t j = 0; j < l2_size; j += 8) {
      const uint64_t entry = t.be64(j);
      if (entry == 0) continue;
      const bool ok = (entry & kCompressedV1) != 0
                          ? e.note(entry & offset_mask, (entry >> (63 - cluster_bits)) & (cluster - 1))
                          : e.note(entry, cluster);
      if (!ok) return;
    }
  }
  if (!e.cut && e.end != 0) fr->size = e.end;
}

// Versions 2 and 3: the highest cluster the refcount blocks count, and the
// furthest table or data the L1 and L2 tables name (compressed data, an L1
// table and a cluster of subclusters can end inside their last cluster).
void file_check_cow2(file_recovery* fr) {
  unsigned char head[104];
  if (stream_read_at(fr->stream, 0, head, sizeof head) != sizeof head) return;
  const byte_view h(head, sizeof head);
  const uint32_t version = h.be32(4);
  const uint32_t cluster_bits = h.be32(kOffClusterBits);
  if (cluster_bits < kMinClusterBits || cluster_bits > kMaxClusterBits) return;
  const uint64_t cluster = 1ULL << cluster_bits;
  const uint64_t incompatible = version >= 3 ? h.be64(kOffIncompatible) : 0;
  const uint32_t refcount_order = version >= 3 ? h.be32(kOffRefcountOrder) : 4;
  if (refcount_order > 6) return;
  const uint64_t l2_entry = (incompatible & kIncompatibleExtendedL2) != 0 ? 16 : 8;
  cow_end_t e(fr->stream, fr->size);
  e.note(0, cluster);

  // The refcount table and its blocks: the highest cluster counted.
  const uint64_t rt_size = static_cast<uint64_t>(h.be32(kOffRefcountClusters)) << cluster_bits;
  if (rt_size > fr->size || !e.read(h.be64(kOffRefcountTable), rt_size)) return;
  const std::vector<uint8_t> rt = e.table;
  const uint64_t bits = 1ULL << refcount_order;
  const uint64_t per_block = (cluster * 8) / bits;
  uint64_t counted_end = 0;
  uint64_t blocks = 0;
  for (uint64_t i = 0; i < rt.size() / 8; i++) {
    const uint64_t block = byte_view(rt.data(), rt.size()).be64(i * 8) & kOffsetMask;
    if (block == 0) continue;
    if (++blocks > fr->size / cluster + 1 || !e.read(block, cluster)) return;
    const byte_view b(e.table.data(), e.table.size());
    for (uint64_t j = per_block; j-- > 0;) {
      const uint64_t bit = j * bits;
      const uint64_t count = bits >= 8 ? b.be(bit / 8, static_cast<unsigned>(bits / 8))
                                       : (b.u8(bit / 8) >> (bit % 8)) & ((1u << bits) - 1);  // sub-byte widths from bit 0 up
      if (count == 0) continue;
      const uint64_t used_end = sat_mul64(sat_add64(sat_mul64(i, per_block), j, 1), cluster);
      if (used_end > counted_end) counted_end = used_end;
      break;
    }
  }

  // The L1 and L2 tables, and the data clusters the L2 tables name (unless
  // the guest data lies in a file of its own).
  const uint64_t l1_entries = h.be32(kOffL1Size);
  if (l1_entries > fr->size / 8 || !e.read(h.be64(kOffL1Table), l1_entries * 8)) return;
  const std::vector<uint8_t> l1 = e.table;
  const uint32_t size_shift = 62 - (cluster_bits - 8);  // compressed: sector count above the offset
  uint64_t l2_tables = 0;
  for (uint64_t i = 0; i < l1_entries; i++) {
    const uint64_t l2 = byte_view(l1.data(), l1.size()).be64(i * 8) & kOffsetMask;
    if (l2 == 0) continue;
    if (++l2_tables > fr->size / cluster + 1 || !e.read(l2, cluster)) return;
    if ((incompatible & kIncompatibleDataFile) != 0) continue;
    const byte_view t(e.table.data(), e.table.size());
    for (uint64_t j = 0; j + l2_entry <= cluster; j += l2_entry) {
      const uint64_t entry = t.be64(j);
      bool ok = true;
      if ((entry & kCompressedV2) != 0) {
        const uint64_t at = entry & ((1ULL << size_shift) - 1);
        const uint64_t sectors = ((entry >> size_shift) & ((1ULL << (cluster_bits - 8)) - 1)) + 1;
        ok = e.note(at / kSector * kSector, sectors * kSector);
      } else if ((entry & kOffsetMask) != 0 && l2_entry == 16) {
        // Extended entries: the cluster holds only its allocated
        // subclusters (the low half of the bitmap), up to the highest.
        const uint32_t allocated = static_cast<uint32_t>(t.be64(j + 8));
        uint32_t n = 0;
        while (n < 32 && (allocated >> n) != 0) n++;
        ok = n == 0 || e.note(entry & kOffsetMask, (cluster / 32) * n);
      } else if ((entry & kOffsetMask) != 0) {
        ok = e.note(entry & kOffsetMask, cluster);
      }
      if (!ok) return;
    }
  }
  // The counted clusters end the image, unless data the tables name ends
  // inside the last of them (compressed data).
  uint64_t end = e.end;
  if (counted_end > end && !(end > counted_end - cluster)) end = counted_end;
  if (end > fr->size) return;
  if (!e.cut && end != 0) fr->size = end;
}

// The refcount walk keeps its state in the record: extra = phase << 56 |
// cluster bits << 48 | refcount order << 40, verified_to the offset of the
// refcount table (then of the first refcount block), error_at the entries
// of that block read, and expected_size the end of the highest cluster
// counted so far (0 while none is, and once the walk lost its way).
enum cow_phase_t : uint64_t {
  kCowTable = 0,  // the refcount table's first entry is due
  kCowBlock,      // the first refcount block's entries are due
  kCowDone,       // walked to the block's end, or lost
};

int block_check_cow2(const unsigned char* buf, uint32_t buf_size, file_recovery* fr) {
  const uint64_t phase = fr->extra >> 56;
  const uint32_t cluster_bits = (fr->extra >> 48) & 0xFF;
  const uint32_t order = (fr->extra >> 40) & 0xFF;
  const uint64_t cluster = 1ULL << cluster_bits;
  const uint64_t keep = fr->extra & ((1ULL << 56) - 1);
  uint64_t cursor = 0;
  table_walk_t w = TABLE_DONE;
  if (phase == kCowTable) {
    w = walk_table(fr, buf, buf_size, fr->verified_to, 8, 1, &cursor, [&](uint64_t, byte_view e) {
      const uint64_t block = e.be64(0) & kOffsetMask;
      // A block of clusters counted lies on a cluster, past the header.
      if (block == 0 || block % cluster != 0) return false;
      fr->verified_to = block;
      return true;
    });
    if (w == TABLE_MORE) return BLOCK_CONTINUE;
    if (w == TABLE_DONE) {
      fr->extra = (uint64_t{kCowBlock} << 56) | keep;
      fr->error_at = 0;
    }
  }
  if (w == TABLE_DONE && (fr->extra >> 56) == kCowBlock) {
    const uint64_t bits = 1ULL << order;
    cursor = fr->error_at;
    uint64_t end = fr->expected_size;
    if (bits >= 8) {
      const uint32_t width = static_cast<uint32_t>(bits / 8);
      w = walk_table(fr, buf, buf_size, fr->verified_to, width, cluster / width, &cursor, [&](uint64_t j, byte_view e) {
        const uint64_t count = e.be(0, width);
        // The header's own cluster is always in use.
        if (j == 0 && count == 0) return false;
        if (count != 0) end = (j + 1) * cluster;
        return true;
      });
    } else {
      // Sub-byte widths: a byte holds 8 / bits counts, from bit 0 up.
      w = walk_table(fr, buf, buf_size, fr->verified_to, 1, cluster, &cursor, [&](uint64_t i, byte_view e) {
        const uint8_t byte = e.u8(0);
        if (i == 0 && (byte & ((1u << bits) - 1)) == 0) return false;
        for (uint64_t k = 8 / bits; k-- > 0;)
          if (((byte >> (k * bits)) & ((1u << bits) - 1)) != 0) {
            end = (i * (8 / bits) + k + 1) * cluster;
            break;
          }
        return true;
      });
    }
    fr->error_at = cursor;
    fr->expected_size = end;
  }
  if (w == TABLE_LOST) fr->expected_size = 0;
  if (w != TABLE_MORE) fr->extra = (uint64_t{kCowDone} << 56) | keep;
  return BLOCK_CONTINUE;
}

}  // namespace

int header_check_cow(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kV1HeaderSize)) return 0;
  const uint64_t backing = v.be64(kOffBackingFile);
  const uint64_t l1 = v.be64(kOffL1Table);
  file_recovery_clear(next);
  next->ext = "cow";
  next->min_size = backing > l1 ? backing : l1;
  next->file_time = v.be32(kOffMtime);
  next->file_check = file_check_cow1;
  return 1;
}

int header_check_cow2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kV2HeaderSize)) return 0;
  const uint64_t backing = v.be64(kOffBackingFile);
  // The first table placed after the backing file's name bounds the image.
  uint64_t min_size = backing;
  for (uint32_t off : {kOffL1Table, kOffRefcountTable, kOffSnapshots}) {
    const uint64_t table = v.be64(off);
    if (table > backing) {
      min_size = table;
      break;
    }
  }
  file_recovery_clear(next);
  next->ext = "cow";
  next->min_size = min_size;
  next->file_check = file_check_cow2;
  const uint32_t cluster_bits = v.be32(kOffClusterBits);
  const uint32_t order = v.be32(4) >= 3 && v.has(kOffRefcountOrder, 4) ? v.be32(kOffRefcountOrder) : 4;
  const uint64_t table = v.be64(kOffRefcountTable);
  if (cluster_bits >= kMinClusterBits && cluster_bits <= kMaxClusterBits && order <= 6 && table != 0 &&
      table % (1ULL << cluster_bits) == 0) {
    next->extra = (uint64_t{kCowTable} << 56) | (uint64_t{cluster_bits} << 48) | (uint64_t{order} << 40);
    next->verified_to = table;
    next->block_check = block_check_cow2;
    next->holds = holds_expected;
  }
  return 1;
}

void register_cow(format_tally_t* tally) {
  register_magic(0, kQcow1, header_check_cow, tally);
  register_magic(0, kQcow2, header_check_cow2, tally);
  register_magic(0, kQcow3, header_check_cow2, tally);
}
