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

class CFoundFile;
class CScanContext;
class ScanHost;

// Window message to the progress window: wParam a percentage, lParam the
// found count, 0 or PROGRESS_FINISHED.
constexpr uint32_t WM_PROGRESS_UPDATE = 1025;
constexpr uint32_t IDT_SCAN_PROGRESS = 1;
constexpr uint32_t SCAN_PROGRESS_INTERVAL = 2000;

// Information boxes of the recovery (string ids).
constexpr uint32_t kInfoSelectLocation = 3008;
constexpr uint32_t kInfoSameDisk = 3009;
constexpr uint32_t kInfoRecoverFailed = 3062;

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
  // Recovery thread: rebuilds the ticked files of recover_mask's groups.
  void Recover();

  // Any thread: ends the recovery at once, also inside a large file, whose
  // partial copy is then deleted. The user interface calls it when the
  // progress window has closed.
  void Cancel();

  // The percentage a progress tick shows (0..100).
  uint32_t ProgressPercent() const;
  // True when the scan tried to read its source and not one read succeeded.
  bool NothingRead() const;

  std::atomic<uint32_t> recover_done{1};
  CScanContext* scan_context = nullptr;  // not owned
  std::atomic<uint8_t> cancel{0};
  std::atomic<uint32_t> scanning{0};
  std::atomic<uint32_t> stop{0};
  std::atomic<uint32_t> dest_changed{0};
  // How the last recovery ended: every ticked file in place, or not.
  std::atomic<uint32_t> recover_ok{0};
  // Number of the output folder the last recovery wrote into.
  int output_number = 0;

 private:
  ScanHost* Host() const;
  // Where the published offset lies in the partition, in percent (0 while
  // unset).
  int64_t PositionPercent() const;
  // Handles a failed rebuild; true when the recovery goes on (a new
  // destination was taken).
  bool HandleRecoverError(int err, std::string* out_root);
  void SetCurrentFile(std::shared_ptr<CFoundFile> file);

  std::mutex current_lock_;
  std::shared_ptr<CFoundFile> current_file_;  // the file being rebuilt
};

// First n from 1 for which root/TorvaRecoveryDir.n does not exist.
int NextRecoveryDirNumber(const std::string& root);
