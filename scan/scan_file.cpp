#include "scan/scan_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/read_cache.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "scan/destination.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "scan/scan_host.h"
#include "scan/work_device.h"

namespace {

// Free bytes below which a failed write counts as a full destination.
constexpr uint64_t kDiskFullBytes = 512;

// How much more a byte of the come-back walk costs than a byte of the first
// pass, for the share of the bar kept for the walk: the first pass reads
// 512 KiB at a time, the walk reads the areas it stepped over at their
// edges, a sector or a few at a time, with failed reads among them. The
// share never exceeds the first pass's, so a card failing everywhere still
// shows its first pass moving.
constexpr uint64_t kComeBackWeight = 16;

// Appends text as UTF-16LE units (the names written here are ASCII).
void AppendUnits(std::vector<unsigned char>* out, const std::string& text) {
  for (unsigned char c : text) {
    out->push_back(c);
    out->push_back(0);
  }
}

std::string OutputFolder(const std::string& root, int number) {
  char name[40];
  engine_snprintf(name, sizeof name, kRecoveryDirPattern, number);
  return root + "/" + name;
}

// Places of a source asked whether it reads before a recovery: the first
// blocks of its first ticked files. One bad sector there must not pass for
// a source that is gone, so a few are asked before it counts as gone.
constexpr size_t kSourceChecks = 8;

// Whether every source the ticked files of mask's groups are read from
// reads now at one of the places the scan read (the first blocks of its
// ticked files). A card pulled out and put back is opened again by its
// name (disk_source_answers): the old handle reads nothing. While one does
// not read, the host waits for it; false when the host gave it up.
bool SourcesAnswer(ScanHost* host, uint32_t mask) {
  std::vector<std::pair<disk_dev_t*, std::vector<uint64_t>>> sources;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(mask)) {
    for (const auto& f : GetFoundFileList()->Snapshot(pass.group)) {
      if (!f || !f->selected || !f->disk || f->blocks.empty()) continue;
      disk_dev_t* disk = f->disk.get();
      auto it = std::find_if(sources.begin(), sources.end(), [disk](const auto& s) { return s.first == disk; });
      if (it == sources.end()) it = sources.insert(sources.end(), {disk, {}});
      if (it->second.size() < kSourceChecks) it->second.push_back(f->blocks.front());
    }
  }
  for (const auto& s : sources) {
    auto answers = [&s]() {
      for (uint64_t at : s.second)
        if (disk_source_answers(s.first, at)) return true;
      return false;
    };
    for (uint32_t attempt = 0; !answers(); attempt++) {
      if (attempt == 0) log_write(ENGINE_LOG_WARNING, "The source %s cannot be read: waiting for it\n", s.first->device_name);
      if (!host->WaitForSource(false, attempt)) return false;
    }
  }
  return true;
}

}  // namespace

int NextRecoveryDirNumber(const std::string& root, int after) {
  // A bound no real destination reaches; past it the last number is reused
  // rather than looping for ever.
  constexpr int kMaxRecoveryDirs = 1000000;
  // The search goes on from a number known to be taken while that folder
  // still stands, instead of asking again for every number below it.
  int n = after > 0 && after < kMaxRecoveryDirs && os_file_exists(OutputFolder(root, after)) ? after + 1 : 1;
  while (n < kMaxRecoveryDirs && os_file_exists(OutputFolder(root, n))) n++;
  return n;
}

ScanHost* CScanFile::Host() const { return scan_context->owner; }

DestinationRefusal CScanFile::CheckForRecovery(const std::string& folder, bool chosen_now) const {
  const part_rec_t* scanned = scan_context->selected;
  RecoverySource source = RecoverySourceOf(scanned, chosen_now ? Host()->SourceRoot() : std::string());
  // A destination set before (the first page took it) passed the rules of
  // drive letters then; what may have changed since is the folder itself,
  // and where the system's tables place it.
  if (!chosen_now) source.whole_disk = nullptr;
  const DestinationRefusal refusal = CheckDestination(folder, source);
  if (refusal != DestinationRefusal::kNone) return refusal;
  std::vector<const disk_dev_t*> checked;
  if (scanned != nullptr) checked.push_back(scanned->disk);
  CFoundFileList* found = GetFoundFileList();
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask)) {
    for (const auto& f : found->Snapshot(pass.group)) {
      if (!f || !f->selected || !f->disk) continue;
      const disk_dev_t* disk = f->disk.get();
      if (std::find(checked.begin(), checked.end(), disk) != checked.end()) continue;
      checked.push_back(disk);
      switch (FolderAgainstDisk(disk, 0, UINT64_MAX, folder)) {
        case SourceProof::kOn:
          return DestinationRefusal::kOnSource;
        case SourceProof::kNotProven:
          return DestinationRefusal::kNotProven;
        case SourceProof::kOff:
          break;
      }
    }
  }
  return DestinationRefusal::kNone;
}

// "error.txt" in the recovery's numbered output folder: "error:%d" as 20
// UTF-16 units, then one line "error:%d <group folder>/<name>" per file not
// written whole (13, the data is invalid: its checks rejected it; 23, a bad
// sector: cut at one; else the error that kept it out), so every such file
// is named. The numbers are Windows' codes on every system
// (os_last_error). Not in the working folder: that
// may be any folder (the system folder, for an elevated program on
// Windows), and nothing is written there.
std::string CScanFile::WriteErrorFile(const std::string& out, const std::vector<FailedFile>& failed) {
  const int err = failed.front().err;
  char text[20] = {};
  engine_snprintf(text, sizeof text, "error:%d", err);
  std::vector<unsigned char> units(40, 0);
  for (size_t i = 0; i < 20 && text[i] != 0; i++) units[2 * i] = static_cast<unsigned char>(text[i]);
  for (const FailedFile& file : failed) {
    char line[40];
    engine_snprintf(line, sizeof line, "\r\nerror:%d ", file.err);
    AppendUnits(&units, line);
    AppendUnits(&units, file.path);
  }
  AppendUnits(&units, "\r\n");
  const std::string path = out + "/error.txt";
  FILE* f = temp_stream_open(path.c_str(), "wb");
  if (f == nullptr) return std::string();
  const bool written = fwrite(units.data(), 1, units.size(), f) == units.size();
  // A file the destination did not take whole is not one to point the user
  // at.
  if (fclose(f) != 0 || !written) return std::string();
  return path;
}

int CScanFile::LastNumberFor(const std::string& root) const {
  for (const auto& taken : numbers_taken_)
    if (taken.first == root) return taken.second;
  return 0;
}

void CScanFile::NoteNumber(const std::string& root, int number) {
  for (auto& taken : numbers_taken_) {
    if (taken.first == root) {
      taken.second = number;
      return;
    }
  }
  numbers_taken_.push_back({root, number});
}

void CScanFile::SetCurrentFile(std::shared_ptr<CFoundFile> file) {
  std::lock_guard<std::mutex> hold(current_lock_);
  current_file_ = std::move(file);
  if (current_file_ && cancel != 0) current_file_->cancel = 1;
}

void CScanFile::Cancel() {
  std::lock_guard<std::mutex> hold(current_lock_);
  cancel = 1;
  if (current_file_) current_file_->cancel = 1;
}

void CScanFile::Scan() {
  CScanContext* ctx = scan_context;
  ScanHost* host = Host();
  ctx->Reset();
  GetFoundFileList()->Clear();
  ctx->scan_done = 0;
  ctx->control.reads_ok = 0;
  ctx->control.reads_failed = 0;
  ctx->control.unreadable_bytes = 0;
  ctx->control.unreadable_reached = 0;
  ctx->control.reached = 0;
  ctx->control.stepped_bytes = 0;
  ctx->control.come_back_bytes = 0;
  ctx->control.come_back_walked = 0;
  ctx->control.files_cut = 0;
  shown_percent_ = 0;
  shown_stage_ = static_cast<uint32_t>(ScanStage::kReading);
  // Nothing of the new scan's files has been recovered yet.
  last_failed_ = 0;
  host->StartProgressTimer();
  scanning = 1;
  host->EnableRecoverButton();
  ctx->Run();
  scanning = 0;
  host->StopProgressTimer();
  // A source of which not one read succeeded has not been scanned: "no
  // files were found" would report a failure as a result. It ends as a lost
  // source does, whatever error the reads met (also when the user stopped
  // it), and like one it stops the run.
  if (NothingRead()) {
    log_write(ENGINE_LOG_ERROR, "No read of the source succeeded (%llu failed): reported as lost\n",
              static_cast<unsigned long long>(ctx->control.reads_failed.load()));
    ctx->stop_requested = 1;
    ctx->device_lost = 1;
  }
  if (!host->ProgressDone() && ctx->stop_requested == 0) host->SendProgress(100, PROGRESS_FINISHED);
  if (ctx->device_lost != 0) host->SendProgress(100, PROGRESS_FINISHED);
  // Only now: the user interface may tear the progress window down once it
  // sees the scan done, so this is the worker's last touch of it.
  ctx->scan_done = 1;
}

uint64_t CScanFile::ScannedBytes() const {
  const part_rec_t* part = scan_context->selected;
  if (part == nullptr) return 0;
  if (scan_context->ScanCompleted()) return part->part_size;
  const uint64_t reached = scan_context->control.reached.load();
  if (reached <= part->part_offset) return 0;
  return std::min(reached - part->part_offset, part->part_size);
}

uint64_t CScanFile::UnreadableScannedBytes() const { return scan_context->control.unreadable_reached.load(); }

bool CScanFile::NothingRead() const {
  const scan_control_t& c = scan_context->control;
  return c.reads_ok.load() == 0 && c.reads_failed.load() > 0;
}

uint64_t CScanFile::PositionBytes() const {
  const scan_params_t* p = scan_context->params;
  const part_rec_t* part = p->partition;
  const uint64_t offset = p->offset;
  if (part == nullptr || offset == kOffsetUnset || offset < part->part_offset) return 0;
  return std::min(offset - part->part_offset, part->part_size);
}

uint32_t CScanFile::ShownPercent() {
  uint32_t percent = ProgressPercent();
  const bool over = scan_context->params->pass_status == PASS_DONE && scan_context->scan_done;
  if (!over && percent > 99) percent = 99;
  const uint32_t before = shown_percent_.load();
  if (percent < before) return before;
  shown_percent_ = percent;
  return percent;
}

ScanStage CScanFile::Stage() const {
  const scan_params_t* p = scan_context->params;
  const bool coming_back = scan_context->control.come_back_bytes.load() != 0;
  return coming_back && p->pass_status != PASS_DONE ? ScanStage::kComingBack : ScanStage::kReading;
}

uint32_t CScanFile::ProgressPercent() const {
  const CScanContext* ctx = scan_context;
  const scan_params_t* p = ctx->params;
  const part_rec_t* part = p->partition;
  int64_t percent = 0;
  switch (p->pass_status) {
    case PASS_DONE:
      percent = ctx->scan_done ? 100 : 0;
      break;
    case PASS_DISCOVERY:
      // The headers found so far. While nothing could be read yet, no header
      // can be found, and the count would sit at 0 for the whole disk: the
      // position shows instead, held below 100, which would end the scan's
      // window.
      if (NothingRead()) {
        percent = part != nullptr && part->part_size != 0
                      ? static_cast<int64_t>(static_cast<double>(PositionBytes()) * 100.0 /
                                             static_cast<double>(part->part_size))
                      : 0;
        if (percent >= 100) percent = 99;
      } else {
        percent = p->filenbr;
      }
      break;
    default: {
      if (part == nullptr || part->part_size == 0) break;
      const scan_control_t& c = ctx->control;
      const double size = static_cast<double>(part->part_size);
      const uint64_t coming_back = c.come_back_bytes.load();
      const uint64_t stepped = coming_back != 0 ? coming_back : c.stepped_bytes.load();
      // The walk's share, weighed by what its bytes cost, at most the
      // first pass's.
      const double share = std::min(static_cast<double>(stepped) * kComeBackWeight, size);
      double done = 0;
      if (coming_back != 0) {
        const double walked = std::min(static_cast<double>(c.come_back_walked.load()), static_cast<double>(coming_back));
        done = size + share * walked / static_cast<double>(coming_back);
      } else {
        done = static_cast<double>(PositionBytes());
      }
      percent = static_cast<int64_t>(done * 100.0 / (size + share));
      break;
    }
  }
  if (percent < 0 || percent > 100) percent = 0;
  return static_cast<uint32_t>(percent);
}

void CScanFile::ReportProgress() {
  ScanHost* host = Host();
  const uint32_t percent = ShownPercent();
  const uint32_t count = GetFoundFileList()->Count(scan_context->count_mask);
  const ScanStage stage = Stage();
  if (static_cast<uint32_t>(stage) != shown_stage_.load() && !host->ProgressDone()) {
    shown_stage_ = static_cast<uint32_t>(stage);
    host->ShowScanStage(stage);
  }
  if (!host->ProgressDone()) host->SendProgress(percent, count);
  if (percent == 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!host->ProgressDone()) host->SendProgress(percent, count);
  }
}

std::string CScanFile::TakeNewDestination(uint64_t needed) {
  ScanHost* host = Host();
  // No folder chosen: nothing to say, the user chose to take none.
  const std::string chosen = host->ChooseSaveFolder();
  if (chosen.empty()) return std::string();
  const DestinationRefusal refusal = CheckForRecovery(chosen, true);
  if (refusal != DestinationRefusal::kNone) {
    log_write(ENGINE_LOG_ERROR, "The folder %s is refused: %s\n", chosen.c_str(), OutcomeName(RefusalOutcome(refusal)));
    host->ShowOutcome(RefusalOutcome(refusal));
    return std::string();
  }
  // A folder that cannot hold what is left (the same full folder, or
  // another on the same full disk) is no better: going on would only fail
  // again.
  uint64_t free_bytes = 0;
  if (os_disk_free_space(chosen, &free_bytes, nullptr) && (free_bytes < kDiskFullBytes || free_bytes < needed)) {
    log_write(ENGINE_LOG_ERROR, "The folder %s has %llu bytes free, too few for %llu\n", chosen.c_str(),
              static_cast<unsigned long long>(free_bytes), static_cast<unsigned long long>(needed));
    host->ShowOutcome(Outcome::kDestinationFull);
    return std::string();
  }
  if (!scan_context->SetDestination(chosen)) {
    host->ShowOutcome(Outcome::kDestinationTooLong);
    return std::string();
  }
  StoreDestination(chosen);
  return chosen;
}

RecoveryReport CScanFile::Recover() {
  recover_done = 0;
  ScanHost* host = Host();
  const uint64_t total = scan_context->SelectedBytes();
  uint64_t done = 0;
  cancel = 0;
  last_failed_ = 0;
  results_.clear();
  RecoveryReport counted;
  CFoundFileList* found = GetFoundFileList();
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask))
    for (const auto& f : found->Snapshot(pass.group))
      if (f && f->selected && f->disk) counted.ticked++;
  // Every way out hands the report back once the recovery is done.
  auto finish = [&](RecoveryEnd end) {
    counted.end = end;
    log_write(ENGINE_LOG_INFO, "Recovery ended %s: of %u files %u whole, %u in part, %u not at all\n",
              RecoveryEndName(end), counted.ticked, counted.whole, counted.in_part, counted.not_written);
    recover_done = 1;
    return counted;
  };

  std::string root = scan_context->dest_dir;
  // No destination (none set, or one refused as too long): nothing is
  // written anywhere, and there is no source to wait for.
  if (root.empty()) {
    log_write(ENGINE_LOG_ERROR, "No destination folder: nothing recovered\n");
    host->ShowOutcome(Outcome::kNoDestination);
    counted.not_written = counted.ticked;
    return finish(RecoveryEnd::kFailed);
  }
  // The source first: where it lies cannot be told while it is gone, and
  // a folder is no reason to give for a disk that cannot be read.
  if (!SourcesAnswer(host, scan_context->recover_mask)) {
    log_write(ENGINE_LOG_ERROR, "The source cannot be read: nothing recovered\n");
    counted.not_written = counted.ticked;
    return finish(RecoveryEnd::kFailed);
  }
  // Nothing is written anywhere before the destination passes its checks
  // again: gone since it was chosen, on the source however it reaches it
  // (a link, a bind mount, a loop device serving the scanned image), or
  // taking no files.
  const DestinationRefusal refusal = CheckForRecovery(root, false);
  if (refusal != DestinationRefusal::kNone) {
    log_write(ENGINE_LOG_ERROR, "The destination %s is refused: %s; nothing recovered\n", root.c_str(),
              OutcomeName(RefusalOutcome(refusal)));
    host->ShowOutcome(RefusalOutcome(refusal));
    counted.not_written = counted.ticked;
    return finish(RecoveryEnd::kFailed);
  }
  std::string out;
  auto open_output = [&]() {
    counted.output_number = NextRecoveryDirNumber(root, LastNumberFor(root));
    out = OutputFolder(root, counted.output_number);
    os_create_directory(out);
    NoteNumber(root, counted.output_number);
    counted.output_folders.push_back(out);
  };
  open_output();

  // The recovery ended before every file had its turn, and whether for a
  // fault of the destination that a new folder does not mend.
  bool ended_early = false, destination_fault = false;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask)) {
    if (ended_early || cancel != 0) break;
    std::string folder = pass.folder ? out + "/" + pass.folder : out;
    const auto files = found->Snapshot(pass.group);
    for (size_t i = 0; i < files.size() && cancel == 0 && !ended_early; i++) {
      const auto& f = files[i];
      if (!f || !f->selected || !f->disk) continue;
      os_create_directory(folder);
      f->progress_host = host;
      f->cancel = 0;
      SetCurrentFile(f);
      os_clear_last_error();
      const uint64_t done_before = done;
      CFoundFile::RebuildEnd end = CFoundFile::RebuildEnd::kDone;
      const bool rebuilt = f->Rebuild(folder.c_str(), done, total, &end);
      const int err = os_last_error();
      SetCurrentFile(nullptr);
      const std::string shown = pass.folder ? std::string(pass.folder) + "/" + f->name : std::string(f->name);
      if (rebuilt) {
        int not_whole = 0;
        if (f->read_cut != 0) {
          // The scan cut this file where the source could not be read: it
          // is written as far as it was read, and error.txt gives it the
          // error of a read of a bad sector, which is what the source's
          // read of its next block was.
          log_write(ENGINE_LOG_ERROR, "%s was cut at an unreadable area of the source: written as far as it was read\n",
                    f->name);
          not_whole = os_read_fault_error();
        } else if (f->rejected != 0) {
          // Its own checks rejected it: written as it was carved, to its
          // last block of data, and named as data that is not valid.
          not_whole = OS_ERROR_INVALID_DATA;
        }
        results_.push_back({folder + "/" + f->name, shown, not_whole});
        // Every byte of a recovery of empty files is done: 100%.
        const uint32_t percent = total > 0 ? static_cast<uint32_t>(done * 100 / total) : 100;
        if (cancel == 0) host->ShowPercent(percent);
        if (done == total) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          if (cancel == 0) host->ShowPercent(percent);
        }
        continue;
      }
      if (cancel != 0) break;  // the rebuild removed its partial file
      log_write(ENGINE_LOG_ERROR, "Rebuild of %s failed: %d\n", f->name, err);
      if (end == CFoundFile::RebuildEnd::kSourceFailed) {
        // The source could not give this file back whole (a failing card
        // answers some reads and not others): it is not written, it is
        // named in error.txt, and the recovery goes on with the next file.
        // Only a destination that cannot take more ends the recovery.
        results_.push_back({std::string(), shown, err});
        continue;
      }
      // The destination did not take the file. A full one is replaced by a
      // folder the user chooses, where the recovery goes on from this file
      // in a fresh numbered folder; nothing already written is touched.
      uint64_t free_bytes = 0;
      const bool full = os_error_is_disk_full(err) || (err != 0 && os_disk_free_space(root, &free_bytes, nullptr) &&
                                                       free_bytes < kDiskFullBytes);
      if (full) {
        host->ShowOutcome(Outcome::kDestinationFull);
        const std::string next = TakeNewDestination(total - done_before);
        if (!next.empty()) {
          root = next;
          open_output();
          folder = pass.folder ? out + "/" + pass.folder : out;
          done = done_before;
          i--;
          continue;
        }
      } else {
        destination_fault = true;
      }
      results_.push_back({std::string(), shown, err});
      ended_early = true;
    }
  }
  // What is in the destination now is what came back: a file written and
  // removed since (its folder deleted meanwhile) did not.
  std::vector<FailedFile> named;
  for (const FileResult& r : results_) {
    if (r.file.empty()) {
      named.push_back({r.shown, r.err});
    } else if (!os_file_exists(r.file)) {
      named.push_back({r.shown, os_error_code_of_errno(ENOENT)});
    } else if (r.err != 0) {
      named.push_back({r.shown, r.err});
      counted.in_part++;
    } else {
      counted.whole++;
    }
  }
  // Whatever is not in the output folders was not written: files the
  // source could not give back, those a destination that could take no
  // more kept from their turn, and those gone from it since.
  counted.not_written = counted.ticked - counted.whole - counted.in_part;
  // Every file not written whole is named in error.txt, whatever ended the
  // recovery (a cancelled one or a full destination the user did not
  // replace included), and it is there before anyone speaks of it.
  counted.error_file = named.empty() ? std::string() : WriteErrorFile(out, named);
  if (cancel != 0) return finish(RecoveryEnd::kCancelled);
  if (destination_fault) last_failed_ = 1;
  // Ended before every file had its turn, or nothing came back at all.
  if (ended_early || (counted.ticked != 0 && counted.whole + counted.in_part == 0))
    return finish(RecoveryEnd::kFailed);
  if (counted.whole != counted.ticked) return finish(RecoveryEnd::kInPart);
  return finish(counted.output_folders.size() > 1 ? RecoveryEnd::kMovedOn : RecoveryEnd::kWhole);
}
