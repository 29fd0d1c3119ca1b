// Headless scan driver: scans an image file as a whole disk through the real
// scan context and worker, then recovers every found file into
// DEST/TorvaRecoveryDir.N as the program would, and prints one JSON line.
// A test and benchmark tool, not a feature of the program.
// Exit status: 0 all recovered; 1 the image could not be read, or the
// source was lost during the scan (the files found before are recovered
// all the same, as far as they were read, from the source if it reads
// again); 2 usage; 3 some files failed to recover; 4 the scan did not
// complete for another reason (nothing is recovered then); 5 all
// recovered, but part of the source could not be read (unreadable_bytes,
// and the files cut there: files_cut); 6 DEST refused before anything was
// read, as the program's first page refuses it: it lies on the image (also
// through a partition or loop device of it, a link or a bind mount), or
// cannot be shown to lie elsewhere, or takes no files.
//
// The JSON line counts, besides what was found and recovered, the bytes the
// scan could not read, the files it cut at an unreadable area (recovered as
// far as they could be read, counted in recovered_cut and not in
// recovered), the files their own checks rejected (listed and recovered up
// to their last block of data: found_rejected of the found ones,
// recovered_rejected and not recovered), and whether the source was lost.
//
//   scan_image [--groups all|video,picture,music,other] [--no-recover]
//              [--wait-for-source SECONDS] [--list FILE] [--progress FILE]
//              [--stop-at BYTES] IMAGE DEST
//   scan_image --formats
//   scan_image --partitions IMAGE
//
// --wait-for-source: when the source is lost (a card pulled out, or one
// that answers nothing), during the scan or before the recovery reads it,
// wait up to SECONDS for it to read again, asking it every 50 ms (as a user
// puts a card back): opened again by its name when the old handle reads
// nothing. The scan then goes on from where it stopped, to its end; the
// recovery reads it as it reads now. Without it, a lost source ends the
// scan with what it found, and the recovery of files from a source that
// does not read writes nothing.
//
// --list writes every listed entry to FILE after the scan, one JSON line
// each: {"group","name","size","rejected","cut","runs"}: its group folder,
// its name, its size, whether its checks rejected it or it was cut at an
// unreadable area, and the byte ranges [offset, length] of the source it is
// rebuilt from, in order (its recorded blocks, merged where they follow
// each other, up to its size).
//
// --progress writes what the progress window would show during the scan,
// twice a second, one JSON line each: {"seconds","percent","stage"}: the
// time since the scan started, the percentage a progress tick shows and
// whether the scan reads the source or its damaged areas again.
//
// --stop-at stops the scan as the user's Cancel does once its carving has
// come BYTES into the image (published about once a second, so a little
// further): the scan does not complete (exit status 4) and nothing is
// recovered; the JSON line's scanned_bytes and unreadable_scanned_bytes are
// what the windows' box would say of it.
//
// --formats prints the catalogue instead: one JSON line per format, with
// whether a run registers it ("on") and whether its module is written
// ("built").
//
// --partitions prints what the disk page lists for the image, read as the
// program reads a disk: one JSON line per partition in the page's order,
// {"kind","number","offset","size","type","fs","label"}: the partition-table
// kind, the partition number (null for the whole disk), offset and size in
// bytes, the type and file-system names as the program shows them (fs null
// when the program has no name for it) and the label. Every partition is
// listed, lettered or not: an image has no drive letters.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "formats/formats.h"
#include "platform/os/os.h"
#include "scan/destination.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "scan/scan_file.h"
#include "scan/scan_host.h"

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace {

// No windows: boxes go to the standard error stream, there is no chooser
// and no progress window.
class HeadlessHost : public ScanHost {
 public:
  void ShowOutcome(Outcome outcome) override {
    fprintf(stderr, "scan_image: information box: %s\n", OutcomeName(outcome));
  }
  // Waits up to wait_seconds from the first ask of each loss, 50 ms an ask.
  bool WaitForSource(bool during_scan, uint32_t attempt) override {
    if (wait_seconds <= 0) return false;
    if (attempt == 0) {
      waiting_since = std::chrono::steady_clock::now();
      fprintf(stderr, "scan_image: the source cannot be read %s; waiting up to %.1f s for it\n",
              during_scan ? "during the scan" : "before the recovery", wait_seconds);
    }
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - waiting_since).count() >= wait_seconds) {
      fprintf(stderr, "scan_image: the source did not read again within %.1f s\n", wait_seconds);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
  }
  double wait_seconds = 0;
  std::chrono::steady_clock::time_point waiting_since;
  std::string ChooseSaveFolder() override { return std::string(); }
  std::string SourceRoot() override { return std::string(); }
  bool HasProgressWindow() override { return false; }
  bool ProgressDone() override { return true; }
  void SendProgress(uint32_t, intptr_t) override {}
  void ShowScanStage(ScanStage) override {}
  void StartProgressTimer() override {}
  void StopProgressTimer() override {}
  void EnableRecoverButton() override {}
  void UpdateTabLayout() override {}
};

int Usage(const char* why) {
  fprintf(stderr,
          "scan_image: %s\nusage: scan_image [--groups all|video,picture,music,other] [--no-recover]\n"
          "                  [--wait-for-source SECONDS] [--list FILE] [--progress FILE]\n"
          "                  [--stop-at BYTES] IMAGE DEST\n"
          "       scan_image --formats\n"
          "       scan_image --partitions IMAGE\n",
          why);
  return 2;
}

// Writes text as a JSON string.
void PrintJsonString(const char* text) {
  putchar('"');
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++) {
    if (*p == '"' || *p == '\\') {
      printf("\\%c", *p);
    } else if (*p < 0x20) {
      printf("\\u%04x", *p);
    } else {
      putchar(*p);
    }
  }
  putchar('"');
}

// One JSON line per catalogue row, registrable rows first in their order.
int PrintFormats() {
  for (size_t i = 0; i < format_descriptors_count; i++) {
    const format_descriptor_t* d = format_descriptors_all[i];
    const bool listed = i < format_enable_count;
    fputs("{\"ext\":", stdout);
    PrintJsonString(d->ext);
    fputs(",\"name\":", stdout);
    PrintJsonString(d->format_name);
    fputs(",\"group\":", stdout);
    PrintJsonString(type_group_folder_name(d->type_group));
    printf(",\"on\":%d,\"built\":%d}\n", listed && d->on_by_default != 0 ? 1 : 0, format_is_built(d) ? 1 : 0);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

// Whether the image opens as the program opens a disk and is not empty;
// when not, says so on the standard error stream.
bool ImageReadable(const std::string& image) {
  disk_dev_t* probe = disk_open(image.c_str());
  const bool readable = probe != nullptr && probe->usable_size != 0;
  if (probe) probe->release(probe);
  if (!readable) fprintf(stderr, "scan_image: cannot open %s as a readable, non-empty image\n", image.c_str());
  return readable;
}

// The disk page's listing of the image: the scan context reads the disk's
// table as the page does, the whole disk included.
int PrintPartitions(const std::string& image) {
  if (!ImageReadable(image)) return 1;
  CScanContext ctx;
  ctx.disk_source = [image]() { return disk_list_add(nullptr, disk_open(image.c_str())); };
  ctx.RefreshDiskList();
  if (ctx.partition_lists.empty()) {
    fprintf(stderr, "scan_image: no disk for %s\n", image.c_str());
    return 1;
  }
  for (const part_node_t* n = ctx.partition_lists.back(); n != nullptr; n = n->next) {
    const part_rec_t* p = n->part;
    // Links of an extended chain are no partitions; the page skips them.
    if (p->part_status == STATUS_EXT_LINK) continue;
    fputs("{\"kind\":", stdout);
    PrintJsonString(p->arch != nullptr ? p->arch->name : "");
    if (p->part_order == PART_ORDER_NONE)
      fputs(",\"number\":null", stdout);
    else
      printf(",\"number\":%u", p->part_order);
    printf(",\"offset\":%llu,\"size\":%llu,\"type\":", static_cast<unsigned long long>(p->part_offset),
           static_cast<unsigned long long>(p->part_size));
    char type[kPartTypeTextSize];
    PrintJsonString(part_type_text(p, type, sizeof type));
    fputs(",\"fs\":", stdout);
    const char* fs = none_type_name(p);
    if (fs != nullptr)
      PrintJsonString(fs);
    else
      fputs("null", stdout);
    fputs(",\"label\":", stdout);
    PrintJsonString(p->volume_name);
    fputs("}\n", stdout);
  }
  return fflush(stdout) == 0 ? 0 : 1;
}

// Parses "all" or a comma list of group names into a mask; 0 when invalid.
uint32_t ParseGroups(const std::string& text) {
  if (text == "all") return GROUP_ALL;
  uint32_t mask = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    std::string word = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (word == "video") mask |= GROUP_VIDEO;
    else if (word == "picture") mask |= GROUP_PICTURE;
    else if (word == "music") mask |= GROUP_MUSIC;
    else if (word == "other") mask |= GROUP_OTHER;
    else return 0;
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return mask;
}

uint64_t PeakRssKb() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS pmc{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc)) return pmc.PeakWorkingSetSize / 1024;
  return 0;
#else
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<uint64_t>(ru.ru_maxrss);
#endif
}

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Writes the listed entries for --list; false when the file cannot be
// written.
bool WriteList(CFoundFileList* found, const std::string& path) {
  FILE* out = fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  for (uint32_t group : {GROUP_VIDEO, GROUP_PICTURE, GROUP_MUSIC, GROUP_OTHER}) {
    for (auto& f : found->Snapshot(group)) {
      if (!f->disk) continue;
      fprintf(out, "{\"group\":\"%s\",\"name\":\"%s\",\"size\":%llu,\"rejected\":%s,\"cut\":%s,\"runs\":[",
              type_group_folder_name(group), f->name, static_cast<unsigned long long>(f->size),
              f->rejected ? "true" : "false", f->read_cut ? "true" : "false");
      uint64_t left = f->size, run_start = 0, run_len = 0;
      bool first = true;
      for (uint64_t b : f->blocks) {
        if (left == 0) break;
        const uint64_t n = left < f->chunk ? left : f->chunk;
        if (run_len != 0 && run_start + run_len == b) {
          run_len += n;
        } else {
          if (run_len != 0) {
            fprintf(out, "%s[%llu,%llu]", first ? "" : ",", static_cast<unsigned long long>(run_start),
                    static_cast<unsigned long long>(run_len));
            first = false;
          }
          run_start = b;
          run_len = n;
        }
        left -= n;
      }
      if (run_len != 0)
        fprintf(out, "%s[%llu,%llu]", first ? "" : ",", static_cast<unsigned long long>(run_start),
                static_cast<unsigned long long>(run_len));
      fprintf(out, "]}\n");
    }
  }
  return fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t mask = GROUP_ALL;
  bool recover = true;
  double wait_for_source = 0;
  std::string image, dest, list_file, progress_file;
  uint64_t stop_at = 0;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--groups") {
      if (++i >= argc) return Usage("--groups needs a value");
      mask = ParseGroups(argv[i]);
      if (mask == 0) return Usage("unknown group list");
    } else if (a == "--formats") {
      return PrintFormats();
    } else if (a == "--partitions") {
      if (i + 2 != argc) return Usage("--partitions takes one IMAGE");
      return PrintPartitions(argv[i + 1]);
    } else if (a == "--no-recover") {
      recover = false;
    } else if (a == "--list") {
      if (++i >= argc) return Usage("--list needs a file");
      list_file = argv[i];
    } else if (a == "--stop-at") {
      if (++i >= argc) return Usage("--stop-at needs a number of bytes");
      char* end = nullptr;
      stop_at = strtoull(argv[i], &end, 10);
      if (end == argv[i] || *end != 0 || stop_at == 0) return Usage("--stop-at needs a number of bytes");
    } else if (a == "--progress") {
      if (++i >= argc) return Usage("--progress needs a file");
      progress_file = argv[i];
    } else if (a == "--wait-for-source") {
      if (++i >= argc) return Usage("--wait-for-source needs a number of seconds");
      char* end = nullptr;
      wait_for_source = strtod(argv[i], &end);
      if (end == argv[i] || *end != 0 || wait_for_source < 0) return Usage("--wait-for-source needs a number of seconds");
    } else if (!a.empty() && a[0] == '-') {
      return Usage("unknown option");
    } else if (image.empty()) {
      image = a;
    } else if (dest.empty()) {
      dest = a;
    } else {
      return Usage("too many arguments");
    }
  }
  if (image.empty() || dest.empty()) return Usage("IMAGE and DEST are required");
  if (!os_file_exists(dest)) {
    fprintf(stderr, "scan_image: the destination folder %s does not exist\n", dest.c_str());
    return 2;
  }
  if (!os_is_directory(dest)) return Usage("DEST is not a folder");

  if (!ImageReadable(image)) return 1;

  HeadlessHost host;
  host.wait_seconds = wait_for_source;
  CScanContext ctx;
  ctx.owner = &host;
  ctx.disk_source = [image]() { return disk_list_add(nullptr, disk_open(image.c_str())); };
  ctx.RefreshDiskList();
  part_rec_t* whole = nullptr;
  for (part_rec_t* p : ctx.volumes)
    if (p->part_offset == 0 && ctx.disks && p->part_size == ctx.disks->disk->usable_size) whole = p;
  if (whole == nullptr) {
    fprintf(stderr, "scan_image: no whole-disk entry for %s\n", image.c_str());
    return 1;
  }
  ctx.selected = whole;
  ctx.count_mask = mask;
  ctx.recover_mask = mask;
  if (!ctx.SetDestination(dest)) {
    fprintf(stderr, "scan_image: DEST is %u bytes long; the program takes folders of at most %u bytes\n",
            static_cast<unsigned>(dest.size()), static_cast<unsigned>(sizeof ctx.dest_dir - 1));
    return 2;
  }

  // As the program's first page does once the disk is listed: nothing is
  // tried in a folder until it is shown to lie off what the scan reads.
  const DestinationRefusal refusal = CheckDestination(dest, RecoverySourceOf(whole, ""));
  if (refusal != DestinationRefusal::kNone) {
    fprintf(stderr, "scan_image: DEST %s is refused: %s\n", dest.c_str(), OutcomeName(RefusalOutcome(refusal)));
    return 6;
  }

  CScanFile worker;
  worker.scan_context = &ctx;
  ctx.stop_requested = 0;
  const auto t_scan = std::chrono::steady_clock::now();
  // The progress ticks, as the windows take them, and the stop, from a
  // thread of their own while the scan runs.
  std::atomic<bool> scan_over{false};
  std::thread ticks;
  FILE* progress_out = nullptr;
  if (!progress_file.empty()) {
    progress_out = fopen(progress_file.c_str(), "w");
    if (progress_out == nullptr) return Usage("cannot write the --progress file");
  }
  if (progress_out != nullptr || stop_at != 0) {
    ticks = std::thread([&]() {
      for (uint32_t n = 1; !scan_over.load(); n++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (worker.scanning.load() == 0) continue;
        const scan_params_t* p = ctx.params;
        const uint64_t at = p->offset;
        if (stop_at != 0 && p->pass_status != PASS_DISCOVERY && at != kOffsetUnset && at >= stop_at)
          ctx.stop_requested = 1;
        if (progress_out == nullptr || n % 10 != 0) continue;
        fprintf(progress_out, "{\"seconds\":%.1f,\"percent\":%u,\"stage\":\"%s\"}\n", SecondsSince(t_scan),
                worker.ShownPercent(), worker.Stage() == ScanStage::kComingBack ? "coming back" : "reading");
        fflush(progress_out);
      }
    });
  }
  worker.Scan();
  const double scan_seconds = SecondsSince(t_scan);
  scan_over = true;
  if (ticks.joinable()) ticks.join();
  if (progress_out != nullptr) fclose(progress_out);
  const bool lost = ctx.device_lost != 0;
  if (lost) fprintf(stderr, "scan_image: reading %s failed during the scan\n", image.c_str());
  // A scan that stopped early (no work folder, a temporary file that could
  // not be made or written) found only part of what is there. One that
  // lost its source keeps what it found before, as the windows do.
  const bool complete = ctx.ScanCompleted() && !lost;
  if (!complete && !lost) fprintf(stderr, "scan_image: the scan of %s did not complete\n", image.c_str());
  const uint64_t unreadable = ctx.control.unreadable_bytes.load();
  const uint32_t cut = ctx.control.files_cut.load();
  if (unreadable != 0 || cut != 0)
    fprintf(stderr, "scan_image: %llu bytes of %s could not be read; %u files were cut there\n",
            static_cast<unsigned long long>(unreadable), image.c_str(), cut);

  CFoundFileList* found = GetFoundFileList();
  if (!list_file.empty() && !WriteList(found, list_file)) {
    fprintf(stderr, "scan_image: cannot write %s\n", list_file.c_str());
    return 2;
  }
  const uint32_t n_video = found->Count(GROUP_VIDEO), n_picture = found->Count(GROUP_PICTURE),
                 n_music = found->Count(GROUP_MUSIC), n_other = found->Count(GROUP_OTHER);
  uint32_t n_rejected = 0;
  for (uint32_t group : {GROUP_VIDEO, GROUP_PICTURE, GROUP_MUSIC, GROUP_OTHER})
    for (auto& f : found->Snapshot(group))
      if (f->disk && f->rejected) n_rejected++;
  uint64_t recovered = 0, recovered_cut = 0, recovered_rejected = 0, failed = 0;
  double recover_seconds = 0;
  if (recover && (complete || lost)) {
    uint64_t ticked = 0;
    for (const RecoverGroupPass& pass : RecoverGroupPasses(mask)) {
      for (auto& f : found->Snapshot(pass.group)) {
        f->selected = 1;
        if (f->disk) ticked++;
      }
    }
    const auto t_rec = std::chrono::steady_clock::now();
    const RecoveryReport r = worker.Recover();
    recover_seconds = SecondsSince(t_rec);
    // The recovery's end as it counted it: only files that are in the
    // destination when it ends.
    fprintf(stderr, "scan_image: recovery %s: of %u files %u recovered whole, %u in part, %u not at all%s%s\n",
            RecoveryEndName(r.end), r.ticked, r.whole, r.in_part, r.not_written,
            r.error_file.empty() ? "" : "; those not whole are named in ", r.error_file.c_str());
    // Count what really arrived in the output folders (more than one when
    // a full destination was replaced).
    for (const RecoverGroupPass& pass : RecoverGroupPasses(mask)) {
      for (auto& f : found->Snapshot(pass.group)) {
        if (!f->selected || !f->disk) continue;
        bool there = false;
        for (const std::string& out : r.output_folders)
          there = there || os_file_exists((pass.folder ? out + "/" + pass.folder : out) + "/" + f->name);
        if (there) (f->read_cut ? recovered_cut : f->rejected ? recovered_rejected : recovered)++;
      }
    }
    failed = ticked - recovered - recovered_cut - recovered_rejected;
  }

  uint64_t bytes = whole->part_size;
  printf("{\"bytes\":%llu,\"scan_complete\":%s,\"source_lost\":%s,\"scan_seconds\":%.3f,\"recover_seconds\":%.3f,"
         "\"found\":{\"video\":%u,\"picture\":%u,\"music\":%u,\"other\":%u},\"found_rejected\":%u,"
         "\"unreadable_bytes\":%llu,\"failed_reads\":%llu,\"files_cut\":%u,"
         "\"recovered\":%llu,\"recovered_cut\":%llu,\"recovered_rejected\":%llu,\"failed\":%llu,"
         "\"peak_rss_kb\":%llu,\"scanned_bytes\":%llu,\"unreadable_scanned_bytes\":%llu}\n",
         static_cast<unsigned long long>(bytes), complete ? "true" : "false", lost ? "true" : "false", scan_seconds,
         recover_seconds, n_video, n_picture, n_music, n_other, n_rejected, static_cast<unsigned long long>(unreadable),
         static_cast<unsigned long long>(ctx.control.read_map.failed_reads), cut,
         static_cast<unsigned long long>(recovered), static_cast<unsigned long long>(recovered_cut),
         static_cast<unsigned long long>(recovered_rejected), static_cast<unsigned long long>(failed), static_cast<unsigned long long>(PeakRssKb()),
         static_cast<unsigned long long>(worker.ScannedBytes()), static_cast<unsigned long long>(worker.UnreadableScannedBytes()));
  if (lost) return 1;
  if (!complete) return 4;
  if (failed != 0) return 3;
  return unreadable != 0 || cut != 0 ? 5 : 0;
}
