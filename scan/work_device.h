// Whether a folder lies on the disk being scanned, so that neither the work
// folder nor recovered files are written there: writing there would
// overwrite the free space being recovered. A partition of the scanned disk,
// a mapped device built on it, or a loop device whose file lies on it,
// counts as the scanned disk; for an image file, a file system a loop
// device serves from that very file does.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

struct disk_dev_t;
struct part_rec_t;

// True when folder lies on source or on a device that rests on it; false
// when it does not, or when that cannot be told.
bool WorkFolderOnSource(const disk_dev_t* source, const std::string& folder);

// Where the volume holding folder lies on source, in bytes, when it is a
// partition of source whose place the system tells; false otherwise.
bool FolderPartitionRange(const disk_dev_t* source, const std::string& folder, uint64_t* offset, uint64_t* length);

// True when files written into folder could land on what a scan of scanned
// reads: folder lies on its disk (WorkFolderOnSource), unless the scan
// covers one partition and folder's volume is a partition of the disk
// that lies wholly outside it. The recovery asks this of every folder it
// is to write into, however the folder was chosen.
bool FolderOnScannedArea(const part_rec_t* scanned, const std::string& folder);

// Number of the physical drive a disk record stands for, as the volume
// listing matches drive letters to it: its drive_id, or for a disk opened by
// its letter, that letter's drive; -1 when the system does not tell.
int32_t DiskDriveNumber(const disk_dev_t* disk);
// DiskDriveNumber of a record opened from a device path (\\.\PhysicalDriveN
// or \\.\X:); -1 for an image file (tests, the headless driver: writing
// beside it cannot touch its bytes).
int32_t SourceDriveNumber(const disk_dev_t* source);

