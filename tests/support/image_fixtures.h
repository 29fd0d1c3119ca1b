// Disk-image fixtures committed as tests/fixtures/<dir>/<name>.img.xz and
// unpacked at build time into TORVA_IMAGE_FIXTURE_DIR, opened through the
// build's real disk backend (POSIX natively, Win32 under Wine) and wrapped
// in the read cache, as the program reads a disk.
#pragma once

#include <cstdint>
#include <string>

#include "engine/disk/disk.h"

// The unpacked image's path.
std::string image_fixture_path(const std::string& dir, const std::string& name);
// The committed expected answer beside the compressed image
// (tests/fixtures/<dir>/<name><suffix>).
std::string fixture_source_path(const std::string& dir, const std::string& name, const std::string& suffix);

// Opens the image read-only as a disk with the given sector size (an image
// file reports none: a 4096 fixture stands for a 4Kn device). Null, with a
// gtest failure added, when it cannot be opened. Release with
// disk->release(disk).
disk_dev_t* image_fixture_disk(const std::string& dir, const std::string& name, uint32_t sector_size);
