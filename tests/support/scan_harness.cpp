/*
 * Runs the carving passes on a caller's disk and records what they report. ScanHarness owns one
 * scan_control_t that points at its own parameters, options and a temporary folder per type group.
 * Each scan installs RecordingSink as the global found-file sink, which gathers blocks per group
 * and number and then marks files kept, rejected or dropped. Afterwards rebuild reads those blocks
 * back from the same disk.
 */
#include "tests/support/scan_harness.h"

#include <cstdlib>
#include <cstring>

#include "engine/carve/carved_file.h"
#include "engine/carve/search_space.h"
#include "platform/os/os.h"
#include "tests/support/test_format.h"

namespace {

// The four groups, in the order of their slots in the run parameters.
const type_group_t kGroups[4] = {GROUP_MUSIC, GROUP_PICTURE, GROUP_VIDEO, GROUP_OTHER};

// Installed as ctl.report_failure with ctl.host set to the harness, so each reported step lands in
// run_failures.
void record_failure(void* host, step_result_t step) { static_cast<ScanHarness*>(host)->run_failures.push_back(step); }

}  // namespace

void RecordingSink::AddBlock(const found_file_t& file, disk_dev_t*, uint32_t, uint64_t offset, uint32_t length) {
  // operator[] makes the record on a file's first block, and the identity fields are filled only
  // then.
  found_record_t& f = files[{file.group, file.number}];
  if (f.blocks.empty()) {
    f.group = file.group;
    f.number = file.number;
    f.name = file.name;
  }
  f.blocks.push_back({offset, length});
  f.size += length;
  bytes_recorded += length;
}

found_record_t* RecordingSink::Find(const found_file_t& file) {
  auto it = files.find({file.group, file.number});
  return it != files.end() ? &it->second : nullptr;
}

void RecordingSink::RejectFile(const found_file_t& file, uint64_t size) {
  found_record_t* f = Find(file);
  if (f == nullptr) return;
  if (size == 0) {
    f->dropped = true;
    return;
  }
  f->rejected = true;
  if (size < f->size) {
    f->size = size;
    // Only the blocks that hold its bytes stay.
    uint64_t counted = 0;
    size_t keep = 0;
    while (keep < f->blocks.size() && counted < size) counted += f->blocks[keep++].second;
    f->blocks.resize(keep);
  }
}

void RecordingSink::KeepFile(const found_file_t& file, uint64_t size, const char* ext, bool read_cut) {
  found_record_t* f = Find(file);
  if (f == nullptr) return;
  f->size = size;
  f->ext = ext;
  f->kept = true;
  if (read_cut) f->cut = true;
}

ScanHarness::ScanHarness(format_enable_t* enable_list) {
  memset(&params, 0, sizeof(params));
  memset(&options, 0, sizeof(options));
  memset(&part, 0, sizeof(part));
  options.check_level = 1;
  options.enable_list = enable_list != nullptr ? enable_list : test_format_enable_list;
  ctl.params = &params;
  ctl.options = &options;
  ctl.report_failure = record_failure;
  ctl.host = this;
  for (type_group_t g : kGroups)
    scan_params_group_slot(&params, g)->temp_dir = strdup(work.file(type_group_folder_name(g)).c_str());
}

ScanHarness::~ScanHarness() {
  for (type_group_t g : kGroups) free(scan_params_group_slot(&params, g)->temp_dir);
  // The global sink is cleared only while it still points at this harness's sink.
  if (found_file_sink_get() == &sink) found_file_sink_set(nullptr);
}

int ScanHarness::scan(disk_dev_t* disk, uint64_t part_offset, uint64_t part_size) {
  sink.files.clear();
  run_failures.clear();
  // Empty group folders for each scan; links in them are removed as links.
  for (type_group_t g : kGroups) {
    const char* name = type_group_folder_name(g);
    os_delete_tree(work.file(name), name);
    make_folder(work.file(name));
  }
  part.part_offset = part_offset;
  part.part_size = part_size != 0 ? part_size : disk->usable_size - part_offset;
  params.disk = disk;
  params.partition = &part;
  params.offset = 0;
  ctl.stop = 0;
  ctl.device_lost = 0;
  if (blocksize != 0) {
    params.blocksize = blocksize;
    ctl.blocksize_source = scan_source_identity(&params);
  }
  // The sink is global only for the length of run_passes, and the search space built from the
  // partition is freed after it.
  found_file_sink_set(&sink);
  alloc_data_t space;
  alloc_data_head_init(&space);
  sp_add_partition(&part, disk, &space);
  const int result = run_passes(&ctl, &space);
  location_free(&space);
  found_file_sink_set(nullptr);
  return result;
}

std::vector<uint8_t> ScanHarness::rebuild(disk_dev_t* disk, const found_record_t& f) const {
  std::vector<uint8_t> out;
  uint64_t remaining = f.size;
  for (const auto& block : f.blocks) {
    if (remaining == 0) break;
    // The last block is read only up to the remaining size: size 5000 over two 4096-byte blocks
    // reads 4096, then 904.
    const uint32_t n = static_cast<uint32_t>(remaining < block.second ? remaining : block.second);
    std::vector<uint8_t> buf(n);
    // A short or failed read gives an empty vector, as does a size that reaches past the blocks.
    if (disk->pread(disk, buf.data(), n, block.first) != static_cast<int32_t>(n)) return {};
    out.insert(out.end(), buf.begin(), buf.end());
    remaining -= n;
  }
  if (remaining != 0) return {};  // the size reaches past the recorded blocks
  return out;
}

std::vector<std::vector<uint8_t>> ScanHarness::kept_contents(disk_dev_t* disk) const {
  std::vector<std::vector<uint8_t>> out;
  for (const auto& entry : sink.files)
    if (entry.second.kept) out.push_back(rebuild(disk, entry.second));
  return out;
}

int ScanHarness::temp_files_left() const {
  int n = 0;
  for (type_group_t g : kGroups) {
    const int c = count_entries(work.file(type_group_folder_name(g)));
    // count_entries gives -1 for a folder it cannot list, and such a folder adds nothing.
    if (c > 0) n += c;
  }
  return n;
}
