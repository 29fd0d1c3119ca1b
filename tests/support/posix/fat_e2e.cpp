/*
 * Runs a real FAT round trip. It checks for mkfs.fat and mcopy, writes the files to a temporary
 * directory, builds an image sized from the files and copies them in. The image is then scanned
 * through ScanHarness with the given formats. Every file the scan lists is recorded, kept files
 * are rebuilt from the image, and each original is matched to a rebuilt file by byte equality. ran
 * is true only when no error was recorded along the way.
 */
#include "tests/support/posix/fat_e2e.h"

#include "engine/common/log.h"
#include "tests/support/carve_driver.h"
#include "tests/support/posix/host_tools.h"
#include "tests/support/scan_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_format.h"

e2e_result_t e2e_carve_fat(const std::vector<e2e_file_t>& files, uint32_t cluster_bytes, const format_enable_t* list,
                           uint32_t blocksize) {
  e2e_result_t res;
  const std::string missing = missing_programs({"mkfs.fat", "mcopy"});
  if (!missing.empty()) {
    res.error = missing + " not installed (dosfstools, mtools: scripts/setup installs them)";
    return res;
  }
  TempDir tmp;
  const std::string dir = tmp.path();
  uint64_t total = 0;
  std::string copy_cmd = "mcopy -i '" + dir + "/fat.img'";
  for (const e2e_file_t& f : files) {
    if (!test_file_write_at((dir + "/" + f.name).c_str(), 0, f.bytes)) {
      res.error = "cannot write " + f.name;
      return res;
    }
    // Each file adds its size plus one cluster to total.
    total += f.bytes.size() + cluster_bytes;
    copy_cmd += " '" + dir + "/" + f.name + "'";
  }
  copy_cmd += " ::/ >/dev/null 2>&1";
  // One 10000-byte file with 4096-byte clusters: total = 14096, kib = 28192 / 1024 + 8192 = 27 +
  // 8192 = 8219.
  uint64_t kib = (2 * total) / 1024 + 8192;
  // -s takes sectors per cluster, so 4096-byte clusters give 8. -C creates the image file.
  const std::string mkfs = "mkfs.fat -C -S 512 -s " + std::to_string(cluster_bytes / 512) + " -n TORVA '" + dir +
                           "/fat.img' " + std::to_string(kib) + " >/dev/null 2>&1";
  if (!run_command(mkfs) || !run_command(copy_cmd)) {
    res.error = "mkfs.fat or mcopy failed: " + mkfs;
    return res;
  }

  disk_dev_t* disk = test_file_disk_open((dir + "/fat.img").c_str());
  if (disk == nullptr) {
    res.error = "cannot open the image";
    return res;
  }
  std::vector<std::vector<uint8_t>> rebuilt;
  {
    // A real scan: discovery pass (unless a block size is given), carving
    // passes, finishing; every kept file is then rebuilt from the image.
    std::vector<format_enable_t> rows;
    // The rows up to the null descriptor are copied and a fresh null row is added, giving the
    // harness its own terminated list.
    for (const format_enable_t* r = list; r->descriptor != nullptr; r++) rows.push_back(*r);
    rows.push_back({nullptr, 0});
    ScopedLogMute mute;
    ScanHarness h(rows.data());
    h.params.blocksize = blocksize;
    const int rc = h.scan(disk);
    // Read back after the scan, because a blocksize of 0 lets discovery choose the size.
    res.blocksize = h.params.blocksize;
    if (rc != 0) res.error = "scan ended with " + std::to_string(rc);
    for (const auto& entry : h.sink.files) {
      const found_record_t& f = entry.second;
      res.listed.push_back(f.name + " " + std::to_string(f.size) + (f.kept ? " kept" : " rejected"));
      if (f.kept) rebuilt.push_back(h.rebuild(disk, f));
    }
    // The harness sits in an inner scope so that it is destroyed before the disk is released.
    if (h.temp_files_left() != 0) res.error = "temporary files left behind";
  }
  disk->release(disk);
  for (const e2e_file_t& f : files) {
    std::string match;
    for (size_t i = 0; i < rebuilt.size(); i++) {
      // When several rebuilt files are equal to an original, the last index wins; match stays
      // empty when none is equal.
      if (rebuilt[i] == f.bytes) match = "kept file " + std::to_string(i);
    }
    res.matched.push_back(match);
  }
  // A nonzero scan result or leftover temporary files also make ran false, even though listed and
  // matched are filled.
  res.ran = res.error.empty();
  return res;
}
