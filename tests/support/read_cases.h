// The table of reads that every disk backend must answer alike: aligned and
// unaligned, inside one sector and across many, larger than the bounce
// buffer, crossing the device end, starting at it and beyond it. Each read
// is checked against the pattern the image was made from.
#pragma once

#include <cstdint>
#include <string>

#include "engine/disk/disk.h"

// Image sizes the backends are tested on: whole sectors, and one that ends
// inside a sector.
constexpr uint64_t kImageSizeWhole = (1u << 20) + 3 * 512;
constexpr uint64_t kImageSizeOdd = (1u << 20) + 3 * 512 + 100;

// Runs every row of the table on disk (an image of image_size bytes of the
// pattern seed) with gtest expectations naming the row.
void check_pattern_reads(disk_dev_t* disk, uint32_t seed, uint64_t image_size, const std::string& label);
