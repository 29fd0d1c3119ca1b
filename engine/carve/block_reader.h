// The read buffer of the passes: the source is read 512 KiB at a time into
// one buffer that keeps the previous block in front of the current one, so a
// block check always sees both blocks side by side and a header check can
// read `window` bytes from the current block without another read.
//
// Bytes that a read did not deliver are zero in the buffer and are never
// taken for data: a block is readable only when every sector of it was read
// (bytes past the device's end count as read, they are simply absent).
//
// A read that fails is not repeated block after block: the failed area is
// read once more sector by sector to find which sectors are bad, the good
// ones are kept, and the passes step over the bad ones without reading them
// again. On a dying card each failed read can take seconds, so the number of
// failed reads must stay in proportion to the bad sectors. A device found
// gone is not read further.
// Scan thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

struct disk_dev_t;

constexpr uint32_t kPassReadSize = 0x80000;  // bytes per source read
constexpr uint32_t kHeaderWindowMin = 65536;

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
  uint32_t unit;            // bytes per sector of the bad-sector map
  // One entry per unit of the read area: 1 when that sector could not be
  // read. Empty while the last read was complete.
  std::vector<uint8_t> bad;
  // Bad sectors found so far, as first -> end source offsets: no read asks
  // for them again. Points at own_bad unless the passes share one map, so
  // the carving pass does not read again what discovery found bad.
  std::map<uint64_t, uint64_t>* bad_ranges;
  std::map<uint64_t, uint64_t> own_bad;
  int32_t last_read;        // what the last area read returned
  bool last_read_failed;    // the last refill met sectors it could not read
  bool device_gone;         // a read failed because the device is gone
  uint64_t reads;           // device reads issued by this reader
  const std::atomic<uint32_t>* stop;  // not owned, may be null: ends an isolation early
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
// block, else the previous block is zeros. When the read falls short of what
// the device holds at offset, the rest of the area is read sector by sector
// to find the bad sectors, and false is returned.
bool block_reader_refill(block_reader_t* r, uint64_t offset, bool keep_prev);

// Moves both cursors one block on (cur_offset += bs) without reading.
inline void block_reader_step(block_reader_t* r) {
  r->prev = r->cur;
  r->cur += r->bs;
  r->cur_offset += r->bs;
}

// True when every sector of the block at cur was read.
bool block_reader_block_readable(const block_reader_t* r);

// True when the block at offset can become the current one by a step: it is
// the next block, it lies in the read area and its window in the buffer.
// Whether it was read is block_reader_block_readable's answer once there.
inline bool block_reader_can_step_to(const block_reader_t* r, uint64_t offset) {
  return offset == r->cur_offset + r->bs && static_cast<uint64_t>(r->cur - r->buf) + r->bs + r->window <= r->buf_size &&
         offset + r->bs <= r->area_offset + kPassReadSize;
}

// True when the platform says the last failed read failed because the device
// is gone (unplugged): ERROR_DEV_NOT_EXIST on Windows, ENODEV or ENXIO on
// POSIX systems (whose backend says so when the device no longer answers its
// size or status query after a read error).
bool block_reader_device_gone();
