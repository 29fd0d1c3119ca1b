#include "ui/pages/outcome_texts.h"

#include "platform/framework/win32/framework.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/controls/vok_file_list.h"
#include "ui/windows/message_box_wnd.h"

namespace {

// The last two components of path, joined by a backslash.
std::wstring FolderAndName(const std::string& path) {
  std::wstring w = FwUtf8ToWide(path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  while (!w.empty() && w.back() == L'\\') w.pop_back();
  const size_t name = w.rfind(L'\\');
  if (name == std::wstring::npos || name == 0) return w;
  const size_t folder = w.rfind(L'\\', name - 1);
  return folder == std::wstring::npos ? w : w.substr(folder + 1);
}

}  // namespace

OutcomeBox OutcomeBoxOf(Outcome outcome) {
  switch (outcome) {
    case Outcome::kWorkFileNotCreated:
      return {IDS_CREATE_FILE_FAILED, false};
    case Outcome::kWorkFileNotWritten:
    case Outcome::kDestinationFull:
      return {IDS_NOT_ENOUGH_SPACE, false};
    case Outcome::kNoDestination:
      return {IDS_SELECT_SAVE_PATH, true};
    case Outcome::kDestinationOnSource:
      return {IDS_NOT_SAME_DISK, true};
    case Outcome::kDestinationNotWritable:
      return {IDS_CREATE_FILE_FAILED, true};
    case Outcome::kDestinationNotProven:
      return {IDS_DEST_NOT_PROVEN, true};
  }
  return {IDS_SELECT_SAVE_PATH, true};
}

void ShowOutcomeBox(CvokBaseDuilibWnd* owner, Outcome outcome) {
  const OutcomeBox box = OutcomeBoxOf(outcome);
  ::ShowInfoBox(owner, box.success, box.text_id);
}

namespace {

std::wstring ScanFiguresText(uint32_t text_id, int found, uint64_t unreadable_bytes, uint64_t scanned_bytes) {
  std::wstring text = LoadResString(text_id);
  text = FwReplaceAll(std::move(text), L"{found}", std::to_wstring(found));
  text = FwReplaceAll(std::move(text), L"{unreadable}", FileSizeText(unreadable_bytes));
  return FwReplaceAll(std::move(text), L"{total}", FileSizeText(scanned_bytes));
}

}  // namespace

std::wstring UnreadableAreasText(int found, uint64_t unreadable_bytes, uint64_t scanned_bytes) {
  return ScanFiguresText(IDS_UNREADABLE_AREAS, found, unreadable_bytes, scanned_bytes);
}

std::wstring LostSourceText(int found, uint64_t unreadable_bytes, uint64_t scanned_bytes) {
  return ScanFiguresText(IDS_READ_DISK_FAILED_FOUND, found, unreadable_bytes, scanned_bytes);
}

std::wstring RecoveryResultText(const RecoveryReport& report) {
  std::wstring text = LoadResString(report.error_file.empty() ? IDS_RECOVERED_KINDS : IDS_RECOVERED_KINDS_LISTED);
  text = FwReplaceAll(std::move(text), L"{whole}", std::to_wstring(report.whole));
  text = FwReplaceAll(std::move(text), L"{part}", std::to_wstring(report.in_part));
  text = FwReplaceAll(std::move(text), L"{none}", std::to_wstring(report.not_written));
  text = FwReplaceAll(std::move(text), L"{ticked}", std::to_wstring(report.ticked));
  return FwReplaceAll(std::move(text), L"{errorfile}", FolderAndName(report.error_file));
}

// A file written only in part (damaged, or cut where the card could not be
// read) is no success to show with the same look as a whole one.
bool RecoveryResultIsFailure(const RecoveryReport& report) { return report.whole != report.ticked; }

std::wstring StoppedScanText(int found, uint64_t scanned_bytes, uint64_t total_bytes, uint64_t unreadable_bytes) {
  if (scanned_bytes > total_bytes) scanned_bytes = total_bytes;
  // Whole percent, never rounded up to a scan that was not done.
  const uint64_t percent =
      total_bytes == 0 ? 0
      : scanned_bytes <= UINT64_MAX / 100
          ? scanned_bytes * 100 / total_bytes
          : static_cast<uint64_t>(static_cast<double>(scanned_bytes) * 100.0 / static_cast<double>(total_bytes));
  std::wstring text = LoadResString(unreadable_bytes != 0 ? IDS_SCAN_STOPPED_UNREADABLE : IDS_SCAN_STOPPED);
  text = FwReplaceAll(std::move(text), L"{scanned}", FileSizeText(scanned_bytes));
  text = FwReplaceAll(std::move(text), L"{total}", FileSizeText(total_bytes));
  text = FwReplaceAll(std::move(text), L"{percent}", std::to_wstring(percent));
  text = FwReplaceAll(std::move(text), L"{found}", std::to_wstring(found));
  return FwReplaceAll(std::move(text), L"{unreadable}", FileSizeText(unreadable_bytes));
}
