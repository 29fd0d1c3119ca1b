/*
 * Builds test disks behind the disk_dev_t function table. A seeded pattern gives each byte offset
 * a fixed value, so images and reads can be checked byte for byte. The in-memory disk keeps sparse
 * 64 KiB chunks in a map and reads absent ones as zero. The faulty disk wraps another disk, passes
 * each read through, then damages reads that touch a listed bad unit according to its mode and
 * logs every call. Both disks refuse writes, and each release deletes its own data before
 * disk_dev_free; the faulty one also releases the disk it wraps.
 */
#include "tests/support/test_disks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/common/common.h"
#include "engine/partition/partition.h"

// --- Pattern ----------------------------------------------------------------

uint8_t pattern_byte(uint32_t seed, uint64_t offset) {
  // A 64-bit mix of the offset: no period a sector or chunk size could hide.
  uint64_t x = offset * 0x9E3779B97F4A7C15ULL + seed * 0xD1B54A32D192ED03ULL + 0x632BE59BD9B4E019ULL;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 32;
  return static_cast<uint8_t>(x);
}

// Byte i takes the pattern at offset + i, so any slice equals the same bytes of a whole image.
void pattern_fill(uint32_t seed, uint64_t offset, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; i++) out[i] = pattern_byte(seed, offset + i);
}

bool write_pattern_image(const std::string& path, uint64_t size, uint32_t seed) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  // The image is written in 64 KiB chunks; a failed fwrite ends the loop, and fclose runs either
  // way.
  std::vector<uint8_t> chunk(1 << 16);
  bool ok = true;
  for (uint64_t pos = 0; pos < size && ok;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), size - pos));
    pattern_fill(seed, pos, chunk.data(), n);
    ok = fwrite(chunk.data(), 1, n, f) == n;
    pos += n;
  }
  return fclose(f) == 0 && ok;
}

// --- Helpers shared by the two test disks -----------------------------------

namespace {

char* dup_text(const char* s) {
  size_t n = strlen(s);
  char* p = static_cast<char*>(alloc_or_exit(n + 1));
  memcpy(p, s, n);
  return p;
}

const char* describe_test(disk_dev_t* d) { return disk_format_description(d, true); }
const char* describe_short_test(disk_dev_t* d) { return disk_format_short_description(d, true); }
// The test disks refuse every write with -1 and have nothing to flush.
int32_t refuse_write(disk_dev_t*, const void*, uint32_t, uint64_t) { return -1; }
int flush_nothing(disk_dev_t*) { return 0; }

// --- In-memory sparse disk --------------------------------------------------

constexpr uint64_t kChunk = 1 << 16;

struct mem_disk_data_t {
  // A chunk exists only after a write touched it. It then holds kChunk bytes, zero wherever
  // nothing was written.
  std::map<uint64_t, std::vector<uint8_t>> chunks;  // chunk index -> kChunk bytes
  uint64_t reads = 0;
};

mem_disk_data_t* mem_of(const disk_dev_t* d) { return static_cast<mem_disk_data_t*>(d->backend_data); }

int32_t mem_pread(disk_dev_t* d, void* buffer, uint32_t count, uint64_t offset) {
  mem_of(d)->reads++;
  auto* out = static_cast<uint8_t*>(buffer);
  // Reads stop at usable_size and return the byte count inside it. The buffer is zeroed first, so
  // bytes past the end or in absent chunks read as 0.
  uint64_t want = offset >= d->usable_size ? 0 : std::min<uint64_t>(count, d->usable_size - offset);
  memset(out, 0, count);
  for (uint64_t done = 0; done < want;) {
    const uint64_t pos = offset + done;
    const uint64_t in_chunk = pos % kChunk;
    // Each step stays inside one chunk: 100 bytes at 65500 take 36 bytes from chunk 0, then 64
    // from chunk 1.
    const uint64_t n = std::min(want - done, kChunk - in_chunk);
    auto it = mem_of(d)->chunks.find(pos / kChunk);
    if (it != mem_of(d)->chunks.end()) memcpy(out + done, it->second.data() + in_chunk, static_cast<size_t>(n));
    done += n;
  }
  return static_cast<int32_t>(want);
}

void mem_release(disk_dev_t* d) {
  delete mem_of(d);
  d->backend_data = nullptr;
  disk_dev_free(d);
}

// --- Bad-sector wrapper -----------------------------------------------------

struct faulty_data_t {
  // Owned by the wrapper and released along with it.
  disk_dev_t* inner;
  fault_mode_t mode;
  // Bytes per bad unit. It starts as the inner disk's sector size.
  uint32_t unit;
  // Bad unit numbers, kept ordered so lower_bound finds the first one at or after a read's first
  // unit.
  std::set<uint64_t> bad;
  std::vector<read_call_t> calls;
};

faulty_data_t* faulty_of(const disk_dev_t* d) { return static_cast<faulty_data_t*>(d->backend_data); }

int32_t faulty_pread(disk_dev_t* d, void* buffer, uint32_t count, uint64_t offset) {
  faulty_data_t* f = faulty_of(d);
  const uint32_t ss = f->unit;
  int32_t result = f->inner->pread(f->inner, buffer, count, offset);
  // A failed or empty inner read passes through unchanged and is only logged.
  if (count > 0 && result > 0) {
    // First bad sector inside the bytes the inner disk delivered.
    const uint64_t first = offset / ss;
    const uint64_t last = (offset + static_cast<uint64_t>(result) - 1) / ss;
    // Example with unit 512 and bad unit 3: a 2048-byte read at 1000 spans units 1 to 5, so
    // bad_start is 1536 and good is 536.
    auto it = f->bad.lower_bound(first);
    if (it != f->bad.end() && *it <= last) {
      const uint64_t bad_start = *it * ss;
      uint32_t good = bad_start > offset ? static_cast<uint32_t>(bad_start - offset) : 0;
      // whole_read_fails returns 0, stops_at_bad returns the good bytes before the bad unit, and
      // seek_error returns -1. In each mode the buffer from good to count is zeroed.
      switch (f->mode) {
        case fault_mode_t::whole_read_fails: good = 0; result = 0; break;
        case fault_mode_t::stops_at_bad: result = static_cast<int32_t>(good); break;
        case fault_mode_t::seek_error: good = 0; result = -1; break;
      }
      memset(static_cast<uint8_t*>(buffer) + good, 0, count - good);
    }
  }
  // The log holds the result the caller saw, after any damage.
  f->calls.push_back({offset, count, result});
  return result;
}

void faulty_release(disk_dev_t* d) {
  faulty_data_t* f = faulty_of(d);
  f->inner->release(f->inner);
  delete f;
  d->backend_data = nullptr;
  disk_dev_free(d);
}

}  // namespace

disk_dev_t* mem_disk_new(uint64_t size, uint32_t sector_size, const char* name) {
  auto* d = static_cast<disk_dev_t*>(alloc_or_exit(sizeof(disk_dev_t)));
  disk_dev_init(d);
  // No partition scheme and a flat geometry of one head and one sector.
  d->arch = &partition_none;
  d->device_name = dup_text(name);
  d->backend_data = new mem_disk_data_t();
  d->describe = describe_test;
  d->describe_short = describe_short_test;
  d->pread = mem_pread;
  d->pwrite = refuse_write;
  d->flush = flush_nothing;
  d->release = mem_release;
  d->sector_size = sector_size;
  d->device_size = size;
  d->geometry.heads = 1;
  d->geometry.sectors = 1;
  disk_fix_size(d);
  return d;
}

// Chunks are made zero-filled on demand, and a write is split at chunk boundaries as in mem_pread.
// The size is not checked, so bytes past usable_size are stored but never read back.
void mem_disk_write(disk_dev_t* d, uint64_t offset, const void* data, size_t count) {
  const auto* in = static_cast<const uint8_t*>(data);
  for (size_t done = 0; done < count;) {
    const uint64_t pos = offset + done;
    const uint64_t in_chunk = pos % kChunk;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, kChunk - in_chunk));
    std::vector<uint8_t>& chunk = mem_of(d)->chunks[pos / kChunk];
    if (chunk.empty()) chunk.assign(kChunk, 0);
    memcpy(chunk.data() + in_chunk, in + done, n);
    done += n;
  }
}

// Puts the same bytes that write_pattern_image writes at these offsets, one chunk-sized buffer at
// a time.
void mem_disk_fill_pattern(disk_dev_t* d, uint32_t seed, uint64_t offset, uint64_t count) {
  std::vector<uint8_t> buf(kChunk);
  for (uint64_t done = 0; done < count;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, count - done));
    pattern_fill(seed, offset + done, buf.data(), n);
    mem_disk_write(d, offset + done, buf.data(), n);
    done += n;
  }
}

// When a faulty wrapper sits over this disk, its reads count here too.
uint64_t mem_disk_reads(const disk_dev_t* d) { return mem_of(d)->reads; }

disk_dev_t* faulty_disk_new(disk_dev_t* inner, fault_mode_t mode) {
  auto* d = static_cast<disk_dev_t*>(alloc_or_exit(sizeof(disk_dev_t)));
  disk_dev_init(d);
  d->arch = inner->arch;
  d->device_name = dup_text(inner->device_name ? inner->device_name : "faulty");
  // The sizes, geometry and partition scheme are copied, so the wrapper reports the same device as
  // the disk it wraps.
  d->backend_data = new faulty_data_t{inner, mode, inner->sector_size, {}, {}};
  d->describe = describe_test;
  d->describe_short = describe_short_test;
  d->pread = faulty_pread;
  d->pwrite = refuse_write;
  d->flush = flush_nothing;
  d->release = faulty_release;
  d->sector_size = inner->sector_size;
  d->geometry = inner->geometry;
  d->device_size = inner->device_size;
  d->usable_size = inner->usable_size;
  return d;
}

// Numbers count in the current bad unit, so a later faulty_disk_set_bad_unit changes which bytes
// they cover.
void faulty_disk_add_bad_sector(disk_dev_t* d, uint64_t sector) { faulty_of(d)->bad.insert(sector); }
void faulty_disk_set_bad_unit(disk_dev_t* d, uint32_t unit) { faulty_of(d)->unit = unit; }
void faulty_disk_clear_bad_sectors(disk_dev_t* d) { faulty_of(d)->bad.clear(); }
const std::set<uint64_t>& faulty_disk_bad_sectors(const disk_dev_t* d) { return faulty_of(d)->bad; }
const std::vector<read_call_t>& faulty_disk_calls(const disk_dev_t* d) { return faulty_of(d)->calls; }
void faulty_disk_clear_calls(disk_dev_t* d) { faulty_of(d)->calls.clear(); }
