// Tables for the file being carved: naming, finishing (what a finished file
// leaves in the found-files list and in the search space) and temporary-file
// creation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/carve/carved_file.h"
#include "engine/carve/search_space.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/fs/fat/fat_boot.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"

namespace {

constexpr uint32_t kBs = 4096;

// Behaviour of the row's format, read by the callbacks below.
int g_complete_at = 0;   // block number (1-based) whose check answers COMPLETE; 0 = never
int g_invalid_at = 0;    // ... INVALID
int64_t g_final = -1;    // size set by the final-size check; -1 = no check
const char* g_rename = nullptr;  // extension the renamer gives, null = no renamer

int row_block_check(const unsigned char*, uint32_t, file_recovery* fr) {
  const int block = static_cast<int>(fr->size / kBs) + 1;
  if (block == g_complete_at) return BLOCK_COMPLETE;
  if (block == g_invalid_at) return BLOCK_INVALID;
  return BLOCK_CONTINUE;
}

void row_file_check(file_recovery* fr) { fr->size = static_cast<uint64_t>(g_final); }

int row_renamer(file_recovery* fr) {
  std::string to = fr->path;
  to = to.substr(0, to.rfind('.') + 1) + g_rename;
  if (temp_stream_rename(fr->path, to.c_str()) == 0) engine_snprintf(fr->path, sizeof(fr->path), "%s", to.c_str());
  return 0;
}

std::string space_text(alloc_data_t* space) {
  std::string s;
  list_for_each(pos, &space->list) {
    alloc_data_t* x = alloc_data_of(pos);
    s += std::to_string(x->start / kBs) + "-" + std::to_string(x->end / kBs) + (x->tally ? "m" : "") + " ";
  }
  return s;
}

struct FinishRow {
  const char* name;
  uint32_t group;
  uint32_t produces_file;
  uint64_t size_limit;
  const char* ext;
  uint64_t disk_bytes;  // the partition is the whole disk
  int complete_at, invalid_at;
  int64_t final_size;
  uint64_t min_size;
  const char* rename;
  int cut_after;  // the source cannot give the block after this many; 0 = every block reads
  // Expected:
  finish_result_t finish;
  int blocks_grown;         // blocks added before the file ended
  const char* entry;        // "name size nblocks[ cut][ rejected]", or "" when
                            // not listed
  uint32_t entry_group;
  const char* space;        // in blocks, m = marked
  uint32_t files_kept;
  // Blocks that hold data; the ones after them hold zeros. -1: every block.
  int data_blocks = -1;
  bool keep_broken_pass = false;
};

// Test what finishing leaves behind for each way a file can end.
TEST(CarvedFileTest, FinishingTable) {
  const FinishRow rows[] = {
      {"third block completes, final size 100", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 3, 0, 100, 0, nullptr,
       0, FINISH_KEPT, 3, "f0000000.tst 100 1", GROUP_PICTURE, "1-39 ", 1},
      // Rejected by its own checks: listed, marked, up to its last block of
      // data and its format's size limit; every block goes back.
      {"rejected by the final-size check", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 3, 0, 0, 0, nullptr,
       0, FINISH_REJECTED, 3, "f0000000.tst 12288 3 rejected", GROUP_PICTURE, "0-39m ", 0},
      {"below the minimum size", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 3, 0, 10, 512, nullptr, 0, FINISH_REJECTED, 3,
       "f0000000.tst 12288 3 rejected", GROUP_PICTURE, "0-39m ", 0},
      {"block check finds it broken", GROUP_MUSIC, 1, 0, "tsm", 40 * kBs, 0, 2, -1, 0, nullptr, 0, FINISH_REJECTED, 2,
       "f0000000.tsm 8192 2 rejected", GROUP_MUSIC, "0-39m ", 0},
      {"rejected, empty blocks after its data are none of it", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 5, 0, 0, 0,
       nullptr, 0, FINISH_REJECTED, 5, "f0000000.tst 8192 2 rejected", GROUP_PICTURE, "0-39m ", 0, 2},
      {"rejected at its format's size limit", GROUP_OTHER, 1, 2 * kBs + 100, "tso", 40 * kBs, 0, 0, 0, 0, nullptr, 0,
       FINISH_REJECTED, 3, "f0000000.tso 8292 3 rejected", GROUP_OTHER, "0-39m ", 0},
      {"rejected, not a byte of data: not listed", GROUP_OTHER, 1, 0, "tso", 40 * kBs, 2, 0, 0, 0, nullptr, 0,
       FINISH_REJECTED, 2, "", GROUP_OTHER, "0-39m ", 0, 0},
      // A keep-broken pass keeps what the final-size check would judge
      // without asking it, cut after its last block of data.
      {"keep-broken pass, empty blocks after its data", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 3, 0, 0, 0, nullptr, 0,
       FINISH_KEPT, 3, "b0000000.tst 4096 1", GROUP_PICTURE, "1-39 ", 0, 1, true},
      {"keep-broken pass, data to its end", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 3, 0, 0, 0, nullptr, 0, FINISH_KEPT,
       3, "b0000000.tst 12288 3", GROUP_PICTURE, "3-39 ", 0, -1, true},
      {"size limit ends it", GROUP_VIDEO, 1, 2 * kBs, "tsv", 40 * kBs, 0, 0, -1, 0, nullptr, 0, FINISH_KEPT, 2,
       "f0000000.tsv 8192 2", GROUP_VIDEO, "2-39 ", 1},
      {"final size past the carved bytes is cut to them", GROUP_OTHER, 1, 0, "tso", 40 * kBs, 3, 0, 1000000, 0,
       nullptr, 0, FINISH_KEPT, 3, "f0000000.tso 12288 3", GROUP_OTHER, "3-39 ", 1},
      {"renamer changes the extension", GROUP_PICTURE, 1, 0, "jpg", 40 * kBs, 2, 0, 5000, 0, "mpo", 0, FINISH_KEPT, 2,
       "f0000000.mpo 5000 2", GROUP_PICTURE, "2-39 ", 1},
      {"format that writes no file", GROUP_OTHER, 0, 0, "tsn", 40 * kBs, 3, 0, -1, 0, nullptr, 0, FINISH_KEPT, 3, "",
       GROUP_OTHER, "3-39 ", 0},
      {"webp of a video format is a picture", GROUP_VIDEO, 1, 0, "webp", 40 * kBs, 1, 0, -1, 0, nullptr, 0, FINISH_KEPT,
       1, "f0000000.webp 4096 1", GROUP_PICTURE, "1-39 ", 1},
      {"file reaching the partition's short end stops there", GROUP_PICTURE, 1, 0, "tst", 2 * kBs + 1000, 0, 0, -1, 0,
       nullptr, 0, FINISH_KEPT, 3, "f0000000.tst 9192 3", GROUP_PICTURE, "", 1},
      // Cut where the source could not be read: what was read stays listed,
      // marked, whatever the checks say of it; a size they find inside it
      // stands, and a file that ends there holds no byte that could not be
      // read: it is whole, not cut. One that reaches the unread block (its
      // size the bytes read, or more) is cut.
      {"rejected by the final-size check, cut by a read failure", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 0, 0, 0, 0,
       nullptr, 2, FINISH_KEPT, 2, "f0000000.tst 8192 2 cut", GROUP_PICTURE, "2-39 ", 1},
      {"below the minimum size, cut by a read failure", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 0, 0, 10, 512, nullptr,
       2, FINISH_KEPT, 2, "f0000000.tst 8192 2 cut", GROUP_PICTURE, "2-39 ", 1},
      {"final size inside the bytes read, before a read failure", GROUP_OTHER, 1, 0, "tso", 40 * kBs, 0, 0, 5000, 0,
       nullptr, 2, FINISH_KEPT, 2, "f0000000.tso 5000 2", GROUP_OTHER, "2-39 ", 1},
      {"final size the bytes read, cut by a read failure", GROUP_OTHER, 1, 0, "tso", 40 * kBs, 0, 0, 2 * kBs, 0,
       nullptr, 2, FINISH_KEPT, 2, "f0000000.tso 8192 2 cut", GROUP_OTHER, "2-39 ", 1},
      {"final size past the bytes read, cut by a read failure", GROUP_OTHER, 1, 0, "tso", 40 * kBs, 0, 0, 1000000, 0,
       nullptr, 2, FINISH_KEPT, 2, "f0000000.tso 8192 2 cut", GROUP_OTHER, "2-39 ", 1},
      {"no final-size check, cut by a read failure", GROUP_MUSIC, 1, 0, "tsm", 40 * kBs, 0, 0, -1, 0, nullptr, 1,
       FINISH_KEPT, 1, "f0000000.tsm 4096 1 cut", GROUP_MUSIC, "1-39 ", 1},
      {"rejected, empty blocks after its data, cut by a read failure", GROUP_PICTURE, 1, 0, "tst", 40 * kBs, 0, 0, 0,
       0, nullptr, 3, FINISH_KEPT, 3, "f0000000.tst 12288 3 cut", GROUP_PICTURE, "3-39 ", 1, 1},
  };
  for (const FinishRow& r : rows) {
    SCOPED_TRACE(r.name);
    g_complete_at = r.complete_at;
    g_invalid_at = r.invalid_at;
    g_final = r.final_size;
    g_rename = r.rename;
    const format_descriptor_t desc = {r.ext, "row", r.size_limit, r.group, r.produces_file, 1, nullptr};
    format_tally_t tally = {0, 0, &desc};

    const TempDir tmp;
    const std::string& dir = tmp.path();
    std::vector<uint8_t> bytes(r.disk_bytes, 0x5A);
    disk_dev_t* disk = test_memory_disk_new(bytes);
    CFoundFileList* list = GetFoundFileList();
    list->Clear();
    list->SetSourceDisk(share_disk(disk));
    carve_driver_t run;
    const format_enable_t none[] = {{nullptr, 0}};
    carve_driver_init(&run, disk, 0, disk->device_size, none, dir, kBs);
    run.params.pass_status = r.keep_broken_pass ? PASS_KEEP_BROKEN : PASS_CARVE;

    file_recovery next, cur;
    next = file_recovery{};
    cur = file_recovery{};
    file_recovery_clear(&cur);
    file_recovery_clear(&next);
    cur.blocksize = next.blocksize = kBs;
    next.ext = r.ext;
    next.min_size = r.min_size;
    next.block_check = row_block_check;
    next.file_check = r.final_size >= 0 ? row_file_check : nullptr;
    next.renamer = r.rename != nullptr ? row_renamer : nullptr;
    next.tally = &tally;
    finish_result_t finish = FINISH_DROPPED;
    ASSERT_EQ(start_new_file(&run.params, &run.options, &run.space, &next, &cur, 0, &finish), STEP_OK);
    alloc_data_t* pos = sp_first(&run.space);
    uint64_t offset = 0;
    std::vector<uint8_t> window(2 * kBs, 0x5A);
    int grown = 0;
    while (pos != &run.space && cur.tally != nullptr && (r.cut_after == 0 || grown < r.cut_after)) {
      if (r.data_blocks >= 0 && grown >= r.data_blocks) std::fill(window.begin() + kBs, window.end(), 0);
      ASSERT_EQ(file_recovery_grow(&run.params, &run.options, &run.space, &cur, &pos, &offset, window.data(), &finish),
                STEP_OK);
      grown++;
    }
    if (cur.tally != nullptr && r.cut_after != 0) finish = file_recovery_complete_cut(&cur, &run.params, 1, &run.space);
    else if (cur.tally != nullptr) finish = file_recovery_complete(&cur, &run.params, 1, &run.space);
    EXPECT_EQ(finish, r.finish);
    EXPECT_EQ(grown, r.blocks_grown);
    EXPECT_EQ(space_text(&run.space), r.space);
    EXPECT_EQ(tally.files_kept, r.files_kept);

    std::string entry;
    for (uint32_t g : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
      for (const auto& f : list->Snapshot(g)) {
        if (!f->disk) continue;  // a slot, skipped by every user of the list
        EXPECT_EQ(g, r.entry_group);
        entry = std::string(f->name) + " " + std::to_string(f->size) + " " + std::to_string(f->blocks.size()) +
                (f->read_cut ? " cut" : "") + (f->rejected ? " rejected" : "");
      }
    }
    EXPECT_EQ(entry, r.entry);
    // The temporary file is gone whatever the outcome.
    for (const char* g : {"Picture", "Video", "Music", "Other"}) {
      std::vector<uint8_t> unused;
      EXPECT_FALSE(test_read_file(dir + "/" + g + "/f0000000." + r.ext, &unused)) << g;
      EXPECT_FALSE(test_read_file(dir + "/" + g + "/b0000000." + r.ext, &unused)) << g;
      if (r.rename != nullptr) {
        EXPECT_FALSE(test_read_file(dir + "/" + g + "/f0000000." + r.rename, &unused)) << g;
      }
    }
    carve_driver_free(&run);
    DestroyFoundFileList();
  }
}

// Test temporary names: the group's folder, 'f' or 'b', the group's own
// counter, and the extension.
TEST(CarvedFileTest, NamingTable) {
  scan_params_t params;
  memset(&params, 0, sizeof(params));
  char p[] = "W/Picture", v[] = "W/Video", m[] = "W/Music", o[] = "W/Other";
  params.picture.temp_dir = p;
  params.video.temp_dir = v;
  params.music.temp_dir = m;
  params.other.temp_dir = o;
  params.pass_status = PASS_CARVE;
  struct Row {
    uint32_t group;
    const char* ext;
    uint32_t pass;
    const char* expect;
  } rows[] = {
      {GROUP_PICTURE, "jpg", PASS_CARVE, "W/Picture/f0000000.jpg"},
      {GROUP_PICTURE, "png", PASS_CARVE, "W/Picture/f0000001.png"},
      {GROUP_VIDEO, "mov", PASS_CARVE, "W/Video/f0000000.mov"},
      {GROUP_VIDEO, "webp", PASS_CARVE, "W/Picture/f0000002.webp"},
      {GROUP_MUSIC, "", PASS_CARVE, "W/Music/f0000000"},
      {0x1234, "bin", PASS_CARVE, "W/Other/f0000000.bin"},
      {GROUP_OTHER, "doc", PASS_KEEP_BROKEN, "W/Other/b0000001.doc"},
      {GROUP_PICTURE, "gif", PASS_KEEP_BROKEN_EXT2, "W/Picture/b0000003.gif"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.expect);
    const format_descriptor_t desc = {"x", "", 0, r.group, 1, 1, nullptr};
    format_tally_t tally = {0, 0, &desc};
    file_recovery fr;
    fr = file_recovery{};
    file_recovery_clear(&fr);
    fr.tally = &tally;
    fr.ext = r.ext;
    params.pass_status = r.pass;
    file_recovery_make_name(&params, &fr);
    EXPECT_STREQ(fr.path, r.expect);
  }
  EXPECT_EQ(params.picture.file_count, 4u);
}

// Test that a temporary file that cannot be created ends the step with
// STEP_CANNOT_CREATE and publishes the header's offset.
TEST(CarvedFileTest, CreateFailurePublishesOffset) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  std::vector<uint8_t> bytes(8 * kBs, 0);
  disk_dev_t* disk = test_memory_disk_new(bytes);
  carve_driver_t run;
  const format_enable_t none[] = {{nullptr, 0}};
  carve_driver_init(&run, disk, 0, disk->device_size, none, dir, kBs);
  free(run.params.picture.temp_dir);
  run.params.picture.temp_dir = strdup((dir + "/missing/folder").c_str());
  const format_descriptor_t desc = {"tst", "", 0, GROUP_PICTURE, 1, 1, nullptr};
  format_tally_t tally = {0, 0, &desc};
  file_recovery next, cur;
  next = file_recovery{};
  cur = file_recovery{};
  file_recovery_clear(&cur);
  file_recovery_clear(&next);
  next.ext = "tst";
  next.tally = &tally;
  finish_result_t finish;
  EXPECT_EQ(start_new_file(&run.params, &run.options, &run.space, &next, &cur, 3 * kBs, &finish), STEP_CANNOT_CREATE);
  EXPECT_EQ(run.params.offset, 3u * kBs);
  // The pass drops the file; nothing was cut from the space.
  file_recovery_drop(&cur, &run.params, &run.space);
  EXPECT_EQ(space_text(&run.space), "0-7 ");
  carve_driver_free(&run);
  disk->release(disk);
}

// Test that a header met while finishing the file in progress gives whole
// ranges back is not adopted, so the pass meets it again.
TEST(CarvedFileTest, TrimmedFinishDoesNotAdopt) {
  const TempDir tmp;
  const std::string& dir = tmp.path();
  std::vector<uint8_t> bytes(20 * kBs, 0);
  disk_dev_t* disk = test_memory_disk_new(bytes);
  GetFoundFileList()->Clear();
  GetFoundFileList()->SetSourceDisk(share_disk(disk));
  carve_driver_t run;
  const format_enable_t none[] = {{nullptr, 0}};
  carve_driver_init(&run, disk, 0, disk->device_size, none, dir, kBs);
  const format_descriptor_t desc = {"tst", "", 0, GROUP_PICTURE, 1, 1, nullptr};
  format_tally_t tally = {0, 0, &desc};
  g_complete_at = 0;
  g_invalid_at = 0;
  g_final = 100;
  file_recovery next, cur;
  next = file_recovery{};
  cur = file_recovery{};
  file_recovery_clear(&cur);
  file_recovery_clear(&next);
  cur.blocksize = next.blocksize = kBs;
  next.ext = "tst";
  next.tally = &tally;
  next.file_check = row_file_check;
  finish_result_t finish;
  ASSERT_EQ(start_new_file(&run.params, &run.options, &run.space, &next, &cur, 0, &finish), STEP_OK);
  // Grow blocks 0 and 1, then blocks 5 and 6 (a second range).
  std::vector<uint8_t> window(2 * kBs, 0);
  alloc_data_t* pos = sp_first(&run.space);
  uint64_t offset = 0;
  for (int i = 0; i < 2; i++)
    file_recovery_grow(&run.params, &run.options, &run.space, &cur, &pos, &offset, window.data(), &finish);
  offset = 5 * kBs;
  pos = sp_find_element(&run.space, offset);
  for (int i = 0; i < 2; i++)
    file_recovery_grow(&run.params, &run.options, &run.space, &cur, &pos, &offset, window.data(), &finish);
  // A new header at block 7.
  file_recovery other;
  other = file_recovery{};
  file_recovery_clear(&other);
  other.ext = "tst";
  other.tally = &tally;
  ASSERT_EQ(start_new_file(&run.params, &run.options, &run.space, &other, &cur, 7 * kBs, &finish), STEP_OK);
  EXPECT_EQ(finish, FINISH_KEPT_TRIMMED);
  EXPECT_EQ(cur.tally, nullptr) << "the header must not be adopted";
  EXPECT_EQ(space_text(&run.space), "1-6 7-19 ");
  const auto pictures = GetFoundFileList()->Snapshot(GROUP_PICTURE);
  ASSERT_EQ(pictures.size(), 1u);
  EXPECT_EQ(pictures[0]->size, 100u);
  EXPECT_EQ(pictures[0]->blocks, std::vector<uint64_t>{0});
  carve_driver_free(&run);
  DestroyFoundFileList();
}

// Test that a file carved from a FAT partition stops below 4 GiB - 1 bytes,
// while on another partition it goes on to the partition's end.
TEST(CarvedFileTest, FatPartitionCapsFileSize) {
  struct Row {
    const char* name;
    fs_kind_t fs;
    uint64_t expect_size;
  } rows[] = {
      {"FAT32", FS_FAT32, 0xFFFFF000ull},
      {"not FAT", FS_UNKNOWN, (4ull << 30) + 8 * kBs},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const TempDir tmp;
    const std::string& dir = tmp.path();
    disk_dev_t* disk = mem_disk_new((4ull << 30) + 8 * kBs, 512);
    carve_driver_t run;
    const format_enable_t none[] = {{nullptr, 0}};
    carve_driver_init(&run, disk, 0, disk->device_size, none, dir, kBs);
    run.part.fs_kind = r.fs;
    // A format that writes nothing, so no temporary file of 4 GiB is needed.
    const format_descriptor_t desc = {"tsn", "", 0, GROUP_OTHER, 0, 1, nullptr};
    format_tally_t tally = {0, 0, &desc};
    file_recovery next, cur;
    next = file_recovery{};
    cur = file_recovery{};
    file_recovery_clear(&cur);
    file_recovery_clear(&next);
    cur.blocksize = next.blocksize = kBs;
    next.ext = "tsn";
    next.tally = &tally;
    finish_result_t finish;
    ASSERT_EQ(start_new_file(&run.params, &run.options, &run.space, &next, &cur, 0, &finish), STEP_OK);
    std::vector<uint8_t> window(2 * kBs, 0);
    alloc_data_t* pos = sp_first(&run.space);
    uint64_t offset = 0;
    uint64_t size = 0;
    while (pos != &run.space && cur.tally != nullptr) {
      file_recovery_grow(&run.params, &run.options, &run.space, &cur, &pos, &offset, window.data(), &finish);
      size = cur.size;
    }
    if (cur.tally != nullptr) {
      size = cur.size;
      file_recovery_complete(&cur, &run.params, 1, &run.space);
    } else {
      size = offset;  // the file started at 0 and took every block before the position
    }
    EXPECT_EQ(size, r.expect_size);
    carve_driver_free(&run);
    disk->release(disk);
  }
}

}  // namespace
