/*
 * Writes the given files into a FAT image made with mkfs.fat and mcopy, carves the whole image
 * with the carve driver, and rebuilds every found file into a folder of the temporary directory.
 * Each input is then matched by identical bytes against the rebuilt files, and res.matched keeps
 * one name per input, empty when none matched. Setup failures return early with error set and the
 * temporary directory removed. A failed carving pass records an error but still collects results,
 * and ran is true only when no error was recorded.
 */
#include "tests/support/fat_e2e.h"

#include <cstdlib>

#include "engine/common/log.h"
#include "scan/found_files.h"
#include "tests/support/carve_driver.h"
#include "tests/support/test_format.h"

e2e_result_t e2e_carve_fat(const std::vector<e2e_file_t>& files, uint32_t cluster_bytes, const format_enable_t* list,
                           uint32_t blocksize) {
  e2e_result_t res;
  if (!test_have_program("mkfs.fat") || !test_have_program("mcopy")) {
    res.error = "mkfs.fat or mcopy not installed (dosfstools, mtools)";
    return res;
  }
  const std::string dir = test_temp_folder("fmt-fat");
  uint64_t total = 0;
  std::string copy_cmd = "mcopy -i '" + dir + "/fat.img'";
  for (const e2e_file_t& f : files) {
    if (!test_file_write_at((dir + "/" + f.name).c_str(), 0, f.bytes)) {
      res.error = "cannot write " + f.name;
      test_remove_tree(dir);
      return res;
    }
    // Each file is counted with one extra cluster of slack.
    total += f.bytes.size() + cluster_bytes;
    copy_cmd += " '" + dir + "/" + f.name + "'";
  }
  copy_cmd += " ::/ >/dev/null 2>&1";
  // Twice the data plus 8192 KiB: one 100000-byte file with 4096-byte clusters gives a total of
  // 104096 and 203 + 8192 = 8395 KiB.
  uint64_t kib = (2 * total) / 1024 + 8192;
  // -s takes sectors per cluster, so 4096-byte clusters with 512-byte sectors give 8.
  const std::string mkfs = "mkfs.fat -C -S 512 -s " + std::to_string(cluster_bytes / 512) + " -n TORVA '" + dir +
                           "/fat.img' " + std::to_string(kib) + " >/dev/null 2>&1";
  if (system(mkfs.c_str()) != 0 || system(copy_cmd.c_str()) != 0) {
    res.error = "mkfs.fat or mcopy failed: " + mkfs;
    test_remove_tree(dir);
    return res;
  }

  disk_dev_t* disk = test_file_disk_open((dir + "/fat.img").c_str());
  if (disk == nullptr) {
    res.error = "cannot open the image";
    test_remove_tree(dir);
    return res;
  }
  // The found-file list is global; it is cleared before the pass and destroyed after matching.
  CFoundFileList* found = GetFoundFileList();
  found->Clear();
  found->SetSourceDisk(share_disk(disk));
  {
    ScopedLogMute mute;
    carve_driver_t run;
    carve_driver_init(&run, disk, 0, disk->device_size, list, dir + "/work", blocksize);
    res.blocksize = run.params.blocksize;
    const step_result_t step = carve_driver_pass(&run);
    carve_driver_free(&run);
    if (step != STEP_OK) res.error = "carving pass ended with " + std::to_string(static_cast<int>(step));
  }

  const std::string out = dir + "/out";
  system(("mkdir -p '" + out + "'").c_str());
  std::vector<std::pair<std::string, std::vector<uint8_t>>> rebuilt;
  uint64_t done = 0;
  for (uint32_t group : {GROUP_PICTURE, GROUP_VIDEO, GROUP_MUSIC, GROUP_OTHER}) {
    for (const auto& f : found->Snapshot(group)) {
      res.listed.push_back(std::string(f->name) + " " + std::to_string(f->size));
      std::vector<uint8_t> bytes;
      if (f->Rebuild(out.c_str(), done, 1) && test_read_file(out + "/" + f->name, &bytes))
        rebuilt.emplace_back(f->name, bytes);
    }
  }
  for (const e2e_file_t& f : files) {
    std::string match;
    for (const auto& r : rebuilt) {
      // When several rebuilt files match, the last one's name is kept.
      if (r.second == f.bytes) match = r.first;
    }
    res.matched.push_back(match);
  }
  DestroyFoundFileList();
  test_remove_tree(dir);
  res.ran = res.error.empty();
  return res;
}
