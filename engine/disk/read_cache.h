// The read cache that wraps every listed disk: the last 16 reads in buffers
// of at least 32 KiB, 32 KiB read-ahead for small requests, a
// sector-by-sector retry when a multi-sector read comes back short, and the
// sectors that a scan found unreadable, which no reader asks for again.
//
// Thread safety: each cached disk has one lock. Every operation of the cached
// record takes it, so the scan, the recovery, the thumbnails and the preview
// may read the same disk from different threads; their reads are serialised.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/disk/byte_ranges.h"
#include "engine/disk/disk.h"

constexpr int kReadCacheSlots = 16;
constexpr uint32_t kReadCacheReadahead = 0x8000;    // 32 KiB
constexpr uint32_t kReadCacheMinBuffer = 0x8000;    // smallest slot buffer
// A request of at least this many bytes that misses is read straight into
// the caller's buffer, and a slot keeps only its last kReadCacheTail bytes:
// the passes read the whole source 512 KiB at a time, twice, and copying
// every byte through a slot cost a third of a scan's time on a fast source.
// Each pass read starts at most one header window (64 KiB) and one carving
// block (at most 4 KiB) before the previous one's end, so the tail still
// serves that overlap, and the small reads of the neighbourhood.
constexpr uint32_t kReadCacheDirectMin = 0x20000;  // 128 KiB
constexpr uint32_t kReadCacheTail = 0x20000;       // 128 KiB
// Unreadable ranges a cache remembers. A worn card with one sector in fifty
// failing has about 20,000 of them per GiB; past this many (about 4 MiB of
// memory) later ones are not remembered, and a reader other than the scan
// that found them may ask the device for them again.
constexpr size_t kReadCacheMaxUnreadableRanges = 1 << 16;

struct cache_slot_t {
  uint8_t* buffer;    // owned or null
  uint32_t capacity;  // bytes allocated for buffer
  uint32_t length;    // bytes the slot holds from offset; 0 = empty
  uint64_t offset;
  int32_t result;     // what the wrapped disk's pread returned
};

struct read_cache_t {
  disk_dev_t* wrapped;  // owned: released with the cache
  cache_slot_t slots[kReadCacheSlots];
  uint32_t current;         // slot filled last
  uint32_t readahead_size;  // kReadCacheReadahead
  uint32_t failed_reads;    // consecutive short reads
  // Sectors a reader found unreadable by reading them alone and said so
  // (read_cache_note_unreadable): a request never asks the device for them
  // again and comes back short where it meets one. Lives with the cache,
  // so the recovery, the thumbnails and a second scan of the same disk do
  // not spend a failed read on them again.
  byte_ranges_t unreadable;
  // Records this cache read through before its device was opened again
  // (disk_source_answers): kept, not released, until the cache goes, since
  // the cached record shares their texts.
  std::vector<disk_dev_t*> retired;
  std::mutex lock;          // serialises every operation on this disk
};

// Wraps disk in a cached record that copies its texts, geometry, sizes and
// kind; the cached record owns disk from now on. Never fails.
disk_dev_t* wrap_read_cache(disk_dev_t* disk);

// The cached record's six operations.
const char* read_cache_describe(disk_dev_t* disk);
const char* read_cache_describe_short(disk_dev_t* disk);
int32_t read_cache_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);
int32_t read_cache_pwrite(disk_dev_t* disk, const void* buffer, uint32_t count, uint64_t offset);
int read_cache_flush(disk_dev_t* disk);
void read_cache_release(disk_dev_t* disk);

// Reads count bytes at offset from the wrapped disk itself, under the
// cache's lock, neither served from the slots nor kept in them: for a caller
// that must know what the device answers now (whether a failing source still
// reads where it read before). Same result as pread.
int32_t read_cache_pread_uncached(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);

// One read as the device answers it: served from the slots where they hold
// the bytes, else one device read of exactly the bytes asked for, without
// read-ahead and without the retry by sectors. For a caller that finds the
// bad sectors of a failed read itself and must know which read failed.
int32_t read_cache_pread_once(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);

// Remembers [first, end) as unreadable (see read_cache_t::unreadable).
void read_cache_note_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end);

// True when disk is a cached record.
bool disk_is_cached(const disk_dev_t* disk);

// --- For any disk, cached or not --------------------------------------------

// read_cache_pread_once on a cached disk, the disk's own pread otherwise.
int32_t disk_pread_once(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);
// Tells a cached disk that [first, end) cannot be read; nothing otherwise.
void disk_note_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end);
// Adds to out the parts of [first, end) that a cached disk knows unreadable.
void disk_known_unreadable(disk_dev_t* disk, uint64_t first, uint64_t end, byte_ranges_t* out);
// Whether the source reads one sector at offset now, asked of the device
// itself. When a cached disk's handle reads nothing there, its device is
// opened again by its name, as a card pulled out and put back must be (the
// old handle reads nothing any more, whatever the card holds): when the
// new handle has the same size and sector size and reads there, the cache
// reads through it from then on, and its slots are emptied. Any thread.
bool disk_source_answers(disk_dev_t* disk, uint64_t offset);
