#include "scan/scan_context.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/carve/temp_stream.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "engine/partition/partition.h"
#include "formats/formats.h"
#include "platform/os/os.h"
#include "scan/found_files.h"
#include "scan/scan_host.h"
#include "scan/work_device.h"

namespace {

void ShowOutcome(ScanHost* host, Outcome outcome) {
  if (host != nullptr) host->ShowOutcome(outcome);
}

// A run that a temporary file ended early.
void ReportRunFailure(void* host, step_result_t step) {
  ShowOutcome(static_cast<ScanHost*>(host),
              step == STEP_CANNOT_CREATE ? Outcome::kWorkFileNotCreated : Outcome::kWorkFileNotWritten);
}

// A lost source during a run: the host waits for it, or gives it up.
bool WaitForRunSource(void* host, uint32_t attempt) {
  return host != nullptr && static_cast<ScanHost*>(host)->WaitForSource(true, attempt);
}

// The four groups' work folders, in the order they are made (each run sets,
// and frees, the same four); their names are the groups' own
// (type_group_folder_name).
const type_group_t kGroupFolderOrder[4] = {GROUP_MUSIC, GROUP_VIDEO, GROUP_PICTURE, GROUP_OTHER};

}  // namespace

CScanContext::CScanContext() : stop_requested(control.stop), device_lost(control.device_lost) {
  params = static_cast<scan_params_t*>(alloc_or_exit(sizeof(scan_params_t)));
  options = static_cast<scan_options_t*>(alloc_or_exit(sizeof(scan_options_t)));
  count_mask = GROUP_ALL;
  enable_list = format_enable_list;
  recover_mask = GROUP_ALL;
  dest_dir[0] = 0;
  work_root = os_temp_folder();
  engine_snprintf(temp_dir, sizeof temp_dir, "%s%s", work_root.c_str(), kWorkFolderName);
  control.params = params;
  control.options = options;
  control.report_failure = ReportRunFailure;
  control.wait_for_source = WaitForRunSource;
  Reset();
}

CScanContext::~CScanContext() {
  temp_work_unlock(work_lock_);
  FreeDisks();
  free(options);
  free(params->music.temp_dir);
  free(params->picture.temp_dir);
  free(params->video.temp_dir);
  free(params->other.temp_dir);
  free(params);
  DestroyFoundFileList();
}

void CScanContext::FreeDisks() {
  for (part_node_t* list : partition_lists) {
    for (part_node_t* n = list; n != nullptr; n = n->next) log_write(ENGINE_LOG_INFO, "delete part\n");
    part_list_destroy(list);
  }
  partition_lists.clear();
  // The nodes go; each disk goes with its last owner (the list or a found file).
  for (disk_node_t* n = disks; n != nullptr;) {
    disk_node_t* next = n->next;
    free(n);
    n = next;
  }
  disks = nullptr;
  disk_owners_.clear();
  volumes.clear();
  selected = nullptr;
  current_disk = nullptr;
}

void CScanContext::Reset() {
  for (group_slot_t* slot : {&params->music, &params->picture, &params->video, &params->other}) {
    slot->file_count = 0;
    free(slot->temp_dir);
    slot->temp_dir = nullptr;
  }
  params->sector_list = nullptr;
  params->disk = nullptr;
  params->partition = nullptr;
  params->offset = 0;
  device_lost = 0;
  scan_options_reset(options);
  options->enable_list = enable_list;
  for (format_enable_t* row = options->enable_list; row->descriptor != nullptr; row++)
    row->enabled = row->descriptor->on_by_default;
  // The work folder is not touched here: which folder is safe to write to
  // depends on the disk to be scanned (the system temporary folder may lie
  // on it), so Run deletes a leftover folder once it has chosen the folder
  // and holds its lock.
}

bool CScanContext::ChooseWorkFolder() {
  // Nothing may be written to the disk being scanned: when the system
  // temporary folder lies on it (or on one of its partitions), the work
  // folder goes under the destination (which the disk page already keeps off
  // the source).
  std::string work = work_root + kWorkFolderName;
  work_moved_ = false;
  // A folder that cannot be shown to lie off the source is treated as on it.
  if (FolderAgainstScan(selected, work_root) != SourceProof::kOff) {
    if (dest_dir[0] == 0 || FolderAgainstScan(selected, dest_dir) != SourceProof::kOff) {
      log_write(ENGINE_LOG_ERROR,
                "The temporary folder %s lies on the disk being scanned (or cannot be shown not to), and so does the "
                "destination: not scanning\n",
                work_root.c_str());
      return false;
    }
    work = std::string(dest_dir) + "/" + kWorkFolderName;
    log_write(ENGINE_LOG_INFO, "Temporary folder lies on the source; working in %s\n", work.c_str());
  }
  // A cut path would name another folder: refuse instead.
  if (work.size() >= sizeof temp_dir) {
    log_write(ENGINE_LOG_ERROR, "The work folder path is %u bytes long, more than %u: not scanning (%s)\n",
              static_cast<unsigned>(work.size()), static_cast<unsigned>(sizeof temp_dir - 1), work.c_str());
    return false;
  }
  memcpy(temp_dir, work.c_str(), work.size() + 1);
  work_moved_ = work != work_root + kWorkFolderName;
  return true;
}

std::string CScanContext::PreviewFolder() const {
  // The temporary folder's path ends with the system's separator, which
  // then joins the destination and the folder's name too.
  const std::string temp = os_temp_folder();
  if (!work_moved_ || dest_dir[0] == 0) return temp + kPreviewFolderName;
  const char separator = temp.empty() ? '/' : temp.back();
  return std::string(dest_dir) + separator + kPreviewFolderName;
}

void CScanContext::Run() {
  Reset();
  control.completed = false;
  if (selected == nullptr) return;
  disk_dev_t* disk = selected->disk;
  if (!ChooseWorkFolder()) {
    ShowOutcome(owner, Outcome::kWorkFileNotCreated);
    return;
  }
  // One process at a time works in the folder: a second scan neither
  // deletes nor writes into the first one's files.
  work_lock_ = temp_work_lock(temp_dir);
  if (work_lock_ == nullptr) {
    log_write(ENGINE_LOG_ERROR, "Another scan is using the work folder %s (or its lock file is not ours): not scanning\n",
              temp_dir);
    ShowOutcome(owner, Outcome::kWorkFileNotCreated);
    return;
  }
  DeleteFolder(temp_dir);
  if (!CreateTempFolders()) {
    log_write(ENGINE_LOG_ERROR, "Cannot create the work folder %s as a new folder of our own: not scanning\n", temp_dir);
    ShowOutcome(owner, Outcome::kWorkFileNotCreated);
    FreeGroupFolders();
    temp_work_unlock(work_lock_);
    work_lock_ = nullptr;
    return;
  }
  SetGroupFolders();
  params->free_space_only = 0;
  params->disk = disk;
  params->partition = selected;
  options->ext2_mode = 0;

  alloc_data_t space;
  alloc_data_head_init(&space);
  if (disk != nullptr) sp_add_partition(selected, disk, &space);

  CFoundFileList* found = GetFoundFileList();
  found->Clear();
  std::shared_ptr<disk_dev_t> owner;
  for (const auto& d : disk_owners_)
    if (d.get() == disk) owner = d;
  found->SetSourceDisk(owner);
  control.host = this->owner;

  // The search space is made and freed here; the index lives and ends
  // inside run_passes.
  if (disk != nullptr) run_passes(&control, &space);
  location_free(&space);
  FreeGroupFolders();
  temp_work_unlock(work_lock_);
  work_lock_ = nullptr;
}

void CScanContext::RefreshDiskList() {
  FreeDisks();
  disks = disk_source ? disk_source() : disk_list_build();
  disk_list_update_geometry(disks);
  for (disk_node_t* n = disks; n != nullptr; n = n->next) {
    n->disk = wrap_read_cache(n->disk);
    disk_owners_.push_back(share_disk(n->disk));
  }
  if (disks == nullptr) return;

  disk_dev_t* disk = disks->disk;
  // The table is read once: detect_arch hands back the list it read, and
  // keeps its answer on the disk (arch_answer), so a disk whose table could
  // not be read is told from one without a table wherever it is shown.
  part_node_t* list = nullptr;
  detect_arch(disk, &list);
  list = part_list_add_whole_disk(list, disk);
  partition_lists.push_back(list);
  for (part_node_t* n = list; n != nullptr; n = n->next) {
    part_rec_t* part = n->part;
    if (part->part_status == STATUS_EXT_LINK || disk->by_letter) continue;
    // The whole-disk entry. When the disk's one partition already spans the
    // disk (a card without a partition table), the entry was a duplicate and
    // that partition stands for the whole disk: it must stay selectable, or
    // such a disk could not be scanned at all.
    const bool whole = (part->part_order == PART_ORDER_NONE && strcmp(part->volume_name, kWholeDiskName) == 0) ||
                       (part->part_offset == 0 && part->part_size == disk->usable_size);
    if (whole) {
      part->display_order = PART_ORDER_NONE;
      part->disk = disk;
      volumes.push_back(part);
      continue;
    }
    char letter = 0;
    if (FindVolumeLetter(&letter, disk->drive_id, part->part_offset, part->part_size)) {
      part->display_order = part->part_order;
      part->disk = disk;
      volumes.push_back(part);
    }
  }
}

bool CScanContext::SetDestination(const std::string& path) {
  // A cut path names another folder (a sibling of the chosen one): such a
  // destination is refused, and none is set.
  if (path.size() >= sizeof dest_dir) {
    log_write(ENGINE_LOG_ERROR, "The destination path is %u bytes long, more than %u: refused (%s)\n",
              static_cast<unsigned>(path.size()), static_cast<unsigned>(sizeof dest_dir - 1), path.c_str());
    dest_dir[0] = 0;
    return false;
  }
  memcpy(dest_dir, path.c_str(), path.size() + 1);
  return true;
}

uint64_t CScanContext::SelectedBytes() {
  CFoundFileList* found = GetFoundFileList();
  uint64_t total = 0;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(recover_mask)) {
    for (const auto& f : found->Snapshot(pass.group))
      if (f && f->selected && f->disk) total += f->size;
  }
  return total;
}

bool CScanContext::CreateTempFolders() {
  // Every level is made new and checked to be a plain folder of ours: the
  // fixed name lies in a folder that others can write to, and a link planted
  // there must never lead the run's files elsewhere.
  if (temp_dir_create_exclusive(temp_dir) != 0) return false;
  for (type_group_t g : kGroupFolderOrder) {
    std::string group = std::string(temp_dir) + "/" + type_group_folder_name(g);
    if (temp_dir_create_exclusive(group.c_str()) != 0) return false;
    if (temp_dir_create_exclusive((group + "/Thumbnail").c_str()) != 0) return false;
  }
  return true;
}

void CScanContext::SetGroupFolders() {
  for (type_group_t g : kGroupFolderOrder) {
    group_slot_t* slot = scan_params_group_slot(params, g);
    free(slot->temp_dir);
    std::string dir = std::string(temp_dir) + "/" + type_group_folder_name(g);
    slot->temp_dir = static_cast<char*>(alloc_or_exit(dir.size() + 1));
    memcpy(slot->temp_dir, dir.c_str(), dir.size() + 1);
  }
}

void CScanContext::FreeGroupFolders() {
  for (type_group_t g : kGroupFolderOrder) {
    group_slot_t* slot = scan_params_group_slot(params, g);
    free(slot->temp_dir);
    slot->temp_dir = nullptr;
  }
  DeleteFolder(temp_dir);
}

void CScanContext::DeleteFolder(const std::string& path) {
  // Only ever our own work folder, and never through a link.
  os_delete_tree(path, kWorkFolderName);
}

std::vector<RecoverGroupPass> RecoverGroupPasses(uint32_t mask) {
  // The recovery writes its groups in an order of its own, not the work
  // folders' order.
  const type_group_t order[4] = {GROUP_PICTURE, GROUP_MUSIC, GROUP_OTHER, GROUP_VIDEO};
  std::vector<RecoverGroupPass> passes;
  for (type_group_t g : order)
    if (mask == GROUP_ALL || (mask & g) != 0) passes.push_back({g, type_group_folder_name(g)});
  if (passes.empty()) passes.push_back({GROUP_OTHER, nullptr});
  return passes;
}

int GetLetterDeviceNumber(char letter) { return os_volume_provider()->letter_device_number(letter); }

int FindVolumeLetter(char* letter, int number, uint64_t offset, uint64_t length) {
  // A disk without a drive number has no lettered volume: a letter whose
  // number the system does not tell (-1 too) is not one of its volumes.
  if (number < 0) return 0;
  const os_volume_provider_t* p = os_volume_provider();
  const uint32_t drives = p->logical_drives();
  for (int i = 0; i < 26; i++) {
    if (!(drives & (1u << i))) continue;
    const char c = static_cast<char>('A' + i);
    if (GetLetterDeviceNumber(c) != number) continue;
    uint64_t off = 0, len = 0;
    if (!p->letter_partition_info(c, &off, &len)) continue;
    if (off == offset && len == length) {
      *letter = c;
      return 1;
    }
  }
  return 0;
}
