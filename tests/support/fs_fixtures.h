// File-system fixtures: images made by the real tools, committed as
// <name>.sparse.gz under tests/fixtures/fs (see make_fs_fixtures.sh and
// sparsify.py there), loaded onto an in-memory sparse disk.
#pragma once

#include <cstdint>
#include <string>

#include "engine/disk/disk.h"

// The fixture's image on a new in-memory disk of the image's size with the
// given sector size; null (with a gtest failure added) when the file is
// missing or malformed. Release with disk->release(disk).
disk_dev_t* fs_fixture_disk(const std::string& name, uint32_t sector_size);
