#include "ui/pages/format_page.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "platform/os/volume_formatter.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/app/engine_lock.h"
#include "ui/windows/main_wnd.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_wnd.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
// The system makes no FAT32 volume above this size.
constexpr uint64_t kFat32Limit = 32 * kGiB;
// Below this, a FAT32 volume without a recorded cluster size gets 8 KiB.
constexpr uint64_t kFat32SmallLimit = 16 * kGiB;

bool SameName(const std::string& a, const char* b) { return engine_strncasecmp(a.c_str(), b, strlen(b) + 1) == 0; }

// The name the system's formatter knows for a recognised file system; empty
// for the kinds it cannot make (those volumes are formatted like one with
// no file system).
std::string FormatterNameOf(fs_kind_t kind) {
  switch (kind) {
    case FS_FAT12:
    case FS_FAT16:
      return "FAT";
    case FS_FAT32:
      return "FAT32";
    case FS_EXFAT:
      return "exFAT";
    case FS_NTFS:
      return "NTFS";
    case FS_REFS:
      return "ReFS";
    default:
      return std::string();
  }
}

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Whether the file system can have clusters of this size. A size read from
// a damaged volume can be anything; the system then picks its default.
bool ClusterFits(const std::string& fs, uint32_t cluster) {
  if (cluster == 0) return true;
  if (!IsPowerOfTwo(cluster) || cluster < 512) return false;
  if (SameName(fs, "FAT") || SameName(fs, "FAT32") || SameName(fs, "NTFS")) return cluster <= 65536;
  if (SameName(fs, "exFAT")) return cluster <= (uint32_t{32} << 20);
  if (SameName(fs, "ReFS")) return cluster == 4096 || cluster == 65536;
  return true;
}

// Drive-type word of a lettered row.
const char* DriveTypeWord(char letter) {
  char root[4] = "A:\\";
  root[0] = letter;
  switch (GetDriveTypeA(root)) {
    case DRIVE_NO_ROOT_DIR:
      return "DRIVE_NO_ROOT_DIR";
    case DRIVE_REMOVABLE:
      return "DRIVE_REMOVABLE";
    case DRIVE_FIXED:
      return "DRIVE_FIXED";
    case DRIVE_CDROM:
      return "DRIVE_CDROM";
    case DRIVE_RAMDISK:
      return "DRIVE_RAMDISK";
    default:
      return "DRIVE_UNKNOWN";  // also remote drives
  }
}

bool IsWholeDiskEntry(const part_rec_t* part) {
  return part->part_order == PART_ORDER_NONE && strcmp(part->volume_name, kWholeDiskName) == 0;
}

// What the formatter reported. Progress goes to the progress window, held
// below 100 until the formatter has ended, since 100 closes the window.
class FormatRun : public FormatListener {
 public:
  explicit FormatRun(HWND progress) : progress_(progress) {}
  void OnFormatProgress(uint32_t percent) override { Send(std::min<uint32_t>(percent, 99)); }
  void OnFormatFailure(FormatFailure why) override {
    log_write(ENGINE_LOG_ERROR, "format: the formatter reports failure %u\n", static_cast<unsigned>(why));
    failures_++;
  }
  void OnFormatDone(bool success) override {
    done_ = true;
    success_ = success;
  }
  // The formatter has ended: the window closes.
  void Finish() { Send(100); }
  // Only a formatter that ended and said so counts as a success.
  bool Succeeded() const { return done_ && success_; }

 private:
  void Send(uint32_t percent) {
    // Sent, so the window's thread shows it before the formatter goes on;
    // a window closed meanwhile makes this a no-op.
    if (progress_ && IsWindow(progress_)) SendMessageW(progress_, WM_PROGRESS_UPDATE, percent, 0);
  }
  HWND progress_;
  bool done_ = false;
  bool success_ = false;
  uint32_t failures_ = 0;
};

}  // namespace

VolumeFormatChoice ChooseVolumeFormat(const part_rec_t& volume, char letter) {
  VolumeFormatChoice choice;
  if (volume.fs_kind > FS_UNKNOWN && !(volume.fs_kind == FS_FAT32 && volume.part_size >= kFat32Limit))
    choice.fs_name = FormatterNameOf(volume.fs_kind);
  choice.cluster_size = volume.blocksize;
  if (choice.cluster_size == 0) {
    // No recorded cluster size: the file system the system reports decides.
    std::string reported;
    const os_volume_provider_t* provider = os_volume_provider();
    if (!provider->letter_fs_name || !provider->letter_fs_name(letter, &reported)) reported.clear();
    reported = reported.substr(0, reported.find(','));
    choice.fs_name = reported;
    if (SameName(reported, "FAT32"))
      choice.cluster_size = volume.part_size < kFat32SmallLimit ? 8192 : 16384;
    else if (SameName(reported, "NTFS"))
      choice.cluster_size = 4096;
    else
      choice.cluster_size = 0x20000;
  }
  if (choice.fs_name.empty()) choice.fs_name = "exFAT";
  if (SameName(choice.fs_name, "FAT32") && volume.part_size >= kFat32Limit) choice.fs_name = "exFAT";
  if (!ClusterFits(choice.fs_name, choice.cluster_size)) choice.cluster_size = 0;
  return choice;
}

bool FindFormatVolumeLetter(int number, uint64_t offset, uint64_t length, char* letter) {
  return FindVolumeLetter(letter, number, offset, length) != 0;
}

void CFormatDiskPage::CreatePage(const std::wstring& layout) {
  CvokBasePage::CreatePage(layout);
  m_pTxtSelectFormatDisk = FindPageControl(L"txtSelectFormatDisk");
  m_pBtnFormat = FindPageControl(L"btnFormat");
  m_pCbDiskList = dynamic_cast<CComboUI*>(FindPageControl(L"cbformatDiskList"));
  m_pDiskList = dynamic_cast<CListUI*>(FindPageControl(L"formatDiskList"));
  if (m_pDiskList && m_pDiskList->GetHeader()) m_pDiskList->GetHeader()->SetVisible(false);
}

void CFormatDiskPage::ApplyTexts() {
  SetPageText(L"txtSelectFormatDisk", IDS_SELECT_FORMAT_DISK);
  SetPageText(L"btnFormat", IDS_FORMAT);
}

void CFormatDiskPage::ForgetRows() {
  m_pVolume = nullptr;
  m_rowVolumes.clear();
  if (m_pDiskList) m_pDiskList->RemoveAll();
}

void CFormatDiskPage::FillDisks(int select_row) {
  if (!m_pOwner || !m_pCbDiskList || !m_pDiskList) return;
  CScanContext& context = m_pOwner->ScanContext();
  // The refresh frees every record the rows pointed at.
  m_listGeneration++;
  ForgetRows();
  {
    EngineLockHold hold;
    context.RefreshDiskList();
  }
  m_pCbDiskList->RemoveAll();
  for (disk_node_t* node = context.disks; node; node = node->next) {
    disk_dev_t* disk = node->disk;
    if (!disk) continue;
    auto* row = new CListLabelElementUI;
    row->ApplyAttributeList(L"align=\"left\" ");
    row->SetText(DiskRowText(disk->describe_short ? disk->describe_short(disk) : ""));
    m_pCbDiskList->Add(row);
  }
  // The refresh's volumes stand until the listing below replaces them.
  for (part_rec_t* volume : context.volumes) {
    if (!volume || IsWholeDiskEntry(volume)) continue;
    auto* row = new CListLabelElementUI;
    row->SetText(VolumeRowText(volume));
    m_pDiskList->Add(row);
    m_rowVolumes.push_back(volume);
  }
  m_pCbDiskList->SelectItem(select_row, true);
}

void CFormatDiskPage::StartListing(int disk_row) {
  const uint32_t generation = ++m_listGeneration;
  ForgetRows();
  m_listingsStarted++;
  if (m_pOwner) m_pOwner->PartitionListingStarted();
  if (m_pBtnFormat) m_pBtnFormat->SetEnabled(false);
  const bool started = StartWindowWorker([this, generation, disk_row] {
    std::vector<VolumeRow> rows;
    {
      EngineLockHold hold;
      rows = ListVolumes(disk_row);
    }
    // The controls are the user-interface thread's; the lock is not held
    // here, so that thread can never wait for it while serving this.
    UiInvoke([this, generation, &rows] { ShowListing(generation, std::move(rows)); });
  });
  // No thread: nothing is listed, and the buttons work again.
  if (!started) ShowListing(generation, {});
}

std::vector<CFormatDiskPage::VolumeRow> CFormatDiskPage::ListVolumes(int disk_row) {
  std::vector<VolumeRow> rows;
  CScanContext& context = m_pOwner->ScanContext();
  disk_node_t* node = context.disks;
  for (int i = 0; node && i < disk_row; i++) node = node->next;
  if (disk_row < 0 || !node || !node->disk) return rows;
  disk_dev_t* disk = node->disk;
  context.current_disk = disk;
  context.volumes.clear();
  context.selected = nullptr;

  detect_arch(disk);
  part_node_t* list = disk->arch && disk->arch->read_table ? disk->arch->read_table(disk, 0, 0) : nullptr;
  list = part_list_add_whole_disk(list, disk);
  context.partition_lists.push_back(list);
  for (part_node_t* n = list; n; n = n->next) {
    part_rec_t* part = n->part;
    // A disk opened by its letter is itself the volume; it lists nothing.
    if (part->part_status == STATUS_EXT_LINK || disk->by_letter) continue;
    // The whole disk is never offered for formatting.
    if (IsWholeDiskEntry(part)) continue;
    char letter = 0;
    if (!FindVolumeLetter(&letter, disk->drive_id, part->part_offset, part->part_size)) continue;
    part->display_order = part->part_order;
    part->disk = disk;
    context.volumes.push_back(part);
    const char* fs = none_type_name(part);
    char text[260];
    engine_snprintf(text, sizeof text, "%s (%c:)    %s      %dM", DriveTypeWord(letter), letter, fs ? fs : "(null)",
                    static_cast<int>(static_cast<int32_t>(part->part_size >> 20)));
    rows.push_back({part, FwUtf8ToWide(text)});
  }
  return rows;
}

void CFormatDiskPage::ShowListing(uint32_t generation, std::vector<VolumeRow> rows) {
  // A later listing or disk refresh has replaced this one.
  if (generation != m_listGeneration) return;
  m_listingsEnded++;
  if (m_pDiskList) {
    m_pDiskList->RemoveAll();
    m_rowVolumes.clear();
    for (VolumeRow& r : rows) {
      auto* row = new CListLabelElementUI;
      row->SetText(r.text);
      m_pDiskList->Add(row);
      m_rowVolumes.push_back(r.volume);
    }
    m_pDiskList->Invalidate();
  }
  if (m_pBtnFormat) m_pBtnFormat->SetEnabled(true);
  if (m_pOwner) m_pOwner->PartitionListingDone();
}

part_rec_t* CFormatDiskPage::ChosenVolume() const {
  if (!m_pDiskList) return nullptr;
  int row = m_pDiskList->GetCurSel();
  if (row < 0) row = 0;
  // The rows and their volumes are replaced together; a list out of step
  // (rows of a refresh whose records are gone) offers nothing.
  if (static_cast<size_t>(m_pDiskList->GetCount()) != m_rowVolumes.size()) return nullptr;
  if (static_cast<size_t>(row) >= m_rowVolumes.size()) return nullptr;
  return m_rowVolumes[row];
}

void CFormatDiskPage::RedrawTab() {
  if (m_pTab) m_pTab->NeedUpdate();
}

void CFormatDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (!m_pOwner) return;
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList) {
    StartListing(m_pCbDiskList->GetCurSel());
    return;
  }
  if (msg.sType == L"itemselect" && m_pDiskList && msg.pSender == m_pDiskList) {
    if (part_rec_t* volume = ChosenVolume()) m_pVolume = volume;
    return;
  }
  if (msg.sType != L"click" || !m_pBtnFormat || msg.pSender != m_pBtnFormat) return;
  if (!m_pDiskList || m_pDiskList->GetCurSel() < 0) {
    ShowInfoBox(m_pOwner, true, IDS_SELECT_FORMAT_DISK);
    RedrawTab();
    return;
  }
  if (ShowQuestionBox(m_pOwner, IDS_WARNING, IDS_FORMAT_WARNING, IDS_FORMAT) != IDOK) {
    RedrawTab();
    return;
  }
  const int result = FormatVolume();
  if (result == kFormatDone) ShowInfoBox(m_pOwner, true, IDS_FORMAT_SUCCESS);
  else if (result == kFormatFailed) ShowInfoBox(m_pOwner, false, IDS_FORMAT_FAILED);
  RedrawTab();
  // The volume now holds something else (or may, after a failure half-way):
  // the disks are read anew, not from the caches that still hold the old
  // sectors, and the same disk is listed again.
  if (result != kFormatDeclined) FillDisks(m_pCbDiskList ? m_pCbDiskList->GetCurSel() : 0);
}

int CFormatDiskPage::FormatVolume() {
  // The row's volume, which must still be the one chosen.
  part_rec_t* volume = ChosenVolume();
  if (!volume) {
    ShowInfoBox(m_pOwner, true, IDS_SELECT_FORMAT_DISK);
    return kFormatDeclined;
  }
  m_pVolume = volume;
  const disk_dev_t* disk = volume->disk;
  if (!disk) return kFormatFailed;
  char letter = 0;
  if (disk->by_letter) letter = static_cast<char>(disk->drive_id);
  else if (!FindFormatVolumeLetter(disk->drive_id, volume->part_offset, volume->part_size, &letter)) letter = 0;
  if (letter < 'A' || letter > 'Z') return kFormatFailed;

  VolumeFormatter* formatter = os_volume_formatter();
  if (formatter->ProbeVolumeUse(letter) == VolumeUse::kInUse &&
      ShowQuestionBox(m_pOwner, IDS_WARNING, IDS_DISK_IN_USE, IDS_FORMAT) != IDOK)
    return kFormatDeclined;

  const VolumeFormatChoice choice = ChooseVolumeFormat(*volume, letter);
  FormatRequest request;
  request.root = std::string(1, letter) + ":\\";
  request.fs_name = choice.fs_name;
  request.cluster_size = choice.cluster_size;
  request.quick = true;
  log_write(ENGINE_LOG_INFO, "format %s /FS:%s /A:%u /Q\n", request.root.c_str(), request.fs_name.c_str(),
            request.cluster_size);

  auto progress = std::make_unique<CProgressWnd>();
  const bool shown = progress->CreateAndInit(m_pOwner, PROGRESS_MODE_FORMAT);
  if (shown) {
    // A format cannot be stopped half-way without ruining the volume, so
    // the window offers no close while it runs.
    if (CControlUI* close = progress->PaintManager().FindControl(L"btnClose")) close->SetEnabled(false);
  }
  FormatRun run(shown ? progress->GetHWND() : nullptr);
  CWorkerThread worker;
  if (!worker.Start([formatter, &request, &run] {
        formatter->Format(request, &run);
        run.Finish();
      })) {
    if (shown) DestroyWindow(progress->GetHWND());
    return kFormatFailed;
  }
  if (shown) progress->ShowModal();
  // Whatever closed the window, the result is the formatter's own.
  worker.Join();
  return run.Succeeded() ? kFormatDone : kFormatFailed;
}
