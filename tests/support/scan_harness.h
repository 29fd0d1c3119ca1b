// Runs real scans in tests: one scan_control_t with its parameters, options
// and temporary group folders, a found-files sink that records every file's
// blocks and final size, and helpers that rebuild found files from the disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/carve/found_sink.h"
#include "engine/carve/passes.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "tests/support/temp_dir.h"

// One found file as a found-files list would hold it.
struct found_record_t {
  uint32_t group = 0;
  uint64_t number = 0;
  std::string name;                                     // temporary name after its folder
  std::vector<std::pair<uint64_t, uint32_t>> blocks;    // source offset, length
  uint64_t size = 0;                                    // recorded bytes, then the final size
  std::string ext;                                      // final extension with its dot, when kept
  bool kept = false;
  bool rejected = false;  // rejected by its own checks: listed, size cut to its data
  bool dropped = false;   // rejected without a byte of data: taken off the list
  bool cut = false;      // ended early at a block that could not be read
};

class RecordingSink : public FoundFileSink {
 public:
  void AddBlock(const found_file_t& file, disk_dev_t* disk, uint32_t blocksize, uint64_t offset,
                uint32_t length) override;
  void KeepFile(const found_file_t& file, uint64_t size, const char* ext, bool read_cut) override;
  void RejectFile(const found_file_t& file, uint64_t size) override;
  std::map<std::pair<uint32_t, uint64_t>, found_record_t> files;
  // Bytes of every block recorded, files rejected later included: what the
  // scans carved since the sink was made.
  uint64_t bytes_recorded = 0;

 private:
  // The record of the file's group and number, null when none was made.
  found_record_t* Find(const found_file_t& file);
};

class ScanHarness {
 public:
  // enable_list: the formats to register (test formats by default).
  explicit ScanHarness(format_enable_t* enable_list = nullptr);
  ~ScanHarness();
  ScanHarness(const ScanHarness&) = delete;
  ScanHarness& operator=(const ScanHarness&) = delete;

  // Scans [part_offset, part_offset + part_size) of disk (the whole disk when
  // part_size is 0). The disk stays the caller's. Clears the recorded files
  // first. Returns run_passes' result.
  int scan(disk_dev_t* disk, uint64_t part_offset = 0, uint64_t part_size = 0);

  // Reads a recorded file's bytes back from disk, as a rebuild would.
  std::vector<uint8_t> rebuild(disk_dev_t* disk, const found_record_t& f) const;
  // Kept files' rebuilt contents.
  std::vector<std::vector<uint8_t>> kept_contents(disk_dev_t* disk) const;
  // Entries left in the temporary group folders (should be none).
  int temp_files_left() const;

  // The block size the next scans carve with, as a run that found it on
  // this source before would; 0 lets each scan's discovery pass find it.
  uint32_t blocksize = 0;

  scan_control_t ctl;
  scan_params_t params;
  scan_options_t options;
  RecordingSink sink;
  TempDir work;
  std::vector<step_result_t> run_failures;  // what the runs told the user they ended on
  part_rec_t part;
};
