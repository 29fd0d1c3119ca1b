/*
 * Builds paths under the two fixture roots and opens an unpacked image with disk_open. It forces
 * the requested sector size and hands back the disk wrapped in the read cache.
 */
#include "tests/support/image_fixtures.h"

#include <gtest/gtest.h>

#include "engine/disk/read_cache.h"

std::string image_fixture_path(const std::string& dir, const std::string& name) {
  return std::string(TORVA_IMAGE_FIXTURE_DIR) + "/" + dir + "/" + name + ".img";
}

std::string fixture_source_path(const std::string& dir, const std::string& name, const std::string& suffix) {
  return std::string(TORVA_FIXTURE_DIR) + "/" + dir + "/" + name + suffix;
}

disk_dev_t* image_fixture_disk(const std::string& dir, const std::string& name, uint32_t sector_size) {
  const std::string path = image_fixture_path(dir, name);
  disk_dev_t* disk = disk_open(path.c_str());
  if (disk == nullptr) {
    ADD_FAILURE() << "cannot open image fixture " << path;
    return nullptr;
  }
  // The backend's sector size is overwritten only when it differs, and disk_fix_size runs after
  // that, before the cache wrapper is added.
  if (disk->sector_size != sector_size) {
    disk->sector_size = sector_size;
    disk_fix_size(disk);
  }
  return wrap_read_cache(disk);
}
