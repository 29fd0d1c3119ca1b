// Scan-throughput driver for bench/scan_throughput.sh.
//
//   scan_throughput make IMAGE SIZE_MIB EVERY_KIB
//       writes an image of SIZE_MIB MiB of non-repeating filler with a file
//       of the benchmark's own signature starting every EVERY_KIB KiB (0: no
//       files at all, a sparse image of zeros).
//   scan_throughput scan IMAGE WORKDIR
//       scans IMAGE as one whole-disk partition with every format the engine
//       registers, plus the benchmark signature through the user signature
//       file (WORKDIR/.gleaner.sig, found through HOME), carving into
//       WORKDIR. Prints one JSON line: bytes, seconds, files, blocks,
//       blocksize.
//
// A benchmark tool, not a feature of the program.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "engine/carve/carved_file.h"
#include "engine/carve/found_sink.h"
#include "engine/carve/passes.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "formats/formats.h"

namespace {

// The benchmark's own file signature, registered through the signature file.
const char kBenchMagic[] = "TORVA-BENCH-FILE";
const char kBenchSignatureLine[] = "tvb 0 \"TORVA-BENCH-FILE\"\n";

// Records what a found-files list would: one offset per data block.
class CountingSink : public FoundFileSink {
 public:
  void AddBlock(const found_file_t& file, disk_dev_t*, uint32_t, uint64_t offset, uint32_t) override {
    if (file.group != last_group_ || file.number != last_number_) {
      files++;
      last_group_ = file.group;
      last_number_ = file.number;
    }
    blocks.push_back(offset);
  }
  void KeepFile(const found_file_t&, uint64_t, const char*, bool) override {}
  // A rejected file stays listed; only one without a byte of data leaves.
  void RejectFile(const found_file_t&, uint64_t size) override {
    if (size == 0 && files > 0) files--;
  }
  uint64_t files = 0;
  std::vector<uint64_t> blocks;

 private:
  uint32_t last_group_ = ~0u;
  uint32_t last_number_ = ~0u;
};

int make_dir(const std::string& path) {
#ifdef _WIN32
  return _mkdir(path.c_str());
#else
  return mkdir(path.c_str(), 0755);
#endif
}

// xorshift filler: no byte run repeats, so nothing compresses or dedups.
uint64_t next_random(uint64_t* state) {
  uint64_t x = *state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return *state = x;
}

int make_image(const char* path, uint64_t size_mib, uint64_t every_kib) {
  FILE* f = fopen(path, "wb");
  if (f == nullptr) {
    fprintf(stderr, "cannot create %s\n", path);
    return 1;
  }
  const uint64_t size = size_mib << 20;
  if (every_kib == 0) {
    // No files: a sparse image of zeros.
#ifdef _WIN32
    const bool ok = _chsize_s(_fileno(f), static_cast<__int64>(size)) == 0;
#else
    const bool ok = ftruncate(fileno(f), static_cast<off_t>(size)) == 0;
#endif
    fclose(f);
    return ok ? 0 : 1;
  }
  const uint64_t every = every_kib << 10;
  std::vector<unsigned char> chunk(1 << 20);
  uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (uint64_t at = 0; at < size; at += chunk.size()) {
    for (size_t i = 0; i < chunk.size(); i += 8) {
      const uint64_t r = next_random(&state);
      memcpy(&chunk[i], &r, 8);
    }
    for (uint64_t file = (at + every - 1) / every * every; file < at + chunk.size(); file += every)
      memcpy(&chunk[file - at], kBenchMagic, sizeof(kBenchMagic) - 1);
    if (fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
      fclose(f);
      return 1;
    }
  }
  return fclose(f) == 0 ? 0 : 1;
}

int scan_image(const char* image, const std::string& work) {
  make_dir(work);
  const std::string sig_path = work + "/.gleaner.sig";
  FILE* sig = fopen(sig_path.c_str(), "wb");
  if (sig == nullptr || fputs(kBenchSignatureLine, sig) < 0 || fclose(sig) != 0) {
    fprintf(stderr, "cannot write %s\n", sig_path.c_str());
    return 1;
  }
#ifdef _WIN32
  _putenv_s("USERPROFILE", "");
  _putenv_s("HOMEPATH", "");
  _putenv_s("HOME", work.c_str());
#else
  unsetenv("USERPROFILE");
  unsetenv("HOMEPATH");
  setenv("HOME", work.c_str(), 1);
#endif

  disk_dev_t* disk = disk_open(image);
  if (disk == nullptr) {
    fprintf(stderr, "cannot open %s\n", image);
    return 1;
  }
  part_rec_t* part = part_new(nullptr);
  part->part_offset = 0;
  part->part_size = disk->usable_size;

  scan_params_t params;
  memset(&params, 0, sizeof(params));
  scan_options_t options;
  memset(&options, 0, sizeof(options));
  options.check_level = 1;
  options.enable_list = format_enable_list;
  params.disk = disk;
  params.partition = part;
  const type_group_t groups[4] = {GROUP_MUSIC, GROUP_PICTURE, GROUP_VIDEO, GROUP_OTHER};
  group_slot_t* slots[4];
  for (int i = 0; i < 4; i++) {
    const std::string dir = work + "/" + type_group_folder_name(groups[i]);
    make_dir(dir);
    slots[i] = scan_params_group_slot(&params, groups[i]);
    slots[i]->temp_dir = strdup(dir.c_str());
  }

  CountingSink sink;
  found_file_sink_set(&sink);
  scan_control_t ctl;
  ctl.params = &params;
  ctl.options = &options;

  alloc_data_t space;
  alloc_data_head_init(&space);
  sp_add_partition(part, disk, &space);
  const auto t0 = std::chrono::steady_clock::now();
  run_passes(&ctl, &space);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  found_file_sink_set(nullptr);
  location_free(&space);

  printf("{\"bytes\":%llu,\"seconds\":%.3f,\"files\":%llu,\"blocks\":%llu,\"blocksize\":%u}\n",
         static_cast<unsigned long long>(disk->usable_size), seconds, static_cast<unsigned long long>(sink.files),
         static_cast<unsigned long long>(sink.blocks.size()), params.blocksize);
  for (group_slot_t* slot : slots) free(slot->temp_dir);
  free(part);
  disk->release(disk);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "make") == 0)
    return make_image(argv[2], strtoull(argv[3], nullptr, 10), strtoull(argv[4], nullptr, 10));
  if (argc == 4 && strcmp(argv[1], "scan") == 0) return scan_image(argv[2], argv[3]);
  fprintf(stderr,
          "usage: scan_throughput make IMAGE SIZE_MIB EVERY_KIB\n"
          "       scan_throughput scan IMAGE WORKDIR\n");
  return 2;
}
