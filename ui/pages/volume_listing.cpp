#include "ui/pages/volume_listing.h"

#include <cstring>
#include <utility>

#include "engine/common/common.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "scan/scan_context.h"
#include "ui/app/engine_lock.h"
#include "ui/pages/page_host.h"

namespace {

constexpr size_t kRowTextSize = 260;

// Size in MiB as the rows print it: the low 32 bits, signed.
int MiB(uint64_t bytes) { return static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(bytes >> 20))); }

uint32_t LetterDriveType(char letter) {
  const os_volume_provider_t* p = os_volume_provider();
  return p->letter_drive_type ? p->letter_drive_type(letter) : DRIVE_UNKNOWN;
}

// Drive letter of a listed volume: the disk's own letter when it was opened
// by letter, else the letter the system gives the same device, offset and
// length. 0 when there is none.
char VolumeLetter(const part_rec_t* volume) {
  const disk_dev_t* disk = volume ? volume->disk : nullptr;
  if (!disk) return 0;
  if (disk->by_letter) return static_cast<char>(disk->drive_id);
  char letter = 0;
  if (FindVolumeLetter(&letter, disk->drive_id, volume->part_offset, volume->part_size)) return letter;
  return 0;
}

}  // namespace

const char* DriveTypeWord(uint32_t drive_type) {
  switch (drive_type) {
    case DRIVE_NO_ROOT_DIR: return "DRIVE_NO_ROOT_DIR";
    case DRIVE_REMOVABLE: return "DRIVE_REMOVABLE";
    case DRIVE_FIXED: return "DRIVE_FIXED";
    case DRIVE_CDROM: return "DRIVE_CDROM";
    case DRIVE_RAMDISK: return "DRIVE_RAMDISK";
    default: return "DRIVE_UNKNOWN";  // also remote drives
  }
}

std::wstring WholeDiskRowText(const part_rec_t* part) {
  char text[kRowTextSize];
  engine_snprintf(text, sizeof text, "DRIVE_RAMDISK   %s     %dM", kWholeDiskName, MiB(part->part_size));
  return FwUtf8ToWide(text);
}

std::wstring LetterRowText(const part_rec_t* part, char letter, uint32_t drive_type) {
  const char* fs = none_type_name(part);
  char text[kRowTextSize];
  engine_snprintf(text, sizeof text, "%s (%c:)    %s      %dM", DriveTypeWord(drive_type), letter, fs ? fs : "(null)",
                  MiB(part->part_size));
  return FwUtf8ToWide(text);
}

std::wstring DiskRowText(const char* short_description) {
  std::wstring text = FwUtf8ToWide(short_description ? short_description : "");
  text = FwReplaceAll(std::move(text), L" ", L"");
  text = FwReplaceAll(std::move(text), L"(RO)", L"");
  return FwReplaceAll(std::move(text), L"Disk\\\\.\\PhysicalDrive", L"HD");
}

std::wstring VolumeRowText(const part_rec_t* volume) {
  const disk_dev_t* disk = volume->disk;
  std::string name = volume->volume_name;
  if (name == "NO NAME") name = disk && disk->model_str ? disk->model_str : "";
  if (name.empty()) name = disk && disk->by_letter ? "General USB Flash Disk" : "Local Disk";
  const char* fs = none_type_name(volume);
  if (!fs) fs = "";
  char tail[kRowTextSize];
  const char letter = VolumeLetter(volume);
  // A volume without a drive letter shows no letter rather than a cut-off
  // row.
  if (letter)
    engine_snprintf(tail, sizeof tail, " (%c:)      %s      %dM", letter, fs, MiB(volume->part_size));
  else
    engine_snprintf(tail, sizeof tail, "      %s      %dM", fs, MiB(volume->part_size));
  return FwUtf8ToWide(name + tail);
}

bool IsWholeDiskEntry(const part_rec_t* part) {
  return part->part_order == PART_ORDER_NONE && strcmp(part->volume_name, kWholeDiskName) == 0;
}

void FillDiskCombo(CComboUI* combo, const CScanContext& context) {
  for (disk_node_t* node = context.disks; node; node = node->next) {
    disk_dev_t* disk = node->disk;
    if (!disk) continue;
    auto* row = new CListLabelElementUI;
    row->ApplyAttributeList(L"align=\"left\" ");
    row->SetText(DiskRowText(disk->describe_short ? disk->describe_short(disk) : ""));
    combo->Add(row);
  }
}

std::vector<part_rec_t*> AddRefreshRows(CListUI* list, const CScanContext& context, bool skip_whole_disk) {
  std::vector<part_rec_t*> shown;
  for (part_rec_t* volume : context.volumes) {
    if (!volume || (skip_whole_disk && IsWholeDiskEntry(volume))) continue;
    auto* row = new CListLabelElementUI;
    row->SetText(VolumeRowText(volume));
    list->Add(row);
    shown.push_back(volume);
  }
  return shown;
}

VolumeListing ListDiskVolumes(CScanContext& context, int disk_row, ListingFor purpose) {
  VolumeListing out;
  disk_node_t* node = disk_row < 0 ? nullptr : context.disks;
  for (int i = 0; node && i < disk_row; i++) node = node->next;
  if (!node || !node->disk) return out;
  out.listed = true;
  disk_dev_t* disk = node->disk;
  context.current_disk = disk;
  context.volumes.clear();
  context.selected = nullptr;

  // The table is read once: detect_arch hands back the list it read.
  part_node_t* list = nullptr;
  detect_arch(disk, &list);
  out.table_unreadable = disk->arch_answer == PROBE_ERROR;
  list = part_list_add_whole_disk(list, disk);
  context.partition_lists.push_back(list);

  for (part_node_t* n = list; n; n = n->next) {
    part_rec_t* part = n->part;
    // A disk opened by its drive letter lists nothing.
    if (part->part_status == STATUS_EXT_LINK || disk->by_letter) continue;
    const bool whole = IsWholeDiskEntry(part);
    // The whole disk is never offered for formatting.
    if (whole && purpose == ListingFor::kFormat) continue;
    char letter = 0;
    const bool lettered = !whole && FindVolumeLetter(&letter, disk->drive_id, part->part_offset, part->part_size);
    // The disk's one partition can span it, so the whole-disk entry was a
    // duplicate. Without a drive letter that partition stands for the whole
    // disk, or a card whose file system is gone could not be chosen for a
    // recovery at all.
    const bool spans = part->part_offset == 0 && part->part_size == disk->usable_size;
    if (purpose == ListingFor::kRecovery && (whole || (!lettered && spans))) {
      part->display_order = PART_ORDER_NONE;
      part->disk = disk;
      out.volumes.push_back(part);
      out.rows.push_back(WholeDiskRowText(part));
      out.roots.push_back(kWholeDiskRoot);
      continue;
    }
    if (!lettered) continue;
    const wchar_t root[4] = {static_cast<wchar_t>(static_cast<unsigned char>(letter)), L':', L'\\', 0};
    part->display_order = part->part_order;
    part->disk = disk;
    out.volumes.push_back(part);
    out.rows.push_back(LetterRowText(part, letter, LetterDriveType(letter)));
    out.roots.push_back(root);
  }
  context.volumes = out.volumes;
  return out;
}

void CVolumeLister::Start(CPageHost* host, int disk_row, ListingFor purpose, Shown shown) {
  const uint32_t generation = ++generation_;
  started_++;
  running_++;
  host->PartitionListingStarted();
  auto work = [this, host, disk_row, purpose, generation] {
    VolumeListing listing;
    EngineLockHold hold;
    // A newer listing makes this one moot before it touches anything.
    if (generation == generation_.load()) listing = ListDiskVolumes(host->ScanContext(), disk_row, purpose);
    return listing;
  };
  const bool started = StartWindowWorker([this, host, generation, work, shown] {
    VolumeListing listing = work();
    // The rows go in on the user-interface thread, after the lock is left,
    // so that thread never waits for the lock while serving this.
    UiInvoke([&] { Finish(host, generation, listing, shown); });
  });
  // No thread to spare: list here instead.
  if (!started) Finish(host, generation, work(), shown);
}

VolumeListing CVolumeLister::ListNow(CPageHost* host, int disk_row, ListingFor purpose) {
  ++generation_;
  EngineLockHold hold;
  return ListDiskVolumes(host->ScanContext(), disk_row, purpose);
}

void CVolumeLister::Finish(CPageHost* host, uint32_t generation, const VolumeListing& listing, const Shown& shown) {
  ended_++;
  if (generation == generation_.load() && shown) shown(listing);
  if (--running_ > 0) return;
  running_ = 0;
  host->PartitionListingDone();
}
