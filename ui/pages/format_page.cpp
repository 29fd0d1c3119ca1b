#include "ui/pages/format_page.h"

#include <atomic>
#include <cstring>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "platform/os/process.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/scan_context.h"
#include "ui/app/engine_lock.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/vok_base_wnd.h"

namespace {

constexpr uint64_t kGiB = uint64_t{1} << 30;
// The system makes no FAT32 volume above this size.
constexpr uint64_t kFat32Limit = 32 * kGiB;
// Below this, a FAT32 volume without a recorded cluster size gets 8 KiB.
constexpr uint64_t kFat32SmallLimit = 16 * kGiB;
// Cluster sizes above this are written in KiB (8196, not 8192: the
// formatter's own rule).
constexpr uint32_t kClusterBytesLimit = 8196;
// The command line never grows past this many characters.
constexpr size_t kCommandLineMax = 63;
// Each question the formatter may ask gets one answer line.
constexpr int kFormatterQuestions = 3;

std::atomic<uint32_t> g_formatWaitMs{0};

bool SameName(const std::string& a, const char* b) { return engine_strncasecmp(a.c_str(), b, strlen(b) + 1) == 0; }

// The name the system's formatter knows for a recognised file system; empty
// for the kinds it cannot make (those volumes are formatted like one with
// no file system). The kinds are told by the names the volume lists show:
// the file-system families own their codes below this layer.
std::string FormatterNameOf(fs_kind_t kind) {
  static const struct {
    const char* shown;      // fs_kind_name of the kind
    const char* formatter;  // what "format.com /FS:" takes
  } kNames[] = {{"FAT12", "FAT"}, {"FAT16", "FAT"}, {"FAT32", "FAT32"},
                {"exFAT", "exFAT"}, {"NTFS", "NTFS"},  {"ReFS", "ReFS"}};
  const char* shown = kind != FS_UNKNOWN ? fs_kind_name(kind) : nullptr;
  if (shown != nullptr)
    for (const auto& row : kNames)
      if (strcmp(shown, row.shown) == 0) return row.formatter;
  return std::string();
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

uint32_t FormatWaitMs() {
  const uint32_t ms = g_formatWaitMs.load();
  return ms != 0 ? ms : kFormatWaitMs;
}

}  // namespace

VolumeFormatChoice ChooseVolumeFormat(const part_rec_t& volume, char letter) {
  VolumeFormatChoice choice;
  const std::string known = FormatterNameOf(volume.fs_kind);
  if (!(known == "FAT32" && volume.part_size >= kFat32Limit)) choice.fs_name = known;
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

std::string FormatClusterText(uint32_t cluster_size) {
  char text[16];
  if (cluster_size > kClusterBytesLimit)
    engine_snprintf(text, sizeof text, "%dK", static_cast<int>(cluster_size / 1024));
  else
    engine_snprintf(text, sizeof text, "%d", static_cast<int>(cluster_size));
  return text;
}

std::string FormatCommandLine(char letter, const VolumeFormatChoice& choice) {
  char line[kCommandLineMax + 1];
  if (choice.cluster_size != 0)
    engine_snprintf(line, sizeof line, "format.com %c: /FS:%s /Q /A:%s /Y", letter, choice.fs_name.c_str(),
                    FormatClusterText(choice.cluster_size).c_str());
  else
    engine_snprintf(line, sizeof line, "format.com %c: /FS:%s /Q /Y", letter, choice.fs_name.c_str());
  return line;
}

std::string FormatterAnswers(const std::string& label_utf8) {
  // A console program reads its redirected input in the console's code
  // page, the OEM one.
  std::string label;
  const std::wstring wide = FwUtf8ToWide(label_utf8);
  if (!wide.empty()) {
    const int n = WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    if (n > 0) {
      label.resize(static_cast<size_t>(n));
      WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()), &label[0], n, nullptr, nullptr);
    }
  }
  std::string answers;
  for (int i = 0; i < kFormatterQuestions; i++) answers += label + "\r\n";
  return answers;
}

void SetFormatWaitForTests(uint32_t ms) { g_formatWaitMs.store(ms); }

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
  // The refresh frees every record the rows and the listings under way
  // point at.
  m_lister.Forget();
  ForgetRows();
  {
    EngineLockHold hold;
    context.RefreshDiskList();
  }
  m_pCbDiskList->RemoveAll();
  FillDiskCombo(m_pCbDiskList, context);
  // The refresh's volumes stand until the listing below replaces them.
  m_rowVolumes = AddRefreshRows(m_pDiskList, context, true);
  m_pCbDiskList->SelectItem(select_row, true);
}

void CFormatDiskPage::ShowListing(const VolumeListing& listing) {
  ForgetRows();
  if (m_pDiskList) {
    for (const std::wstring& text : listing.rows) {
      auto* row = new CListLabelElementUI;
      row->SetText(text);
      m_pDiskList->Add(row);
    }
    m_rowVolumes = listing.volumes;
    m_pDiskList->Invalidate();
  }
  if (m_pBtnFormat) m_pBtnFormat->SetEnabled(true);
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

void CFormatDiskPage::OnUiNotify(TNotifyUI& msg) {
  if (!m_pOwner) return;
  if (msg.sType == L"itemselect" && m_pCbDiskList && msg.pSender == m_pCbDiskList) {
    ForgetRows();
    if (m_pBtnFormat) m_pBtnFormat->SetEnabled(false);
    m_lister.Start(m_pOwner, m_pCbDiskList->GetCurSel(), ListingFor::kFormat,
                   [this](const VolumeListing& listing) { ShowListing(listing); });
    return;
  }
  if (msg.sType == L"itemselect" && m_pDiskList && msg.pSender == m_pDiskList) {
    if (part_rec_t* volume = ChosenVolume()) m_pVolume = volume;
    return;
  }
  if (msg.sType != L"click" || !m_pBtnFormat || msg.pSender != m_pBtnFormat) return;
  if (!m_pDiskList || m_pDiskList->GetCurSel() < 0) {
    ShowInfoBox(Window(), true, IDS_SELECT_FORMAT_DISK);
    RedrawTab();
    return;
  }
  if (ShowQuestionBox(Window(), IDS_WARNING, IDS_FORMAT_WARNING, IDS_FORMAT) != IDOK) {
    RedrawTab();
    return;
  }
  const int result = FormatVolume();
  if (result == kFormatDone) ShowInfoBox(Window(), true, IDS_FORMAT_SUCCESS);
  else if (result == kFormatFailed) ShowInfoBox(Window(), false, IDS_FORMAT_FAILED);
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
    ShowInfoBox(Window(), true, IDS_SELECT_FORMAT_DISK);
    return kFormatDeclined;
  }
  m_pVolume = volume;
  const disk_dev_t* disk = volume->disk;
  if (!disk) return kFormatFailed;
  char letter = 0;
  if (disk->by_letter) letter = static_cast<char>(disk->drive_id);
  else if (!FindFormatVolumeLetter(disk->drive_id, volume->part_offset, volume->part_size, &letter)) letter = 0;
  // Without a letter nothing is formatted.
  if (letter < 'A' || letter > 'Z') return kFormatFailed;

  const os_volume_provider_t* provider = os_volume_provider();
  if (provider->letter_volume_use && provider->letter_volume_use(letter) == OS_VOLUME_IN_USE &&
      ShowQuestionBox(Window(), IDS_WARNING, IDS_DISK_IN_USE, IDS_FORMAT) != IDOK)
    return kFormatDeclined;

  const VolumeFormatChoice choice = ChooseVolumeFormat(*volume, letter);
  std::string label;
  if (!provider->letter_volume_label || !provider->letter_volume_label(letter, &label)) label.clear();
  m_lastCommand = FormatCommandLine(letter, choice);
  log_write(ENGINE_LOG_INFO, "format: %s\n", m_lastCommand.c_str());

  // The formatter runs hidden: its questions are answered on its standard
  // input, or it would wait for an answer nobody can type until the wait
  // below gives up on it.
  SetCursor(LoadCursor(nullptr, IDC_WAIT));
  const ProcessOutcome outcome = os_run_hidden(m_lastCommand, FormatterAnswers(label), FormatWaitMs());
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  switch (outcome.end) {
    case ProcessEnd::kCannotStart:
      log_write(ENGINE_LOG_ERROR, "format: the formatter could not be started\n");
      return kFormatFailed;
    case ProcessEnd::kTimedOut:
      log_write(ENGINE_LOG_ERROR, "format: the formatter ran longer than %u ms and was stopped\n", FormatWaitMs());
      return kFormatFailed;
    case ProcessEnd::kExited:
      break;
  }
  if (outcome.exit_code != 0) {
    log_write(ENGINE_LOG_ERROR, "format: the formatter ended with code %u\n", outcome.exit_code);
    return kFormatFailed;
  }
  return kFormatDone;
}
