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

#include "scan/destination.h"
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
  // cannot take more (full with no new folder taken, gone, read-only) ends
  // the recovery early. A file its checks rejected, or one the scan cut at
  // an unreadable area, is written as far as it goes, counted apart and
  // named in error.txt too. Returns what it did and how it ended
  // (RecoveryEnd), decided here once, when it ends; it tells no one of its
  // end (the caller does), only of the refusals on the way.
  RecoveryReport Recover();

  // Takes a new destination when the one set cannot hold what is to be
  // recovered (`needed` bytes): the folder chooser, then every check a
  // destination must pass (the rule, against the scanned source and the
  // disk of every ticked file, free space for needed), then it is stored in
  // the settings file and set in the scan context. Tells the user why a
  // chosen folder is refused. Returns the folder taken (UTF-8), empty when
  // none was (the user chose none, or the folder was refused). The list
  // page calls it on the user-interface thread before a recovery, the
  // recovery on its thread when its destination fills up.
  std::string TakeNewDestination(uint64_t needed);

  // Whether the last recovery ended on a fault of its destination other
  // than a full disk (a folder gone, a write refused): the list page then
  // refuses another recovery until the next scan. A scan clears it.
  bool LastRecoveryFailed() const { return last_failed_.load() != 0; }

  // Any thread: ends the recovery at once, also inside a large file, whose
  // partial copy is then deleted. The user interface calls it when the
  // progress window has closed.
  void Cancel();

  // Where the scan stands (0..100), from the pass and its published
  // position. Once the healthy parts are read the scan reads the areas it
  // stepped over again (the come-back walk), more slowly per byte: the bar
  // keeps a share for that walk, weighed by its bytes, and moves through it
  // as the walk passes them.
  uint32_t ProgressPercent() const;
  // The percentage a progress tick shows: ProgressPercent, but never less
  // than the tick before it in the same scan (a pass that starts again at
  // the source's first byte, or a share kept for failing areas met later,
  // does not move the bar back), and below 100 until the scan has ended.
  uint32_t ShownPercent();
  // What the scan does now, for the line under the bar.
  ScanStage Stage() const;
  // True when the scan tried to read its source and not one read succeeded.
  bool NothingRead() const;
  // After a scan: how far it came, in bytes of the range it scans (the
  // whole range when it ran to its end; where its carving stood when it was
  // stopped or lost its source), and how much of that could not be read.
  uint64_t ScannedBytes() const;
  uint64_t UnreadableScannedBytes() const;

  std::atomic<uint32_t> recover_done{1};
  CScanContext* scan_context = nullptr;  // not owned
  std::atomic<uint8_t> cancel{0};
  std::atomic<uint32_t> scanning{0};

 private:
  ScanHost* Host() const;
  // Every check a folder must pass before files are recovered into it: the
  // destination rule against the scanned record, then the disk of every
  // ticked file that another scan found (files may come from another disk
  // than the one chosen now), each counted whole. chosen_now: a folder just
  // chosen, checked against the chosen volume's letter and the volumes of
  // a disk scanned whole too; else the destination set before, which the
  // first page checked so.
  DestinationRefusal CheckForRecovery(const std::string& folder, bool chosen_now) const;
  // Where the published position lies in the partition, in bytes (0 while
  // unset).
  uint64_t PositionBytes() const;
  // A file not written whole, as error.txt lists it.
  struct FailedFile {
    std::string path;  // group folder and name, "Picture/f0000012.jpg"
    int err;
  };
  // Writes error.txt into the numbered folder out: the error of the first
  // file not written whole, then one line per such file (failed is not
  // empty). Its path, or empty when it could not be written.
  std::string WriteErrorFile(const std::string& out, const std::vector<FailedFile>& failed);
  // What became of each ticked file the recovery tried, in order: where it
  // was written (empty when it was not), how error.txt names it, and the
  // error it is named with (0: written whole).
  struct FileResult {
    std::string file;
    std::string shown;
    int err;
  };
  std::vector<FileResult> results_;
  // The output number this worker last took under root, 0 when none.
  int LastNumberFor(const std::string& root) const;
  void NoteNumber(const std::string& root, int number);
  std::vector<std::pair<std::string, int>> numbers_taken_;
  void SetCurrentFile(std::shared_ptr<CFoundFile> file);

  std::atomic<uint32_t> shown_percent_{0};  // last percentage a tick showed in this scan
  std::atomic<uint32_t> shown_stage_{0};    // the ScanStage the progress window shows
  std::atomic<uint32_t> last_failed_{0};    // LastRecoveryFailed
  std::mutex current_lock_;
  std::shared_ptr<CFoundFile> current_file_;  // the file being rebuilt
};

// First n for which root/TorvaRecoveryDir.n does not exist: from 1, or from
// after + 1 when root/TorvaRecoveryDir.<after> (a number taken earlier)
// still exists, so a new folder costs no look at every number below it.
int NextRecoveryDirNumber(const std::string& root, int after = 0);
