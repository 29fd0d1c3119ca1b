// The read cache: read-ahead, slot reuse, the sector-by-sector retry after a
// short read, the sectors it remembers unreadable, the one-shot read, and a
// differential test of random reads through the cache against direct reads
// of a disk with bad sectors.
#include "engine/disk/read_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "engine/partition/partition.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint32_t kSeed = 21;

// A cached pattern disk behind the bad-sector wrapper; the wrapper's call
// log shows every read that reached the device.
struct CachedDisk {
  disk_dev_t* faulty;
  disk_dev_t* cached;
  CachedDisk(uint64_t size, fault_mode_t mode = fault_mode_t::whole_read_fails, uint32_t sector = 512) {
    disk_dev_t* mem = mem_disk_new(size, sector);
    mem_disk_fill_pattern(mem, kSeed, 0, size);
    faulty = faulty_disk_new(mem, mode);
    cached = wrap_read_cache(faulty);
  }
  ~CachedDisk() { cached->release(cached); }
  const std::vector<read_call_t>& calls() const { return faulty_disk_calls(faulty); }
  int32_t read(std::vector<uint8_t>& buf, uint32_t count, uint64_t offset) {
    buf.assign(count, 0xEE);
    return cached->pread(cached, buf.data(), count, offset);
  }
};

std::vector<uint8_t> pattern(uint64_t offset, size_t count) {
  std::vector<uint8_t> v(count);
  pattern_fill(kSeed, offset, v.data(), count);
  return v;
}

// Test that two neighbouring small reads cost one device read of 32 KiB.
TEST(ReadCache, NeighbouringSmallReadsCostOneReadAhead) {
  CachedDisk d(8 << 20);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, 0), 512);
  EXPECT_EQ(buf, pattern(0, 512));
  EXPECT_EQ(d.read(buf, 512, 512), 512);
  EXPECT_EQ(buf, pattern(512, 512));
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].offset, 0u);
  EXPECT_EQ(d.calls()[0].count, 32768u);
}

// Test that a small read in the last 32 KiB reads exactly what was asked.
TEST(ReadCache, NoReadAheadNearTheEnd) {
  const uint64_t size = 8 << 20;
  CachedDisk d(size);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, size - 20000), 512);
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].count, 512u);
  // A read-ahead that would end exactly at the end is not taken either.
  EXPECT_EQ(d.read(buf, 512, size - 32768), 512);
  EXPECT_EQ(d.calls().back().count, 512u);
}

// Test that a read running past a slot's end is served from the slot plus a
// fresh read of the rest.
TEST(ReadCache, ReadPastSlotEndReadsOnlyTheRest) {
  CachedDisk d(8 << 20);
  std::vector<uint8_t> buf;
  d.read(buf, 512, 0);  // slot 0 .. 32767
  EXPECT_EQ(d.read(buf, 4096, 30000), 4096);
  EXPECT_EQ(buf, pattern(30000, 4096));
  ASSERT_EQ(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[1].offset, 32768u);
}

// Test that a short multi-sector read is retried sector by sector and that
// the retry stops at the first failing sector, reporting the good bytes.
TEST(ReadCache, ShortReadRetriesSectorsAndStopsAtTheFirstBadOne) {
  const uint64_t base = 1 << 20;
  CachedDisk d(8 << 20);
  faulty_disk_add_bad_sector(d.faulty, base / 512 + 3);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 4096, base), 3 * 512);
  std::vector<uint8_t> want = pattern(base, 4096);
  std::fill(want.begin() + 3 * 512, want.end(), 0);
  EXPECT_EQ(buf, want);
  // The 32 KiB read-ahead failed, then sectors 0, 1, 2 and the bad 3.
  ASSERT_EQ(d.calls().size(), 5u);
  EXPECT_EQ(d.calls()[0].count, 32768u);
  for (int i = 1; i < 5; i++) {
    EXPECT_EQ(d.calls()[i].offset, base + (i - 1) * 512u) << i;
    EXPECT_EQ(d.calls()[i].count, 512u) << i;
  }
}

// Test that a piece delivering part of its bytes is a failure, counted only
// up to what it delivered: 4096-byte sectors with a bad 512-byte stretch
// inside the third.
TEST(ReadCache, PartialPieceIsNotSuccess) {
  CachedDisk d(8 << 20, fault_mode_t::stops_at_bad, 4096);
  faulty_disk_set_bad_unit(d.faulty, 512);
  faulty_disk_add_bad_sector(d.faulty, 17);  // bytes 8704 .. 9215
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 16384, 0), 8704);
  std::vector<uint8_t> want = pattern(0, 16384);
  std::fill(want.begin() + 8704, want.end(), 0);
  EXPECT_EQ(buf, want);
}

// Test that a short one-sector read is not retried.
TEST(ReadCache, ShortSingleSectorIsNotRetried) {
  const uint64_t size = 8 << 20;
  CachedDisk d(size);
  faulty_disk_add_bad_sector(d.faulty, size / 512 - 1);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, size - 512), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(512, 0));
  EXPECT_EQ(d.calls().size(), 1u);
}

// Test that a device seek error comes back as -1 with a zeroed buffer.
TEST(ReadCache, SeekErrorIsReported) {
  const uint64_t size = 8 << 20;
  CachedDisk d(size, fault_mode_t::seek_error);
  faulty_disk_add_bad_sector(d.faulty, size / 512 - 1);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, size - 512), -1);
  EXPECT_EQ(buf, std::vector<uint8_t>(512, 0));
}

// Test that a failed one-sector read is kept in its slot: asked again, the
// failure is served without a device read (a failed read on a dying card
// can take seconds); once 16 later misses have reused the slot, the sector
// is asked of the device again, and when it reads now the data comes back.
TEST(ReadCache, FailedSectorIsServedFromItsSlotUntilTheSlotIsReused) {
  const uint64_t size = 8 << 20;
  CachedDisk d(size);
  faulty_disk_add_bad_sector(d.faulty, 100);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, 100 * 512), 0);
  const size_t calls = d.calls().size();
  EXPECT_EQ(d.read(buf, 512, 100 * 512), 0);
  EXPECT_EQ(buf, std::vector<uint8_t>(512, 0));
  EXPECT_EQ(d.calls().size(), calls) << "the failure was asked of the device again";
  // The sector before it is not served the failure.
  EXPECT_EQ(d.read(buf, 512, 99 * 512), 512);
  EXPECT_EQ(buf, pattern(99 * 512, 512));
  faulty_disk_clear_bad_sectors(d.faulty);
  for (int i = 0; i < 16; i++) d.read(buf, 512, (1 << 20) + static_cast<uint64_t>(i) * 65536);
  EXPECT_EQ(d.read(buf, 512, 100 * 512), 512);
  EXPECT_EQ(buf, pattern(100 * 512, 512));
}

// Test that listing a disk whose sector 0 cannot be read asks the device
// for that sector only while its failure is not cached: a second listing
// costs no read of it at all.
TEST(ReadCache, ListingADiskWithABadFirstSectorAsksForItOnce) {
  CachedDisk d(64 << 20);
  faulty_disk_add_bad_sector(d.faulty, 0);
  auto list_once = [&d] {
    detect_arch(d.cached);
    if (d.cached->arch != nullptr && d.cached->arch->read_table != nullptr)
      part_list_destroy(d.cached->arch->read_table(d.cached, 0, 0));
  };
  auto reads_of_sector0 = [&d] {
    size_t n = 0;
    for (const read_call_t& c : d.calls())
      if (c.offset == 0) n++;
    return n;
  };
  list_once();
  EXPECT_LE(reads_of_sector0(), 2u) << "the 32 KiB read-ahead, then the sector alone";
  faulty_disk_clear_calls(d.faulty);
  list_once();
  EXPECT_EQ(reads_of_sector0(), 0u);
}

// Test that a complete read of 128 KiB or more, which skips the slots, ends
// a failure streak like any complete read: read-ahead comes back, and the
// next large read that comes back short is retried sector by sector again.
TEST(ReadCache, LargeCompleteReadEndsAFailureStreak) {
  const uint64_t base = 4 << 20;
  CachedDisk d(8 << 20);
  faulty_disk_add_bad_sector(d.faulty, 10);
  faulty_disk_add_bad_sector(d.faulty, base / 512 + 300);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, 10 * 512), 0);  // a streak begins
  EXPECT_EQ(d.read(buf, 256 * 1024, 1 << 20), 256 * 1024);
  faulty_disk_clear_calls(d.faulty);
  EXPECT_EQ(d.read(buf, 512, 2 << 20), 512);
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].count, 32768u) << "read-ahead is back";
  // A large short read after the streak ended: retried sector by sector, so
  // the good sectors before the bad one count.
  EXPECT_EQ(d.read(buf, 256 * 1024, base), 300 * 512);
  EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + 300 * 512), pattern(base, 300 * 512));
}

// Test that read-ahead is off during a failure streak and back after a
// complete read.
TEST(ReadCache, ReadAheadPausesWhileReadsFail) {
  CachedDisk d(8 << 20);
  faulty_disk_add_bad_sector(d.faulty, 10);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512, 10 * 512), 0);  // read-ahead failed, the sector too
  faulty_disk_clear_calls(d.faulty);
  EXPECT_EQ(d.read(buf, 512, 1 << 20), 512);  // asked as is: streak under way
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].count, 512u);
  EXPECT_EQ(d.read(buf, 512, 2 << 20), 512);  // the streak ended: read-ahead again
  EXPECT_EQ(d.calls().back().count, 32768u);
}

// Test that a sector noted unreadable is never asked of the device again:
// a read that meets it ends short there (the device asked only for the
// bytes before it), a read of it alone costs no device read, and a small
// read before it reads ahead only up to it. Rows: the three ways a device
// answers a bad sector.
TEST(ReadCache, NotedUnreadableSectorIsNeverAskedAgain) {
  const uint64_t bad = (1 << 20) + 4 * 512;
  for (fault_mode_t mode : {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad, fault_mode_t::seek_error}) {
    SCOPED_TRACE(testing::Message() << "fault mode " << static_cast<int>(mode));
    CachedDisk d(8 << 20, mode);
    faulty_disk_add_bad_sector(d.faulty, bad / 512);
    read_cache_note_unreadable(d.cached, bad, bad + 512);
    std::vector<uint8_t> buf;
    EXPECT_EQ(d.read(buf, 8192, 1 << 20), 4 * 512);
    std::vector<uint8_t> want = pattern(1 << 20, 4 * 512);
    want.resize(8192, 0);
    EXPECT_EQ(buf, want);
    EXPECT_EQ(d.read(buf, 512, bad), 0);
    EXPECT_EQ(buf, std::vector<uint8_t>(512, 0));
    EXPECT_EQ(d.read(buf, 512, bad - 8192), 512);
    EXPECT_EQ(buf, pattern(bad - 8192, 512));
    EXPECT_EQ(d.read(buf, 4096, bad + 512), 4096);  // the sector after it reads
    EXPECT_EQ(buf, pattern(bad + 512, 4096));
    for (const read_call_t& c : d.calls()) {
      EXPECT_FALSE(c.offset < bad + 512 && c.offset + c.count > bad) << c.count << " bytes at " << c.offset;
      EXPECT_EQ(c.result, static_cast<int32_t>(c.count));
    }
    // What the cache knows is told to any reader of the disk.
    byte_ranges_t known;
    disk_known_unreadable(d.cached, 0, 8 << 20, &known);
    EXPECT_EQ(known, (byte_ranges_t{{bad, bad + 512}}));
  }
}

// Test that a one-shot read through the cache reaches the device once as
// asked, without read-ahead and without the retry by sectors, also when it
// fails; a plain read of the same range is retried sector by sector.
TEST(ReadCache, OneShotReadIsNotRetried) {
  const uint64_t base = 2 << 20;
  CachedDisk d(8 << 20);
  faulty_disk_add_bad_sector(d.faulty, base / 512 + 5);
  std::vector<uint8_t> buf(4096, 0xEE);
  EXPECT_EQ(disk_pread_once(d.cached, buf.data(), 4096, base), 0);
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].count, 4096u);
  EXPECT_EQ(buf, std::vector<uint8_t>(4096, 0));
  std::vector<uint8_t> small(512);
  EXPECT_EQ(disk_pread_once(d.cached, small.data(), 512, base - 65536), 512);
  ASSERT_EQ(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[1].count, 512u) << "no read-ahead";
  faulty_disk_clear_calls(d.faulty);
  EXPECT_EQ(d.read(buf, 4096, base + 65536 * 4), 4096);
  EXPECT_EQ(d.read(buf, 4096, base), 5 * 512);
  EXPECT_GT(d.calls().size(), 2u) << "a plain read is retried";
}

// Test that the 16 most recent misses stay cached and the 17th evicts the
// first.
TEST(ReadCache, SixteenSlotsRoundRobin) {
  CachedDisk d(8 << 20);
  std::vector<uint8_t> buf;
  for (int i = 0; i < 16; i++) d.read(buf, 512, static_cast<uint64_t>(i) * 65536);
  EXPECT_EQ(d.calls().size(), 16u);
  d.read(buf, 512, 0);
  EXPECT_EQ(d.calls().size(), 16u) << "first slot still served";
  d.read(buf, 512, 16 * 65536);
  EXPECT_EQ(d.calls().size(), 17u);
  d.read(buf, 512, 0);
  EXPECT_EQ(d.calls().size(), 18u) << "first slot was reused";
}

// Test that a large read reaches the device as one read of its own size,
// without read-ahead.
TEST(ReadCache, LargeReadsBypassReadAhead) {
  CachedDisk d(8 << 20);
  std::vector<uint8_t> buf;
  EXPECT_EQ(d.read(buf, 512 * 1024, 4096), 512 * 1024);
  EXPECT_EQ(buf, pattern(4096, 512 * 1024));
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ(d.calls()[0].count, 512u * 1024);
}

// The passes read 512 KiB at a time, each read starting up to one header
// window before the previous one's end: the overlap is served from the
// cache and only the rest reaches the device; an earlier part of a large
// read is not kept, and a small read in the kept tail costs nothing.
TEST(ReadCache, LargeReadsKeepTheirTailForTheNextPassRead) {
  CachedDisk d(8 << 20);
  std::vector<uint8_t> buf;
  const uint32_t pass = 512 * 1024;
  ASSERT_EQ(d.read(buf, pass, 0), static_cast<int32_t>(pass));
  const uint64_t next = pass - 65536 - 4096;
  ASSERT_EQ(d.read(buf, pass, next), static_cast<int32_t>(pass));
  EXPECT_EQ(buf, pattern(next, pass));
  ASSERT_EQ(d.calls().size(), 2u);
  EXPECT_EQ(d.calls()[1].offset, uint64_t{pass});
  EXPECT_EQ(d.calls()[1].count, pass - 65536 - 4096);
  ASSERT_EQ(d.read(buf, 512, next + pass - 512), 512);
  EXPECT_EQ(buf, pattern(next + pass - 512, 512));
  EXPECT_EQ(d.calls().size(), 2u) << "the end of the last large read is cached";
  ASSERT_EQ(d.read(buf, 512, 0), 512);
  EXPECT_EQ(buf, pattern(0, 512));
  EXPECT_EQ(d.calls().size(), 3u) << "the start of a large read is not kept";
}

// Test that the cached record copies the wrapped one and describes through
// it, with its own geometry copied down.
TEST(ReadCache, RecordCopiesAndDescribes) {
  disk_dev_t* mem = mem_disk_new(1 << 20, 512, "/dev/test");
  disk_dev_t* cached = wrap_read_cache(mem);
  EXPECT_TRUE(disk_is_cached(cached));
  EXPECT_FALSE(disk_is_cached(mem));
  EXPECT_EQ(cached->device_name, mem->device_name);
  EXPECT_EQ(cached->usable_size, mem->usable_size);
  EXPECT_EQ(cached->read_bounce, nullptr);
  cached->geometry.heads = 16;
  cached->geometry.sectors = 32;
  cached->geometry.cylinders = 4;
  EXPECT_STREQ(cached->describe(cached), "Disk /dev/test - 1048 KB  - CHS 4 16 32 (RO)");
  EXPECT_EQ(mem->geometry.heads, 16u);
  cached->release(cached);
}

// Differential test: random reads through the cache against direct reads of
// the same bad-sector disk and against the ideal answer (the good bytes from
// the offset up to the first bad sector or the end).
TEST(ReadCache, RandomReadsMatchDirectReadsWithBadSectors) {
  const uint64_t size = 6 << 20;
  const fault_mode_t modes[] = {fault_mode_t::whole_read_fails, fault_mode_t::stops_at_bad, fault_mode_t::seek_error};
  for (fault_mode_t mode : modes) {
    SCOPED_TRACE(testing::Message() << "fault mode " << static_cast<int>(mode));
    std::mt19937_64 rng(1234 + static_cast<int>(mode));
    CachedDisk d(size, mode);
    // A twin of the same disk read directly, with the same bad sectors.
    disk_dev_t* direct_mem = mem_disk_new(size, 512);
    mem_disk_fill_pattern(direct_mem, kSeed, 0, size);
    disk_dev_t* direct = faulty_disk_new(direct_mem, mode);
    std::vector<uint64_t> bad;
    for (int i = 0; i < 40; i++) bad.push_back(rng() % (size / 512));
    bad.push_back(size / 512 - 1);  // the last sector too
    for (uint64_t s : bad) {
      faulty_disk_add_bad_sector(d.faulty, s);
      faulty_disk_add_bad_sector(direct, s);
    }
    const auto& bad_set = faulty_disk_bad_sectors(direct);
    int complete = 0, short_reads = 0;
    for (int i = 0; i < 4000; i++) {
      uint32_t count;
      switch (rng() % 4) {
        case 0: count = 1 + rng() % 1024; break;
        case 1: count = 512 * (1 + rng() % 16); break;
        case 2: count = 1 + rng() % 40000; break;
        default: count = 1 + rng() % 300000; break;
      }
      const uint64_t offset = rng() % (size + 65536);
      SCOPED_TRACE(testing::Message() << "read " << i << ": " << count << " bytes at " << offset);

      std::vector<uint8_t> via_cache(count, 0xEE), via_direct(count, 0xEE);
      const int32_t rc = d.cached->pread(d.cached, via_cache.data(), count, offset);
      const int32_t rd = direct->pread(direct, via_direct.data(), count, offset);

      // The ideal: good bytes from offset to the first bad sector or the end.
      uint64_t ideal_end = std::min<uint64_t>(offset + count, size);
      auto it = bad_set.lower_bound(offset / 512);
      if (it != bad_set.end()) ideal_end = std::min<uint64_t>(ideal_end, std::max<uint64_t>(*it * 512, offset));
      const int64_t ideal = offset >= ideal_end ? 0 : static_cast<int64_t>(ideal_end - offset);

      ASSERT_GE(rc, -1);
      ASSERT_LE(rc, ideal) << "the cache reported bytes that were not read";
      if (ideal == count) {
        ASSERT_EQ(rc, static_cast<int32_t>(count));
        ASSERT_EQ(rd, static_cast<int32_t>(count));
        ASSERT_EQ(via_cache, via_direct);
        complete++;
      } else {
        ASSERT_NE(rc, static_cast<int32_t>(count)) << "a short read was reported complete";
        ASSERT_NE(rd, static_cast<int32_t>(count));
        short_reads++;
      }
      const size_t good = static_cast<size_t>(std::max(rc, 0));
      std::vector<uint8_t> want = pattern(offset, good);
      want.resize(count, 0);
      ASSERT_EQ(via_cache, want) << "good bytes then zeros expected; got " << rc;
    }
    EXPECT_GT(complete, 1000);
    EXPECT_GT(short_reads, 100);
    direct->release(direct);
  }
}

// Test that threads reading one cached disk at once all get exact data:
// the cache's lock serialises them.
TEST(ReadCache, ConcurrentReadersGetExactData) {
  const uint64_t size = 4 << 20;
  CachedDisk d(size);
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      std::mt19937_64 rng(99 + t);
      std::vector<uint8_t> buf;
      for (int i = 0; i < 800; i++) {
        const uint32_t count = 1 + rng() % 70000;
        const uint64_t offset = rng() % (size - count);
        buf.assign(count, 0xEE);
        const int32_t n = d.cached->pread(d.cached, buf.data(), count, offset);
        if (n != static_cast<int32_t>(count) || buf != pattern(offset, count)) failures[t]++;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int t = 0; t < 4; t++) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
