// The scan state that the main window owns: run parameters and options, the
// disks with their partition lists, the selectable volumes, the temporary
// work folder and the destination, and the flags through which the user
// interface and the worker threads talk.
//
// Threads: built and destroyed on the user-interface thread;
// RefreshDiskList runs there under the engine lock; Run and Reset run on
// the scan thread. The flags are plain shared words.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/carve/passes.h"

struct disk_dev_t;
struct disk_node_t;
struct part_rec_t;
struct part_node_t;
struct scan_params_t;
struct scan_options_t;
struct format_enable_t;
class ScanHost;
struct temp_work_lock_t;

// Name of the temporary work folder inside the system temporary folder.
constexpr char kWorkFolderName[] = "835bee2f-acc3-43e6-93a7-e5256e8a647e";
// Name of the folder the preview of a found file is written into.
constexpr char kPreviewFolderName[] = "RecoverPreView";
constexpr size_t kPathSize = 260;

class CScanContext {
 public:
  CScanContext();
  ~CScanContext();
  CScanContext(const CScanContext&) = delete;
  CScanContext& operator=(const CScanContext&) = delete;

  // Scan thread. Resets parameters and options for a new run (the work
  // folder is left to Run). It does not clear `stop_requested`: whoever starts the
  // worker clears it first, so a stop requested before the worker starts holds.
  void Reset();
  // Scan thread: one scan of `selected`.
  void Run();
  // UI thread, under the engine lock: rebuilds disks, partition lists and
  // volumes.
  void RefreshDiskList();
  // Sets dest_dir. A path that does not fit (259 bytes at most) is refused:
  // dest_dir is then empty and false is returned.
  bool SetDestination(const std::string& path);
  // Total size of the ticked files with a source disk in the groups of
  // recover_mask (several group bits: the union of those groups).
  uint64_t SelectedBytes();

  // Creates the work folder and its group folders, each as a new folder of
  // our own; false when any level already stood there or cannot be made.
  bool CreateTempFolders();
  void SetGroupFolders();
  void FreeGroupFolders();
  // Deletes the work folder tree; refuses any other folder.
  void DeleteFolder(const std::string& path);

  ScanHost* owner = nullptr;  // not owned
  scan_params_t* params;      // owned
  scan_options_t* options;    // owned
  char temp_dir[kPathSize];
  char dest_dir[kPathSize];
  uint32_t count_mask;
  disk_node_t* disks = nullptr;
  std::vector<part_rec_t*> volumes;
  std::vector<part_node_t*> partition_lists;
  disk_dev_t* current_disk = nullptr;  // not owned
  part_rec_t* selected = nullptr;      // not owned
  uint32_t recover_mask;
  scan_control_t control;  // the run's flags and host callback
  // control.stop: the run is to stop, asked for by the user interface (or
  // by the run itself when its source vanished).
  std::atomic<uint32_t>& stop_requested;
  std::atomic<uint32_t>& device_lost;
  std::atomic<uint8_t> scan_done{0};

  // After a scan: whether it ran to its end. False when it stopped early (a
  // stop, a lost device, a temporary file that could not be made or
  // written, or a work folder that could not be had).
  bool ScanCompleted() const { return control.completed; }

  // Folder that holds the work folder: the system temporary folder (with its
  // trailing separator) unless a test gives each process its own.
  std::string work_root;

  // Where a preview of a found file is written: kPreviewFolderName in the
  // system temporary folder, or in the destination when the last scan's
  // work folder had to move there because the temporary folder lies on the
  // disk scanned, which nothing may be written to.
  std::string PreviewFolder() const;

  // The formats a run registers: the catalogue, unless a test runs its own.
  format_enable_t* enable_list;

  // Where RefreshDiskList takes its disks from: the machine's drives, unless
  // a test program presents image files instead.
  std::function<disk_node_t*()> disk_source;

 private:
  void FreeDisks();
  // The disks of the current list, shared with the found files made from
  // them: a disk is released when neither the list nor any entry holds it.
  std::vector<std::shared_ptr<disk_dev_t>> disk_owners_;
  // Sets temp_dir: the work folder, moved under the destination when the
  // system temporary folder lies on the disk being scanned. False (with a
  // log line) when no safe folder fits: the scan is refused.
  bool ChooseWorkFolder();
  // The last scan's work folder lay under the destination (set by
  // ChooseWorkFolder).
  bool work_moved_ = false;
  // The work folder's lock while a run uses it.
  temp_work_lock_t* work_lock_ = nullptr;
};

// One group of a recovery: its found files and the folder they go into.
struct RecoverGroupPass {
  uint32_t group;
  const char* folder;  // null: straight into the numbered folder
};

// The groups a recovery mask selects, in the order files are written:
// GROUP_ALL takes all four; several group bits are the union of those groups,
// each into its own folder; a mask without any takes the Other files, with
// no folder of their own.
std::vector<RecoverGroupPass> RecoverGroupPasses(uint32_t mask);

// Device number of a drive letter's volume, or -1.
int GetLetterDeviceNumber(char letter);
// 1 with the letter of the volume that lies on device `number` at offset
// with length; else 0.
int FindVolumeLetter(char* letter, int number, uint64_t offset, uint64_t length);
