// Whether a folder lies on the disk being scanned, so the work folder can be
// kept off it: writing there would overwrite the free space being recovered.
// A partition of the scanned disk, or a mapped device built on it, counts as
// the scanned disk.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

struct disk_dev_t;

// True when folder lies on source or on a device that rests on it; false
// when it does not, or when that cannot be told.
bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder);

// Number of the physical drive a disk record stands for, as the volume
// listing matches drive letters to it: its drive_id, or for a disk opened by
// its letter, that letter's drive; -1 when the system does not tell.
int32_t DiskDriveNumber(const disk_dev_t* disk);
// DiskDriveNumber of a record opened from a device path (\\.\PhysicalDriveN
// or \\.\X:); -1 for an image file (tests, the headless driver: writing
// beside it cannot touch its bytes).
int32_t SourceDriveNumber(const disk_dev_t* source);

