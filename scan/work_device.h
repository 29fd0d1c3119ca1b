// Whether a folder lies on what a scan reads, so that neither the work
// folder nor recovered files are written there: writing there would
// overwrite the very bytes being recovered. The system's tables decide
// (platform/os: os_folder_against_source); a folder they cannot place is
// not proven apart, and callers treat it as on the source.
// Any thread.
#pragma once

#include <cstdint>
#include <string>

struct disk_dev_t;
struct part_rec_t;

// How a folder stands to the bytes a scan reads.
enum class SourceProof : uint32_t {
  kOff = 0,    // proven to lie elsewhere
  kOn,         // files written there can land on the scanned bytes
  kNotProven,  // where it lies could not be told
};

// Against disk's bytes [offset, offset + length).
SourceProof FolderAgainstDisk(const disk_dev_t* disk, uint64_t offset, uint64_t length, const std::string& folder);
// Against what a scan of scanned reads: its partition's range of its disk
// (the whole-disk row: all of it).
SourceProof FolderAgainstScan(const part_rec_t* scanned, const std::string& folder);

// Number of the physical drive a disk record stands for, as the volume
// listing matches drive letters to it: its drive_id, or for a disk opened by
// its letter, that letter's drive; -1 when the system does not tell.
int32_t DiskDriveNumber(const disk_dev_t* disk);
