// Whether a folder lies on the disk being scanned, so the work folder can be
// kept off it: writing there would overwrite the free space being recovered.
// A partition of the scanned disk, or a mapped device built on it, counts as
// the scanned disk.
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct disk_dev_t;

// True when folder lies on source or on a device that rests on it; false
// when it does not, or when that cannot be told.
bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder);

// Number of the physical drive source was opened from: N for
// \\.\PhysicalDriveN, the drive of the letter's volume for \\.\X:; -1 for
// an image file (tests, the headless driver: writing beside it cannot
// touch its bytes) or when the system does not tell.
int32_t SourceDriveNumber(const disk_dev_t* source);

#ifndef _WIN32
// Where the block-device tree of the system is read (the kernel's /sys); a
// test points it at a tree of its own.
void SetSysfsRootForTest(const std::string& root);

// The block devices that device number dev rests on: itself, the whole disk
// of a partition, and the devices a mapped device (LVM, dm-crypt, md) is
// built from, recursively, as the sysfs tree tells.
std::vector<uint64_t> BlockDeviceStack(uint64_t dev);
#endif
