// The read buffer of the passes: the source is read 512 KiB at a time into
// one buffer that keeps the previous block in front of the current one, so a
// block check always sees both blocks side by side and a header check can
// read `window` bytes from the current block without another read.
//
// Bytes that a read did not deliver are zero in the buffer and are never
// taken for data: a block is readable only when every byte of it was read
// (bytes past the device's end count as read, they are simply absent).
//
// A failing source is read at the device's pace: a failed read on a dying
// card can take many times a good one, so the reader weighs what it asks
// by that price. When a read fails, its bad sectors are found and every
// sector that reads is kept; each bad one is remembered (in the run's map
// and in the disk's read cache), so nothing asks for it again and later
// reads take the good stretches between bad sectors whole. The bad sectors
// of a failed read are found by halving it, and reading a small part sector
// by sector once that is cheaper than halving on (with thin bad sectors a
// few halvings and a few sectors, with thick ones every sector of the
// read), at the density of bad sectors the run has seen. A card failing in
// runs of adjacent bad sectors shows one while it is being read: once a
// few adjacent sectors failed (dense_run_units), the reader steps over the
// area with growing strides, one read of one sector per stride, and reads
// on normally where a read succeeds again; the stretch it stepped over is
// remembered as skipped, so the healthy parts come first and the cost of
// stepping over does not grow with the area's size. Once the healthy parts
// are done the passes come back to the skipped stretches
// (read_map_t::retrying): the area's far edge is found by halving the
// distance between the last sector that failed and the first that read,
// and the stretch back to where it began is searched, again by halving,
// for readable gaps between two areas; every gap and every sector past the
// edge is then read. A source that answers nothing, not even where it read
// before, is lost.
// All of this lives here, in the refill; the passes only see readable and
// unreadable blocks and the lost flag.
//
// Scan thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/disk/byte_ranges.h"

struct disk_dev_t;

constexpr uint32_t kPassReadSize = 0x80000;  // bytes per source read
constexpr uint32_t kHeaderWindowMin = 65536;

// The first stride after a failed read: one header window. A bad sector
// rarely comes alone, and smaller steps would spend a failed read on each of
// its neighbours; the strides double from here, so a failing area of n bytes
// costs about log2(n / 64 KiB) failed reads.
constexpr uint64_t kFirstStride = 0x10000;
// Failed reads in a row, with no byte read in between, after which the
// source is asked once where it read before (the lost rule): a source that
// fails there too is lost. Doubling strides cross any disk in well under 64
// reads (2 TiB from 64 KiB is 25 strides), and finding the end of a failing
// area costs two, so this many failures in a row means the reads fail
// wherever they land, or that they all fell on bad areas: the one read
// tells which. On a card whose failed reads take a second each it ends the
// scan of a dead card within a minute.
constexpr uint32_t kMaxConsecutiveFailedReads = 64;

// Adjacent bad sectors after which a failing read is taken for a failing
// area (a run of bad sectors, as real media fail) rather than for scattered
// bad sectors, and stepped over: the area then costs its first sectors and
// two reads at its far end, not a failed read per sector. Two where the bad
// sectors found so far lie far apart (kSparseBadGap sectors or more between
// them on average): two side by side are then no chance. Three where they
// lie thicker, or their spacing is not known yet: a worn card with one
// sector in fifty failing puts two side by side once per 50 bad sectors,
// three once per 2,500, and the sectors between the two ends of an area
// are taken for bad without a read each.
constexpr uint32_t kDenseRunUnits = 3;
constexpr uint32_t kSparseRunUnits = 2;
constexpr uint64_t kSparseBadGap = 256;
// Bad ranges a run keeps apart before it stops resolving scattered bad
// sectors and steps over every failing read as it does over an area: one
// range per bad sector of a worn card, about 64 bytes each, so this bounds
// the map to tens of MiB on a card failing everywhere (one sector in fifty
// of a 12 GiB card).
constexpr size_t kMaxScatteredBadRanges = 1 << 19;

// What the passes of one run know about the readability of the source, as
// byte ranges first -> end (end exclusive). Shared by the passes, so none
// asks again for what another found unreadable.
struct read_map_t {
  // Tried and not readable: never asked for again in this run.
  byte_ranges_t bad;
  // Stepped over after a failure without being read: read again only by the
  // come-back walk.
  byte_ranges_t skipped;
  // The scanned range: the lost rule measures against its size, and the
  // unreadable count is clipped to it.
  uint64_t scan_first = 0;
  uint64_t scan_end = 0;
  uint64_t failed_reads = 0;          // reads of the reader that fell short
  uint32_t consecutive_failures = 0;  // failed reads since one delivered data
  uint64_t stepped_since_good = 0;    // bytes stepped over since then
  // How thick the scattered bad sectors lie: the bytes the passes asked
  // for in their reads of whole stretches, and the bad bytes found by
  // reading sectors alone. The search for a failed read's bad sectors is
  // priced at that density.
  uint64_t bytes_tried = 0;
  uint64_t bad_bytes_found = 0;
  // The first offset of the run where a read delivered data: when the
  // strides after a failure reach the end of the scanned range without one
  // read, one read there tells a dead source (it fails there too) from a
  // bad area that runs to the end (it reads). UINT64_MAX until then.
  uint64_t first_good = UINT64_MAX;
  // Set by the pass driver while the come-back walk runs: skipped ranges
  // are read then, instead of being passed over.
  bool retrying = false;
  // Nothing has been readable for kMaxConsecutiveFailedReads reads, or for
  // as many bytes as the scanned range holds, or the strides reached the
  // end, and first_good no longer reads: the source is lost.
  bool lost = false;
  // Where reading stopped when the source was lost (gone, or answering
  // nothing): from there to the end of the scanned range nothing was read,
  // which counts as unreadable unless the source comes back and the run
  // goes on from there. UINT64_MAX while the source is not lost.
  uint64_t lost_from = UINT64_MAX;
};

// Empties the map for a run over [first, end).
void read_map_reset(read_map_t* map, uint64_t first, uint64_t end);
// Ends the run's reading: what is still skipped counts as unreadable.
void read_map_close(read_map_t* map);
// Bytes of the scanned range that are bad or skipped.
uint64_t read_map_unreadable_bytes(const read_map_t* map);

struct block_reader_t {
  disk_dev_t* disk;  // not owned
  uint32_t bs;
  uint32_t window;          // max(bs, 65536)
  unsigned char* buf;       // owned: bs bytes of previous block, then the read area
  uint32_t buf_size;        // bs + kPassReadSize
  unsigned char* prev;      // previous block; always cur - bs
  unsigned char* cur;       // current block
  uint64_t cur_offset;      // source offset of cur
  uint64_t area_offset;     // source offset of the read area's first byte
  uint32_t unit;            // bytes per sector: the size of a probe read
  // The read area's first area_good bytes were read, except the holes: the
  // known-unreadable ranges among them (bad sectors, stretches stepped
  // over), as area positions first -> end in order, zero in the buffer. The
  // bytes from area_good to area_known are unreadable too. Beyond
  // area_known nothing is known: a block there needs a refill.
  uint32_t area_good;
  uint32_t area_known;
  std::vector<std::pair<uint32_t, uint32_t>> holes;
  // The area's bytes before this position may have been zeroed in place
  // (a block in front of one the cursors moved to): a refill keeps none of
  // them. 0 = none.
  uint32_t clobbered_to;
  // What the run knows of the source's readability. Points at own_map
  // unless the passes share one.
  read_map_t* map;
  read_map_t own_map;
  std::vector<unsigned char> probe;  // for the probe reads, whose bytes are not kept
  bool last_read_failed;    // the last refill met bytes it could not read
  bool device_gone;         // a read failed because the device is gone
  uint64_t reads;           // device reads issued by this reader
  const std::atomic<uint32_t>* stop;  // not owned, may be null: ends a search early
  // The run's published offset (read by the progress tick), or null: the
  // stride probes move it on as they step over a failing area, so the
  // progress shown while a dead source is tried is where the probing stands.
  uint64_t* publish;  // not owned
  // Counters of the run this reader reads for, or null: each read that
  // delivered what the device holds, and each that fell short.
  std::atomic<uint64_t>* reads_ok;      // not owned
  std::atomic<uint64_t>* reads_failed;  // not owned
};

// Allocates the buffer (allocate-or-exit) with a zero previous block.
void block_reader_init(block_reader_t* r, disk_dev_t* disk, uint32_t bs);
void block_reader_free(block_reader_t* r);

// Reads kPassReadSize bytes at offset into the read area, behind the
// previous-block area, and puts cur there. When keep_prev is set the block
// under cur before the call (the block just handled) becomes the previous
// block, else the previous block is zeros. Bytes of the area that the last
// area already held are moved, not read again; an offset whose block and
// window the area already holds (keep_prev clear) is moved to without a
// read. A read that falls short is
// split or stepped over as the file comment says. Returns false when the
// area holds bytes that could not be read (or were not asked for because
// they are known unreadable).
bool block_reader_refill(block_reader_t* r, uint64_t offset, bool keep_prev);

// Moves both cursors one block on (cur_offset += bs) without reading.
inline void block_reader_step(block_reader_t* r) {
  r->prev = r->cur;
  r->cur += r->bs;
  r->cur_offset += r->bs;
}

// True when every byte of the block at cur was read.
bool block_reader_block_readable(const block_reader_t* r);

// Bytes at the start of the block at cur that were read before its first
// unreadable one: the block size when it was read whole, 0 when its first
// sector could not be read.
uint32_t block_reader_readable_part(const block_reader_t* r);

// True when the source is lost: gone, or nothing readable for too long.
inline bool block_reader_lost(const block_reader_t* r) { return r->device_gone || r->map->lost; }

// Asked when the source was lost: returns once the host has waited for it
// (attempt counts the asks since it was lost, from 0), true to ask the
// source again, false to give it up.
typedef bool (*source_wait_fn)(void* host, uint32_t attempt);

// The source was lost in the last refill. While `wait` (may be null) says
// to try again, asks the source whether it reads again where it read
// before, opening it again by its name when the old handle reads nothing
// (disk_source_answers); once it does, the loss is forgotten and the
// current area is read anew, the previous block kept, so the passes go on
// from where they stopped as though nothing had happened. True then; false
// when the host gives the source up (it stays lost).
bool block_reader_wait_for_source(block_reader_t* r, source_wait_fn wait, void* host);

// True when the block at offset can become the current one by a step: it is
// the next block, it lies in the known part of the read area and its window
// in the buffer. Whether it was read is block_reader_block_readable's answer
// once there.
inline bool block_reader_can_step_to(const block_reader_t* r, uint64_t offset) {
  return offset == r->cur_offset + r->bs && static_cast<uint64_t>(r->cur - r->buf) + r->bs + r->window <= r->buf_size &&
         offset + r->bs <= r->area_offset + r->area_known;
}

// True when the platform says the last failed read failed because the device
// is gone (unplugged, or its card pulled out): ERROR_DEV_NOT_EXIST,
// ERROR_NOT_READY or ERROR_DEVICE_NOT_CONNECTED on Windows, ENODEV or ENXIO on
// POSIX systems (whose backend says so when the device no longer answers its
// size or status query after a read error, or answers a smaller size).
bool block_reader_device_gone();
