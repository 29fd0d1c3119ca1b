/*
 * Turns scan and recovery results into the words of information boxes. OutcomeBoxOf maps each
 * Outcome to a string id and the failure picture. The three scan texts share ScanFiguresText,
 * which loads a resource string and replaces its {found}, {unreadable}, {scanned}, {percent} and
 * {total} placeholders. RecoveryEndBoxOf picks a box for each RecoveryEnd and reuses
 * RecoveryResultText for partial and failed recoveries, with paths cut short by FolderAndName.
 */
#include "ui/pages/outcome_texts.h"

#include "platform/framework/win32/framework.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "ui/controls/vok_file_list.h"
#include "ui/windows/message_box_wnd.h"

namespace {

// The last two components of path, joined by a backslash.
std::wstring FolderAndName(const std::string& path) {
  // Forward slashes become backslashes and trailing separators are dropped first, so
  // "C:/out/Dir.1/" and "C:\out\Dir.1" give the same result.
  std::wstring w = FwUtf8ToWide(path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  while (!w.empty() && w.back() == L'\\') w.pop_back();
  const size_t name = w.rfind(L'\\');
  // A path with no separator, or with only a leading one, is returned as it is.
  if (name == std::wstring::npos || name == 0) return w;
  // For example, "C:\out\Dir.1\error.txt" gives "Dir.1\error.txt", while "C:\x" has no earlier
  // backslash and comes back whole.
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
      return {IDS_SELECT_SAVE_PATH, false};
    case Outcome::kDestinationMissing:
      return {IDS_DEST_MISSING, false};
    case Outcome::kDestinationTooLong:
      return {IDS_DEST_TOO_LONG, false};
    case Outcome::kDestinationOnSource:
      return {IDS_DEST_ON_SOURCE, false};
    case Outcome::kDestinationNotWritable:
      return {IDS_DEST_NOT_WRITABLE, false};
    case Outcome::kDestinationNotProven:
      return {IDS_DEST_NOT_PROVEN, false};
  }
  // Reached only for a value outside the listed enumerators.
  return {IDS_SELECT_SAVE_PATH, false};
}

void ShowOutcomeBox(CvokBaseDuilibWnd* owner, Outcome outcome) {
  const OutcomeBox box = OutcomeBoxOf(outcome);
  ::ShowInfoBox(owner, box.success, box.text_id);
}

namespace {

std::wstring ScanFiguresText(uint32_t text_id, int found, uint64_t unreadable_bytes, uint64_t scanned_bytes,
                             uint64_t total_bytes) {
  // The clamp keeps {percent} at 100 or less. The multiply by 100 stays in integers while it
  // cannot overflow and falls back to double beyond that; 999 of 1000 bytes gives 99.
  if (scanned_bytes > total_bytes) scanned_bytes = total_bytes;
  // Whole percent, never rounded up to a scan that was not done.
  const uint64_t percent =
      total_bytes == 0 ? 0
      : scanned_bytes <= UINT64_MAX / 100
          ? scanned_bytes * 100 / total_bytes
          : static_cast<uint64_t>(static_cast<double>(scanned_bytes) * 100.0 / static_cast<double>(total_bytes));
  std::wstring text = LoadResString(text_id);
  text = FwReplaceAll(std::move(text), L"{found}", std::to_wstring(found));
  text = FwReplaceAll(std::move(text), L"{unreadable}", FileSizeText(unreadable_bytes));
  text = FwReplaceAll(std::move(text), L"{scanned}", FileSizeText(scanned_bytes));
  text = FwReplaceAll(std::move(text), L"{percent}", std::to_wstring(percent));
  return FwReplaceAll(std::move(text), L"{total}", FileSizeText(total_bytes));
}

}  // namespace

std::wstring UnreadableAreasText(int found, uint64_t unreadable_bytes, uint64_t scanned_bytes) {
  // The scanned range is also the total here, so {percent} reads 100 unless nothing was scanned,
  // when it reads 0.
  return ScanFiguresText(IDS_UNREADABLE_AREAS, found, unreadable_bytes, scanned_bytes, scanned_bytes);
}

std::wstring LostSourceText(int found, uint64_t scanned_bytes, uint64_t total_bytes, uint64_t unreadable_bytes) {
  return ScanFiguresText(IDS_READ_DISK_FAILED_FOUND, found, unreadable_bytes, scanned_bytes, total_bytes);
}

std::wstring RecoveryResultText(const RecoveryReport& report) {
  // An empty error_file picks the text without the error file; otherwise {errorfile} gets
  // FolderAndName of the path.
  std::wstring text = LoadResString(report.error_file.empty() ? IDS_RECOVERED_KINDS : IDS_RECOVERED_KINDS_LISTED);
  text = FwReplaceAll(std::move(text), L"{whole}", std::to_wstring(report.whole));
  text = FwReplaceAll(std::move(text), L"{part}", std::to_wstring(report.in_part));
  text = FwReplaceAll(std::move(text), L"{none}", std::to_wstring(report.not_written));
  text = FwReplaceAll(std::move(text), L"{ticked}", std::to_wstring(report.ticked));
  return FwReplaceAll(std::move(text), L"{errorfile}", FolderAndName(report.error_file));
}

RecoveryEndBox RecoveryEndBoxOf(const RecoveryReport& report) {
  switch (report.end) {
    case RecoveryEnd::kWhole:
      return {true, true, LoadResString(IDS_RECOVER_SUCCESS)};
    case RecoveryEnd::kMovedOn: {
      // Where the files are: the first folder, and every one after it.
      std::wstring later;
      // Starting at index 1 leaves the first folder to {first}, so folders A, B, C give {later}
      // "B, C".
      for (size_t i = 1; i < report.output_folders.size(); i++) {
        if (!later.empty()) later += L", ";
        later += FolderAndName(report.output_folders[i]);
      }
      std::wstring text = LoadResString(IDS_RECOVERED_MOVED_ON);
      text = FwReplaceAll(std::move(text), L"{ticked}", std::to_wstring(report.ticked));
      text = FwReplaceAll(std::move(text), L"{first}",
                          report.output_folders.empty() ? std::wstring() : FolderAndName(report.output_folders[0]));
      return {true, true, FwReplaceAll(std::move(text), L"{later}", later)};
    }
    case RecoveryEnd::kInPart:
      return {true, false, RecoveryResultText(report)};
    case RecoveryEnd::kFailed:
      // A destination refused before anything was written was the whole
      // story, and its box said why.
      if (report.output_folders.empty()) return {false, false, std::wstring()};
      return {true, false, RecoveryResultText(report)};
    case RecoveryEnd::kCancelled:
      break;
  }
  // A cancelled recovery, or any end value not listed, shows no box.
  return {false, false, std::wstring()};
}

std::wstring StoppedScanText(int found, uint64_t scanned_bytes, uint64_t total_bytes, uint64_t unreadable_bytes) {
  // The text that mentions unreadable bytes is chosen only when some were met.
  return ScanFiguresText(unreadable_bytes != 0 ? IDS_SCAN_STOPPED_UNREADABLE : IDS_SCAN_STOPPED, found,
                         unreadable_bytes, scanned_bytes, total_bytes);
}
