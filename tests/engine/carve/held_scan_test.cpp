// Headers found inside the file in progress, through whole scans of the test
// format: a container that claims its body (a declared size covers it) has
// every file inside carved as a file of its own as well, while one that
// proves its body keeps it; a stale container head hides none of the files
// written over the rest of it; a rejected container is listed up to the
// first header it held that it does not place; a file started under a
// claim is listed as it would be alone, ending at the next claimed header;
// claims nest without listing the same bytes once per level; a file cut
// at an unreadable area leaves what it claimed to be carved.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/common/log.h"
#include "tests/support/scan_harness.h"
#include "tests/support/test_disks.h"
#include "tests/support/test_format.h"

namespace {

constexpr uint32_t kBs = 4096;

// Resets what the test container says of its body when a test ends.
struct ContainerHold {
  explicit ContainerHold(hold_t h, std::vector<uint64_t> proofs = {}) {
    test_container_hold = h;
    test_container_proofs = std::move(proofs);
  }
  ~ContainerHold() {
    test_container_hold = HOLD_PROOF;
    test_container_proofs.clear();
  }
};

// The listed entry (kept or rejected) whose first block is at offset; null
// when none.
const found_record_t* entry_at(const ScanHarness& h, uint64_t offset) {
  for (const auto& e : h.sink.files)
    if (!e.second.blocks.empty() && !e.second.dropped && e.second.blocks[0].first == offset) return &e.second;
  return nullptr;
}

size_t listed(const ScanHarness& h) {
  size_t n = 0;
  for (const auto& e : h.sink.files)
    if (!e.second.dropped && !e.second.blocks.empty()) n++;
  return n;
}

disk_dev_t* disk_with(const std::map<uint64_t, std::vector<uint8_t>>& files, uint64_t size) {
  disk_dev_t* disk = mem_disk_new(size, 512, "held");
  for (const auto& f : files) mem_disk_write(disk, f.first, f.second.data(), f.second.size());
  return disk;
}

// Test that the files inside a kept container are carved on their own as
// well when it only claims them, byte-exact beside the whole container, and
// not when it proves them; and that a header it proves among claimed ones
// starts no file.
TEST(HeldScanTest, ClaimedFilesAreCarvedAsWellProvedOnesAreNot) {
  ScopedLogMute mute;
  const std::vector<uint8_t> a = test_file_make(TEST_FILE_LENGTH, 5000, 0, 1);
  const std::vector<uint8_t> b = test_file_make(TEST_FILE_FOOTER, 9000, 0, 2);
  const std::vector<uint8_t> c = test_file_make(TEST_FILE_LENGTH, 3000, 0, 3);
  const std::vector<uint8_t> box = test_file_make_container(64 * 1024, {a, b, c}, 0, 4, kBs);
  ASSERT_FALSE(box.empty());
  // a at 4096, b at 12288, c at 24576 inside the container.
  const uint64_t at = kBs;
  const struct {
    const char* name;
    hold_t hold;
    std::vector<uint64_t> proofs;
    bool a_listed, b_listed, c_listed;
  } rows[] = {
      {"claimed", HOLD_CLAIM, {}, true, true, true},
      {"proved", HOLD_PROOF, {}, false, false, false},
      {"one proved among claims", HOLD_CLAIM, {12288}, true, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ContainerHold hold(r.hold, r.proofs);
    ScanHarness h;
    h.blocksize = kBs;
    disk_dev_t* disk = disk_with({{at, box}}, at + box.size() + 8 * kBs);
    h.scan(disk);
    const found_record_t* whole = entry_at(h, at);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->kept);
    EXPECT_TRUE(h.rebuild(disk, *whole) == box) << "the container comes back whole";
    const struct {
      uint64_t off;
      const std::vector<uint8_t>* bytes;
      bool listed;
    } inner[] = {{at + 4096, &a, r.a_listed}, {at + 12288, &b, r.b_listed}, {at + 24576, &c, r.c_listed}};
    for (const auto& in : inner) {
      SCOPED_TRACE("inner file at " + std::to_string(in.off));
      const found_record_t* f = entry_at(h, in.off);
      EXPECT_EQ(f != nullptr, in.listed);
      if (f != nullptr && in.listed) {
        EXPECT_TRUE(f->kept);
        EXPECT_TRUE(h.rebuild(disk, *f) == *in.bytes);
      }
    }
    EXPECT_EQ(h.temp_files_left(), 0);
    disk->release(disk);
  }
}

// Test that the first block of a container whose header declares far more,
// followed by newer files where the rest of it was, hides none of them:
// each comes back whole, and the stale head is listed too.
TEST(HeldScanTest, AStaleHeadHidesNoNewerFile) {
  ScopedLogMute mute;
  ContainerHold hold(HOLD_CLAIM);
  std::vector<uint8_t> head = test_file_make(TEST_FILE_CONTAINER, 1024 * 1024, 0, 5);
  head.resize(kBs);
  std::map<uint64_t, std::vector<uint8_t>> files = {{kBs, head}};
  uint64_t next = 2 * kBs;
  std::vector<uint64_t> newer;
  for (uint32_t i = 0; i < 6; i++) {
    std::vector<uint8_t> f = test_file_make(i % 2 ? TEST_FILE_FOOTER : TEST_FILE_LENGTH, 3000 + 1500 * i, 0, 10 + i);
    newer.push_back(next);
    files[next] = f;
    next += (f.size() + kBs - 1) / kBs * kBs;
  }
  ScanHarness h;
  h.blocksize = kBs;
  disk_dev_t* disk = disk_with(files, 2 * 1024 * 1024);
  h.scan(disk);
  for (uint64_t off : newer) {
    SCOPED_TRACE("newer file at " + std::to_string(off));
    const found_record_t* f = entry_at(h, off);
    ASSERT_NE(f, nullptr) << "the newer file is lost";
    EXPECT_TRUE(f->kept);
    EXPECT_TRUE(h.rebuild(disk, *f) == files[off]);
  }
  EXPECT_NE(entry_at(h, kBs), nullptr) << "the stale head is listed too";
  disk->release(disk);
}

// Test that a container its checks reject (it declares more than the disk
// holds) ends at the first header it held that its own structure does not
// place: claimed, its listing stops at its data in front of that header;
// proved, the header is its content and the listing goes on over it, up to
// its last data block; one proved and one claimed, it stops at the claimed
// one. The files it held come back on their own either way.
TEST(HeldScanTest, ARejectedFileEndsAtTheFirstHeaderItDoesNotPlace) {
  ScopedLogMute mute;
  const struct {
    const char* name;
    hold_t says;
    std::vector<uint64_t> proofs;  // offsets in the container
    uint64_t listed;
  } rows[] = {
      {"claimed", HOLD_CLAIM, {}, 2 * kBs},
      {"proved", HOLD_PROOF, {}, 256 * 1024},
      {"first proved, second claimed", HOLD_CLAIM, {2 * kBs}, 5 * kBs},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ContainerHold hold(r.says, r.proofs);
    const std::vector<uint8_t> a = test_file_make(TEST_FILE_LENGTH, 6000, 0, 21);
    const std::vector<uint8_t> b = test_file_make(TEST_FILE_FOOTER, 7000, 0, 22);
    // The container's first two blocks, then a and b, then more of its
    // filler up to the disk's end; it declares 8 MiB.
    std::vector<uint8_t> box = test_file_make(TEST_FILE_CONTAINER, 8 * 1024 * 1024, 0, 23);
    box.resize(256 * 1024);
    ASSERT_TRUE(test_file_plant(box, 2 * kBs, a));
    ASSERT_TRUE(test_file_plant(box, 5 * kBs, b));
    ScanHarness h;
    h.blocksize = kBs;
    disk_dev_t* disk = disk_with({{kBs, box}}, kBs + box.size());
    h.scan(disk);
    const found_record_t* whole = entry_at(h, kBs);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(whole->rejected);
    EXPECT_EQ(whole->size, r.listed);
    const std::vector<uint8_t> got = h.rebuild(disk, *whole);
    EXPECT_TRUE(got.size() == r.listed && std::equal(got.begin(), got.end(), box.begin()));
    const found_record_t* fa = entry_at(h, 3 * kBs);
    const found_record_t* fb = entry_at(h, 6 * kBs);
    ASSERT_NE(fa, nullptr);
    ASSERT_NE(fb, nullptr);
    EXPECT_TRUE(h.rebuild(disk, *fa) == a);
    EXPECT_TRUE(h.rebuild(disk, *fb) == b);
    disk->release(disk);
  }
}

// Test that a file started at a header a kept container claimed is listed
// as it would be alone: one that declares more than the container holds
// after it ends at the next header the container claimed, and is listed as
// rejected up to there (its own bytes, no more); its neighbour inside the
// container and the file after the container come back whole.
TEST(HeldScanTest, AFileUnderAClaimIsListedAsItWouldBeAlone) {
  ScopedLogMute mute;
  ContainerHold hold(HOLD_CLAIM);
  // The container holds, at its third block, the first block of a file
  // that declares 1 MiB, and at its sixth a whole file.
  std::vector<uint8_t> box = test_file_make(TEST_FILE_CONTAINER, 40960, 0, 32);
  std::vector<uint8_t> big = test_file_make(TEST_FILE_LENGTH, 1024 * 1024, 0, 31);
  big.resize(kBs);
  ASSERT_TRUE(test_file_plant(box, 2 * kBs, big));
  const std::vector<uint8_t> good = test_file_make(TEST_FILE_LENGTH, 5000, 0, 33);
  ASSERT_TRUE(test_file_plant(box, 5 * kBs, good));
  const std::vector<uint8_t> after = test_file_make(TEST_FILE_FOOTER, 6000, 0, 34);
  const uint64_t at = kBs;
  const uint64_t after_at = at + box.size();
  ScanHarness h;
  h.blocksize = kBs;
  disk_dev_t* disk = disk_with({{at, box}, {after_at, after}}, after_at + 64 * 1024);
  h.scan(disk);
  const found_record_t* whole = entry_at(h, at);
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->kept);
  EXPECT_TRUE(h.rebuild(disk, *whole) == box);
  const found_record_t* fbig = entry_at(h, at + 2 * kBs);
  ASSERT_NE(fbig, nullptr) << "a damaged file under a claim leaves no entry";
  EXPECT_TRUE(fbig->rejected);
  const std::vector<uint8_t> got = h.rebuild(disk, *fbig);
  EXPECT_GE(got.size(), big.size());
  EXPECT_LE(got.size(), 3 * kBs) << "it runs over the next header the container claimed";
  EXPECT_TRUE(std::equal(got.begin(), got.end(), box.begin() + 2 * kBs));
  const found_record_t* fg = entry_at(h, at + 5 * kBs);
  ASSERT_NE(fg, nullptr);
  EXPECT_TRUE(h.rebuild(disk, *fg) == good);
  const found_record_t* fa = entry_at(h, after_at);
  ASSERT_NE(fa, nullptr) << "the file after the container is lost";
  EXPECT_TRUE(h.rebuild(disk, *fa) == after);
  disk->release(disk);
}

// Test that claims nest without carving the same bytes once per level: a
// kept container claims a container that claims a file. The outer one and
// the file come back whole; the inner container, started at a header the
// outer one claimed, ends at the next such header (the file's) and is
// listed there as rejected, so the file's bytes are listed twice, not three
// times.
TEST(HeldScanTest, ClaimsNestWithoutCarvingTheSameBytesPerLevel) {
  ScopedLogMute mute;
  ContainerHold hold(HOLD_CLAIM);
  const std::vector<uint8_t> leaf = test_file_make(TEST_FILE_LENGTH, 3000, 0, 41);
  const std::vector<uint8_t> inner = test_file_make_container(20480, {leaf}, 0, 42, kBs);
  const std::vector<uint8_t> outer = test_file_make_container(49152, {inner}, 0, 43, kBs);
  ASSERT_FALSE(inner.empty());
  ASSERT_FALSE(outer.empty());
  const uint64_t at = kBs;
  ScanHarness h;
  h.blocksize = kBs;
  disk_dev_t* disk = disk_with({{at, outer}}, at + outer.size() + 8 * kBs);
  h.scan(disk);
  const struct {
    uint64_t off;
    const std::vector<uint8_t>* bytes;
  } want[] = {{at, &outer}, {at + 2 * kBs, &leaf}};
  for (const auto& w : want) {
    SCOPED_TRACE("file at " + std::to_string(w.off));
    const found_record_t* f = entry_at(h, w.off);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->kept);
    EXPECT_TRUE(h.rebuild(disk, *f) == *w.bytes);
  }
  const found_record_t* mid = entry_at(h, at + kBs);
  ASSERT_NE(mid, nullptr);
  EXPECT_TRUE(mid->rejected);
  const std::vector<uint8_t> got = h.rebuild(disk, *mid);
  EXPECT_EQ(got.size(), kBs);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), inner.begin()));
  EXPECT_EQ(listed(h), 3u);
  disk->release(disk);
}

// Test that a container cut at an unreadable area inside what it claims is
// kept, cut, and that the readable files it claimed come back on their own,
// those in front of the bad area and the one behind it, each byte-exact.
TEST(HeldScanTest, AFileCutAtABadAreaLeavesWhatItClaimedToBeCarved) {
  ScopedLogMute mute;
  ContainerHold hold(HOLD_CLAIM);
  const std::vector<uint8_t> a = test_file_make(TEST_FILE_LENGTH, 6000, 0, 51);
  const std::vector<uint8_t> b = test_file_make(TEST_FILE_FOOTER, 7000, 0, 52);
  const std::vector<uint8_t> c = test_file_make(TEST_FILE_LENGTH, 5000, 0, 53);
  std::vector<uint8_t> box = test_file_make(TEST_FILE_CONTAINER, 256 * 1024, 0, 54);
  ASSERT_TRUE(test_file_plant(box, 2 * kBs, a));
  ASSERT_TRUE(test_file_plant(box, 5 * kBs, b));
  ASSERT_TRUE(test_file_plant(box, 12 * kBs, c));
  const uint64_t at = kBs;
  disk_dev_t* inner = disk_with({{at, box}}, at + box.size() + 8 * kBs);
  disk_dev_t* disk = faulty_disk_new(inner, fault_mode_t::whole_read_fails);
  // Block 9 of the container cannot be read.
  for (uint64_t s = (at + 9 * kBs) / 512; s < (at + 10 * kBs) / 512; s++) faulty_disk_add_bad_sector(disk, s);
  ScanHarness h;
  h.blocksize = kBs;
  h.scan(disk);
  const found_record_t* whole = entry_at(h, at);
  ASSERT_NE(whole, nullptr);
  EXPECT_TRUE(whole->kept);
  EXPECT_TRUE(whole->cut);
  const struct {
    uint64_t off;
    const std::vector<uint8_t>* bytes;
  } want[] = {{at + 2 * kBs, &a}, {at + 5 * kBs, &b}, {at + 12 * kBs, &c}};
  for (const auto& w : want) {
    SCOPED_TRACE("file at " + std::to_string(w.off));
    const found_record_t* f = entry_at(h, w.off);
    ASSERT_NE(f, nullptr) << "a readable file the cut container claimed is lost";
    EXPECT_TRUE(f->kept);
    EXPECT_TRUE(h.rebuild(disk, *f) == *w.bytes);
  }
  disk->release(disk);
}

}  // namespace
