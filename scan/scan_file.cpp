#include "scan/scan_file.h"

#include <algorithm>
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

SourceProof CScanFile::AgainstScannedSource(const std::string& folder) const {
  const part_rec_t* scanned = scan_context->selected;
  SourceProof proof = FolderAgainstScan(scanned, folder);
  if (proof != SourceProof::kOff) return proof;
  // The files may come from another disk than the one chosen now: each
  // source of a ticked file counts whole.
  std::vector<const disk_dev_t*> checked;
  if (scanned != nullptr) checked.push_back(scanned->disk);
  CFoundFileList* found = GetFoundFileList();
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask)) {
    for (const auto& f : found->Snapshot(pass.group)) {
      if (!f || !f->selected || !f->disk) continue;
      const disk_dev_t* disk = f->disk.get();
      if (std::find(checked.begin(), checked.end(), disk) != checked.end()) continue;
      checked.push_back(disk);
      proof = FolderAgainstDisk(disk, 0, UINT64_MAX, folder);
      if (proof != SourceProof::kOff) return proof;
    }
  }
  return SourceProof::kOff;
}

// "error.txt" in the recovery's numbered output folder: "error:%d" as 20
// UTF-16 units, then one line "error:%d <group folder>/<name>" per file not
// written whole (13, the data is invalid: its checks rejected it; 23, a bad
// sector: cut at one; else the error that kept it out), so every such file
// is named. The numbers are Windows' codes on every system
// (os_last_error). Not in the working folder: that
// may be any folder (the system folder, for an elevated program on
// Windows), and nothing is written there.
std::string CScanFile::WriteErrorFile(const std::string& out, int err) {
  char text[20] = {};
  engine_snprintf(text, sizeof text, "error:%d", err);
  std::vector<unsigned char> units(40, 0);
  for (size_t i = 0; i < 20 && text[i] != 0; i++) units[2 * i] = static_cast<unsigned char>(text[i]);
  for (const FailedFile& failed : failed_) {
    char line[40];
    engine_snprintf(line, sizeof line, "\r\nerror:%d ", failed.err);
    AppendUnits(&units, line);
    AppendUnits(&units, failed.path);
  }
  if (!failed_.empty()) AppendUnits(&units, "\r\n");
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
  host->StartProgressTimer();
  scanning = 1;
  // Nothing of the new scan's files has been recovered yet.
  report = RecoveryReport();
  host->EnableRecoverButton();
  ctx->control.reads_ok = 0;
  ctx->control.reads_failed = 0;
  ctx->control.unreadable_bytes = 0;
  ctx->control.files_cut = 0;
  shown_percent_ = 0;
  scanned_bytes_ = 0;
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

void CScanFile::NoteScanPosition() {
  const scan_params_t* p = scan_context->params;
  const part_rec_t* part = p->partition;
  const uint64_t offset = p->offset;
  if (part == nullptr || offset == kOffsetUnset || offset < part->part_offset) return;
  if (p->pass_status == PASS_DISCOVERY || p->pass_status == PASS_DONE) return;
  const uint64_t at = std::min(offset - part->part_offset, part->part_size);
  uint64_t before = scanned_bytes_.load();
  while (at > before && !scanned_bytes_.compare_exchange_weak(before, at)) {
  }
}

uint64_t CScanFile::ScannedBytes() const {
  const part_rec_t* part = scan_context->selected;
  if (scan_context->ScanCompleted() && part != nullptr) return part->part_size;
  return scanned_bytes_.load();
}

bool CScanFile::NothingRead() const {
  const scan_control_t& c = scan_context->control;
  return c.reads_ok.load() == 0 && c.reads_failed.load() > 0;
}

int64_t CScanFile::PositionPercent() const {
  const scan_params_t* p = scan_context->params;
  const part_rec_t* part = p->partition;
  const uint64_t offset = p->offset;
  if (part == nullptr || offset == kOffsetUnset || part->part_size == 0 || offset < part->part_offset) return 0;
  const uint64_t delta = offset - part->part_offset;
  if (delta >= part->part_size) return 100;
  if (delta <= UINT64_MAX / 100) return static_cast<int64_t>(delta * 100 / part->part_size);
  return static_cast<int64_t>(static_cast<double>(delta) * 100.0 / static_cast<double>(part->part_size));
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

uint32_t CScanFile::ProgressPercent() const {
  const CScanContext* ctx = scan_context;
  const scan_params_t* p = ctx->params;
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
        percent = PositionPercent();
        if (percent >= 100) percent = 99;
      } else {
        percent = p->filenbr;
      }
      break;
    default:
      percent = PositionPercent();
      break;
  }
  if (percent < 0 || percent > 100) percent = 0;
  return static_cast<uint32_t>(percent);
}

void CScanFile::ReportProgress() {
  ScanHost* host = Host();
  NoteScanPosition();
  const uint32_t percent = ShownPercent();
  const uint32_t count = GetFoundFileList()->Count(scan_context->count_mask);
  if (!host->ProgressDone()) host->SendProgress(percent, count);
  if (percent == 100) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (!host->ProgressDone()) host->SendProgress(percent, count);
  }
}

bool CScanFile::HandleRecoverError(int err, uint64_t needed, const std::string& file, RecoveryReport* result,
                                   std::string* out_root) {
  ScanHost* host = Host();
  // The destination the recovery writes into (the one chosen after an
  // earlier full one, when it took one).
  const std::string dest = scan_context->dest_dir;
  bool disk_full = os_error_is_disk_full(err);
  uint64_t free_bytes = 0;
  if (err != 0 && os_disk_free_space(dest, &free_bytes, nullptr) && free_bytes < kDiskFullBytes) disk_full = true;

  if (!disk_full) {
    failed_.push_back({file, err});
    result->failed = 1;
    report_failure_ = true;
    return false;
  }
  host->ShowOutcome(Outcome::kDestinationFull);
  // No folder chosen (the chooser cancelled): the recovery ends, failed.
  // Going on with the old destination would retry the same full folder for
  // ever.
  const std::string chosen = host->ChooseSaveFolder();
  if (chosen.empty()) {
    host->ShowOutcome(Outcome::kNoDestination);
    return false;
  }
  DestinationRefusal refusal = CheckDestination(chosen, RecoverySourceOf(scan_context->selected, host->SourceRoot()));
  if (refusal == DestinationRefusal::kNone) {
    const SourceProof proof = AgainstScannedSource(chosen);
    if (proof == SourceProof::kOn) refusal = DestinationRefusal::kOnSource;
    if (proof == SourceProof::kNotProven) refusal = DestinationRefusal::kNotProven;
  }
  if (refusal != DestinationRefusal::kNone) {
    host->ShowOutcome(RefusalOutcome(refusal));
    if (refusal == DestinationRefusal::kOnSource) {
      host->SendProgress(100, 0);
      result->dest_changed = 1;
    }
    return false;
  }
  // A folder that cannot even hold the file that failed (the same full
  // folder, or another on the same full disk) is no better: going on would
  // only fail again.
  uint64_t chosen_free = 0;
  if (os_disk_free_space(chosen, &chosen_free, nullptr) && (chosen_free < kDiskFullBytes || chosen_free < needed)) {
    log_write(ENGINE_LOG_ERROR, "The chosen folder %s has %llu bytes free, too few for %llu: recovery ends\n",
              chosen.c_str(), static_cast<unsigned long long>(chosen_free), static_cast<unsigned long long>(needed));
    report_failure_ = true;
    return false;
  }
  if (!scan_context->SetDestination(chosen)) {
    host->ShowOutcome(Outcome::kNoDestination);
    return false;
  }
  StoreDestination(chosen);
  result->failed = 0;
  result->dest_changed = 1;
  *out_root = chosen;
  return true;
}

RecoveryReport CScanFile::Recover() {
  recover_done = 0;
  ScanHost* host = Host();
  const uint64_t total = scan_context->SelectedBytes();
  uint64_t done = 0;
  cancel = 0;
  std::string root = scan_context->dest_dir;
  RecoveryReport counted;
  // Every way out hands the report over before it marks the recovery done.
  auto finish = [&]() {
    report = counted;
    recover_done = 1;
    return counted;
  };
  // No destination (none set, or one refused as too long): nothing is
  // written anywhere.
  if (root.empty()) {
    log_write(ENGINE_LOG_ERROR, "No destination folder: nothing recovered\n");
    host->ShowOutcome(Outcome::kNoDestination);
    return finish();
  }
  // The source first: where it lies cannot be told while it is gone, and
  // a folder is no reason to give for a disk that cannot be read.
  if (!SourcesAnswer(host, scan_context->recover_mask)) {
    log_write(ENGINE_LOG_ERROR, "The source cannot be read: nothing recovered\n");
    for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask))
      for (const auto& f : GetFoundFileList()->Snapshot(pass.group))
        if (f && f->selected && f->disk) counted.ticked++;
    counted.not_written = counted.ticked;
    host->SendProgress(100, 0);
    return finish();
  }
  // Nothing is written onto the source, whoever chose the folder and
  // however it reaches the source (a link, a bind mount, a loop device
  // serving the scanned image).
  const SourceProof proof = AgainstScannedSource(root);
  if (proof != SourceProof::kOff) {
    log_write(ENGINE_LOG_ERROR, "The destination %s %s: nothing recovered\n", root.c_str(),
              proof == SourceProof::kOn ? "lies on the source being recovered" : "cannot be shown to lie off the source");
    host->ShowOutcome(proof == SourceProof::kOn ? Outcome::kDestinationOnSource : Outcome::kDestinationNotProven);
    host->SendProgress(100, 0);
    return finish();
  }
  counted.output_number = NextRecoveryDirNumber(root, LastNumberFor(root));
  std::string out = OutputFolder(root, counted.output_number);
  os_create_directory(out);
  NoteNumber(root, counted.output_number);
  bool failed = false;
  failed_.clear();
  report_failure_ = false;
  bool source_failures = false;

  CFoundFileList* found = GetFoundFileList();
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask))
    for (const auto& f : found->Snapshot(pass.group))
      if (f && f->selected && f->disk) counted.ticked++;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(scan_context->recover_mask)) {
    if (counted.failed != 0 || failed || cancel != 0) break;
    std::string folder = pass.folder ? out + "/" + pass.folder : out;
    const auto files = found->Snapshot(pass.group);
    for (size_t i = 0; i < files.size() && cancel == 0 && counted.failed == 0 && !failed; i++) {
      const auto& f = files[i];
      if (!f || !f->selected || !f->disk) continue;
      os_create_directory(folder);
      f->progress_host = host;
      f->cancel = 0;
      SetCurrentFile(f);
      os_clear_last_error();
      CFoundFile::RebuildEnd end = CFoundFile::RebuildEnd::kDone;
      const bool rebuilt = f->Rebuild(folder.c_str(), done, total, &end);
      const int err = os_last_error();
      SetCurrentFile(nullptr);
      const std::string shown = pass.folder ? std::string(pass.folder) + "/" + f->name : std::string(f->name);
      if (rebuilt) {
        if (f->read_cut != 0) {
          // The scan cut this file where the source could not be read: it
          // is written as far as it was read, and error.txt gives it the
          // error of a read of a bad sector, which is what the source's
          // read of its next block was.
          log_write(ENGINE_LOG_ERROR, "%s was cut at an unreadable area of the source: written as far as it was read\n",
                    f->name);
          failed_.push_back({shown, os_read_fault_error()});
          counted.in_part++;
        } else if (f->rejected != 0) {
          // Its own checks rejected it: written as it was carved, to its
          // last block of data, and named as data that is not valid.
          failed_.push_back({shown, OS_ERROR_INVALID_DATA});
          counted.in_part++;
        } else {
          counted.whole++;
        }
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
        failed_.push_back({shown, err});
        source_failures = true;
        continue;
      }
      std::string new_root;
      if (!HandleRecoverError(err, f->size, shown, &counted, &new_root)) {
        failed = true;
        break;
      }
      // Go on in a fresh numbered folder of the new destination, from the
      // file that failed; nothing already written is touched.
      root = new_root;
      counted.output_number = NextRecoveryDirNumber(root, LastNumberFor(root));
      out = OutputFolder(root, counted.output_number);
      os_create_directory(out);
      NoteNumber(root, counted.output_number);
      folder = pass.folder ? out + "/" + pass.folder : out;
      i--;
    }
  }
  // Whatever is not in the output folder was not written: files the source
  // could not give back, and those a destination that could take no more
  // kept from their turn.
  counted.not_written = counted.ticked - counted.whole - counted.in_part;
  // Every file not written whole is named in error.txt, whatever ended the
  // recovery (a cancelled one or a full destination the user did not
  // replace included), and it is there before any box speaks of it.
  counted.error_file = failed_.empty() ? std::string() : WriteErrorFile(out, failed_.front().err);
  // Files the source could not give back fail the recovery once every
  // other file had its turn. A recovery the user cancelled, or one a full
  // destination ended (it has said so), shows no more; any other recovery
  // that did not bring every file back whole says so now: the progress
  // window closes first, then the box counts the three kinds and names
  // the error file.
  if (source_failures && !failed && cancel == 0) counted.failed = 1;
  const bool not_whole = counted.in_part != 0 || counted.not_written != 0;
  if (cancel == 0 && ((!failed && not_whole) || report_failure_)) {
    host->SendProgress(100, 0);
    host->ShowRecoveryResult(counted);
  }
  counted.ok = (!failed && cancel == 0 && counted.failed == 0 && counted.whole == counted.ticked) ? 1 : 0;
  return finish();
}
