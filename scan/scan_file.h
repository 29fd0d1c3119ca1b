// The worker behind the two long operations of the wizard: a scan on the
// scan thread, and the rebuild of the ticked files into a new numbered
// output folder on the recovery thread. Progress ticks come from the user-
// interface thread (ReportProgress). Everything it needs of the windows goes
// through the scan context's owner, a ScanHost.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "scan/scan_host.h"
#include "scan/work_device.h"

class CFoundFile;
class CScanContext;
class ScanHost;

// Name of the numbered output folder, with %d for its number.
constexpr char kRecoveryDirPattern[] = "TorvaRecoveryDir.%d";

class CScanFile {
 public:
  virtual ~CScanFile() = default;

  // Scan thread. The caller clears the scan context's stop flag before it
  // starts the thread.
  void Scan();
  // UI thread, on each progress-timer tick while `scanning` is 1.
  void ReportProgress();
  // Recovery thread: rebuilds the ticked files of recover_mask's groups. A
  // file the source cannot give back whole is not written and is named in
  // error.txt, and the others are still rebuilt; only a destination that
  // cannot take more (full, gone, read-only) ends the recovery early. A file
  // its checks rejected, or one the scan cut at an unreadable area, is
  // written as far as it goes, counted apart and named in error.txt too.
  // Returns what it did, which `report` then holds too.
  RecoveryReport Recover();

  // Any thread: ends the recovery at once, also inside a large file, whose
  // partial copy is then deleted. The user interface calls it when the
  // progress window has closed.
  void Cancel();

  // Where the scan stands (0..100), from the pass and its published offset.
  uint32_t ProgressPercent() const;
  // The percentage a progress tick shows: ProgressPercent, but never less
  // than the tick before it in the same scan (a pass that starts again at
  // the source's first byte, or the come-back to areas stepped over, does
  // not move the bar back), and below 100 until the scan has ended.
  uint32_t ShownPercent();
  // True when the scan tried to read its source and not one read succeeded.
  bool NothingRead() const;
  // How far the scan has come, in bytes of the range it scans: the furthest
  // position its carving has reached (the discovery pass before it finds no
  // files and counts nothing). NoteScanPosition takes the position now; the
  // progress ticks take it too. A scan that ran to its end has come all the
  // way.
  void NoteScanPosition();
  uint64_t ScannedBytes() const;

  std::atomic<uint32_t> recover_done{1};
  CScanContext* scan_context = nullptr;  // not owned
  std::atomic<uint8_t> cancel{0};
  std::atomic<uint32_t> scanning{0};
  // What the last recovery did, for the thread that waited for it: written
  // before recover_done is set, read once it is. A scan starts it afresh.
  RecoveryReport report;

 private:
  ScanHost* Host() const;
  // How folder stands to what the scan read (the chosen partition, and the
  // disk of any ticked file): nothing may be recovered into it unless it is
  // proven to lie elsewhere.
  SourceProof AgainstScannedSource(const std::string& folder) const;
  // Where the published offset lies in the partition, in percent (0 while
  // unset).
  int64_t PositionPercent() const;
  // Handles a failed rebuild; true when the recovery goes on (a new
  // destination was taken). A failure the recovery cannot go on from is
  // left for its end to report (report_failure_).
  // needed: the size of the file that failed; file: the failed file as
  // error.txt names it; result: the report of the recovery, whose failed
  // and dest_changed it sets.
  bool HandleRecoverError(int err, uint64_t needed, const std::string& file, RecoveryReport* result,
                          std::string* out_root);
  // Writes error.txt into the numbered folder out: the error of the first
  // file not written whole, then one line per such file. Its path, or empty
  // when it could not be written.
  std::string WriteErrorFile(const std::string& out, int err);

  // A file not written whole, as error.txt lists it.
  struct FailedFile {
    std::string path;  // group folder and name, "Picture/f0000012.jpg"
    int err;
  };
  std::vector<FailedFile> failed_;
  // The recovery ended on a failure that its end reports with the failure
  // box (after error.txt is written and the progress window has closed).
  bool report_failure_ = false;
  // The output number this worker last took under root, 0 when none.
  int LastNumberFor(const std::string& root) const;
  void NoteNumber(const std::string& root, int number);
  std::vector<std::pair<std::string, int>> numbers_taken_;
  void SetCurrentFile(std::shared_ptr<CFoundFile> file);

  std::atomic<uint32_t> shown_percent_{0};  // last percentage a tick showed in this scan
  std::atomic<uint64_t> scanned_bytes_{0};  // furthest position of this scan's carving
  std::mutex current_lock_;
  std::shared_ptr<CFoundFile> current_file_;  // the file being rebuilt
};

// First n for which root/TorvaRecoveryDir.n does not exist: from 1, or from
// after + 1 when root/TorvaRecoveryDir.<after> (a number taken earlier)
// still exists, so a new folder costs no look at every number below it.
int NextRecoveryDirNumber(const std::string& root, int after = 0);
