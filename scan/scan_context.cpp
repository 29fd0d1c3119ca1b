#include "scan/scan_context.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/carve/search_space.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/disk/read_cache.h"
#include "engine/partition/partition.h"
#include "formats/formats.h"
#include "platform/os/os.h"
#include "scan/found_files.h"
#include "scan/scan_host.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace {

void ShowRunInfoBox(void* host, uint32_t string_id) {
  if (host != nullptr) static_cast<ScanHost*>(host)->ShowInfoBox(false, string_id);
}

const char* const kGroupFolders[4] = {"Music", "Video", "Picture", "Other"};

}  // namespace

CScanContext::CScanContext() : stop(control.stop), device_lost(control.device_lost) {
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
  control.show_info_box = ShowRunInfoBox;
  Reset();
}

CScanContext::~CScanContext() {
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
  DeleteFolder(temp_dir);
}

void CScanContext::ChooseWorkFolder(const disk_dev_t* source) {
  // Nothing may be written to the disk being scanned: when the system
  // temporary folder lies on it, the work folder goes under the destination
  // (which the disk page already keeps off the source).
  std::string system_work = work_root + kWorkFolderName;
  engine_snprintf(temp_dir, sizeof temp_dir, "%s", system_work.c_str());
  uint64_t temp_id = 0;
  if (source == nullptr || !os_path_device_id(work_root, &temp_id)) return;
  bool on_source = false;
#ifdef _WIN32
  int32_t source_number = source->by_letter ? os_volume_provider()->letter_device_number(static_cast<char>(source->drive_id))
                                            : source->drive_id;
  on_source = source_number >= 0 && static_cast<uint64_t>(source_number) == temp_id;
#else
  struct stat st;
  on_source = source->device_name != nullptr && stat(source->device_name, &st) == 0 && S_ISBLK(st.st_mode) &&
              static_cast<uint64_t>(st.st_rdev) == temp_id;
#endif
  if (on_source && dest_dir[0] != 0) {
    std::string moved = std::string(dest_dir) + "/" + kWorkFolderName;
    engine_snprintf(temp_dir, sizeof temp_dir, "%s", moved.c_str());
    log_write(ENGINE_LOG_INFO, "Temporary folder lies on the source; working in %s\n", temp_dir);
  }
}

void CScanContext::Run() {
  Reset();
  if (selected == nullptr) return;
  disk_dev_t* disk = selected->disk;
  ChooseWorkFolder(disk);
  DeleteFolder(temp_dir);
  CreateTempFolders();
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

  if (disk != nullptr) run_passes(&control, &space);
  location_free(&space);
  header_sig_free_all();
  FreeGroupFolders();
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
  detect_arch(disk);
  part_node_t* list = disk->arch != nullptr && disk->arch->read_table != nullptr ? disk->arch->read_table(disk, 0, 0) : nullptr;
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

void CScanContext::SetDestination(const std::string& path) { engine_snprintf(dest_dir, sizeof dest_dir, "%s", path.c_str()); }

uint64_t CScanContext::SelectedBytes() {
  CFoundFileList* found = GetFoundFileList();
  uint64_t total = 0;
  for (const RecoverGroupPass& pass : RecoverGroupPasses(recover_mask)) {
    for (const auto& f : found->Snapshot(pass.group))
      if (f && f->selected && f->disk) total += f->size;
  }
  return total;
}

void CScanContext::CreateTempFolders() {
  os_create_directory(temp_dir);
  for (const char* name : kGroupFolders) {
    std::string group = std::string(temp_dir) + "/" + name;
    os_create_directory(group);
    os_create_directory(group + "/Thumbnail");
  }
}

void CScanContext::SetGroupFolders() {
  const std::pair<group_slot_t*, const char*> slots[4] = {
      {&params->music, "Music"}, {&params->picture, "Picture"}, {&params->video, "Video"}, {&params->other, "Other"}};
  for (const auto& s : slots) {
    free(s.first->temp_dir);
    std::string dir = std::string(temp_dir) + "/" + s.second;
    s.first->temp_dir = static_cast<char*>(alloc_or_exit(dir.size() + 1));
    memcpy(s.first->temp_dir, dir.c_str(), dir.size() + 1);
  }
}

void CScanContext::FreeGroupFolders() {
  for (group_slot_t* slot : {&params->music, &params->picture, &params->video, &params->other}) {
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
  const RecoverGroupPass all[4] = {
      {GROUP_PICTURE, "Picture"}, {GROUP_MUSIC, "Music"}, {GROUP_OTHER, "Other"}, {GROUP_VIDEO, "Video"}};
  if (mask == GROUP_ALL) return std::vector<RecoverGroupPass>(all, all + 4);
  std::vector<RecoverGroupPass> passes;
  for (const RecoverGroupPass& p : all)
    if (mask & p.group) passes.push_back(p);
  if (passes.empty()) passes.push_back({GROUP_OTHER, nullptr});
  return passes;
}

int GetLetterDeviceNumber(char letter) { return os_volume_provider()->letter_device_number(letter); }

int FindVolumeLetter(char* letter, int number, uint64_t offset, uint64_t length) {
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
