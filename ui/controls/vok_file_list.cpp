/*
 * Builds the found-file list: five header columns are made at construction, and Fill rebuilds one
 * row per found file from each group's snapshot. Rows share their CFoundFile with m_files. The
 * tick lives in the file's selected flag, while m_fileCount and m_checkedCount keep the Select All
 * header in step with row clicks. Row drawing lays out the column texts, a red mark under an
 * incomplete file's name, then the thumbnail or type icon and the tick box in column 0. A double
 * click on a row goes to the preview.
 */
#include "ui/controls/vok_file_list.h"

#include <shlwapi.h>

#include <algorithm>
#include <ctime>

#include "engine/carve/registry.h"
#include "platform/framework/win32/framework.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "scan/scan_context.h"
#include "ui/controls/file_list_host.h"

namespace {

// Header item colours and sizes.
constexpr DWORD kHeaderTextColor = 0xFF666666;
constexpr int kHeaderHeight = 26;

// One header item's text resource, starting and minimum width, text padding, and whether a
// separator image is drawn on its edge.
struct HeaderColumn {
  uint32_t text_id;
  int width, min_width;
  RECT text_padding;
  bool separator;
};

// Select All, Name, Time, Type, Size.
constexpr HeaderColumn kColumns[5] = {
    {IDS_SELECT_ALL, 130, 110, {30, 0, 2, 0}, true},
    {IDS_COL_NAME, 200, 35, {2, 0, 2, 0}, true},
    {IDS_COL_TIME, 222, 35, {2, 0, 2, 0}, true},
    {IDS_COL_TYPE, 100, 45, {2, 0, 2, 0}, true},
    {IDS_COL_SIZE, 100, 35, {2, 0, 2, 0}, false},
};

// Row columns.
enum : int { kColTick = 0, kColName = 1, kColTime = 2, kColType = 3, kColSize = 4 };

// Picture and tick box places inside column 0, from its left edge.
constexpr int kThumbLeft = 48, kThumbSize = 56;
// The icon sits centred in the thumbnail's span: 48 + (56 - 28) / 2 = 62.
constexpr int kIconLeft = 62, kIconSize = 28;
constexpr int kTickSize = 20;
// Texts keep clear of the next column's edge.
constexpr int kTextRightGap = 20;
// A file that is not whole carries its mark under its name, in red.
constexpr DWORD kMarkColor = 0xFFD0312D;

// Only the last column, Size, has no separator.
void SetupHeaderItem(CListHeaderItemUI* item, const HeaderColumn& col) {
  item->SetTextColor(kHeaderTextColor);
  item->SetFont(1);
  item->SetTextStyle(DT_LEFT | DT_VCENTER | DT_SINGLELINE);
  item->SetFixedHeight(kHeaderHeight);
  item->SetFixedWidth(col.width);
  item->SetMinWidth(col.min_width);
  item->SetTextPadding(col.text_padding);
  if (col.separator) {
    item->SetSepImage(L"119.png");
    item->SetSepWidth(1);
  }
}

// A box of height h vertically centred in [top, bottom), cut at bottom.
RECT CentredBox(int left, int width, int top, int bottom, int h) {
  // Example: top 0, bottom 40 and h 56 give an offset of max(0, -8) = 0 and a bottom of 0 +
  // min(56, 40) = 40, so the box is cut. Top 0, bottom 80 and h 28 give 26 to 54.
  RECT r;
  r.left = left;
  r.right = left + width;
  r.top = top + std::max(0, (bottom - top - h) / 2);
  r.bottom = r.top + std::min(h, bottom - static_cast<int>(r.top));
  return r;
}

}  // namespace

// Any group other than video, picture or music gets the general icon.
const wchar_t* FileTypeIcon(uint32_t type_group) {
  switch (type_group) {
    case GROUP_VIDEO: return L"20.png";
    case GROUP_PICTURE: return L"22.png";
    case GROUP_MUSIC: return L"24.png";
    default: return L"26.png";
  }
}

std::wstring ReplaceByteWord(std::wstring text) { return FwReplaceAll(std::move(text), L"字节", L"BYTE"); }

std::wstring FileSizeText(uint64_t size) {
  wchar_t buf[64] = {};
  // StrFormatByteSizeW picks the unit itself, such as KB or MB; when it fails, the size cell stays
  // empty.
  if (!StrFormatByteSizeW(static_cast<LONGLONG>(size), buf, 64)) return std::wstring();
  return ReplaceByteWord(buf);
}

std::wstring FileTimeText(uint64_t seconds) {
  // Zero stands for a file with no known time.
  if (seconds == 0) return L"---";
  // 64-bit time: the 32-bit runtime's time_t ends in 2038.
  __time64_t t = static_cast<__time64_t>(seconds);
  struct tm local = {};
  // Values above INT64_MAX would turn negative as __time64_t, and any time the runtime cannot
  // convert also shows as "---".
  if (seconds > static_cast<uint64_t>(INT64_MAX) || _localtime64_s(&local, &t) != 0) return L"---";
  return FwFormat(L"%.4d-%.2d-%.2d %.2d:%.2d:%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
}

std::wstring FileMarkText(const CFoundFile& file) {
  // A cut read outranks rejection; a file with neither gets no mark, so its name is drawn on one
  // line.
  if (file.read_cut) return LoadResString(IDS_MARK_CUT);
  if (file.rejected) return LoadResString(IDS_MARK_DAMAGED);
  return std::wstring();
}

std::wstring FileTypeText(const std::wstring& name) {
  // Only the text after the last dot counts: "a.tar.gz" gives "gz", and a name without a dot gives
  // no type.
  size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos) return std::wstring();
  return name.substr(dot + 1);
}

std::vector<uint32_t> FillGroups(uint32_t mask) {
  // The list order is fixed (pictures, music, videos, other) whatever order the passes come in,
  // and groups with no pass are left out.
  const uint32_t order[4] = {GROUP_PICTURE, GROUP_MUSIC, GROUP_VIDEO, GROUP_OTHER};
  std::vector<RecoverGroupPass> passes = RecoverGroupPasses(mask);
  std::vector<uint32_t> groups;
  for (uint32_t g : order) {
    for (const RecoverGroupPass& p : passes)
      if (p.group == g) groups.push_back(g);
  }
  return groups;
}

std::wstring ThumbnailKey(uint32_t fill, uint32_t group, size_t index) {
  // The fill serial makes keys unique per fill: file 7 of a group in fill 3 gets
  // "thumb:3:<group>:7", which a later fill never reuses.
  return FwFormat(L"thumb:%u:%u:%llu", fill, group, static_cast<unsigned long long>(index));
}

// ---- "Select All" header item

CvokListHeaderItemUI::CvokListHeaderItemUI() { SetChecked(false); }

void* CvokListHeaderItemUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokListHeaderItem") == 0) return this;
  return CListHeaderItemUI::GetInterface(name);
}

void CvokListHeaderItemUI::DoEvent(TEventUI& event) {
  // A press within kTickHitWidth of the item's left edge flips the tick and sends "click", which
  // OnItemNotify turns into a tick on every file; the base handler still gets the event.
  if (event.type == UIEVENT_BUTTONDOWN && IsEnabled() && event.ptMouse.x - pos_.left < kTickHitWidth) {
    SetChecked(!m_checked);
    if (manager_) manager_->SendNotify(this, L"click");
  }
  CListHeaderItemUI::DoEvent(event);
}

void CvokListHeaderItemUI::SetChecked(bool checked) {
  m_checked = checked ? 1 : 0;
  // The two images are the unticked and ticked boxes, drawn in a 20 by 20 area three pixels from
  // the top.
  ApplyAttributeList(checked ? L"bkimage=\"file='19.png' dest='0,3,20,23' fade='250'\" "
                             : L"bkimage=\"file='18.png' dest='0,3,20,23' fade='250'\" ");
}

// ---- Row

CvokFileListTextElemetUI::CvokFileListTextElemetUI(CvokFileListUI* list, std::shared_ptr<CFoundFile> file,
                                                   std::wstring thumb_key)
    : m_pList(list), m_pFile(std::move(file)), m_thumbKey(std::move(thumb_key)) {}

void* CvokFileListTextElemetUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokFileListTextElemet") == 0) return this;
  return CListTextElementUI::GetInterface(name);
}

void CvokFileListTextElemetUI::DoEvent(TEventUI& event) {
  // The flag is flipped on the shared CFoundFile itself, so m_files sees it, and the list adjusts
  // its counts and the header from the new state.
  if (event.type == UIEVENT_BUTTONDOWN && IsEnabled() && m_pFile && event.ptMouse.x - pos_.left < kTickHitWidth) {
    m_pFile->selected = m_pFile->selected ? 0 : 1;
    Invalidate();
    if (m_pList) m_pList->OnRowChecked(m_pFile->selected != 0);
  }
  CListTextElementUI::DoEvent(event);
}

// The list's own selection is never changed from here; ticking goes only through the file's
// selected flag.
bool CvokFileListTextElemetUI::SelectRow(bool) { return IsEnabled(); }

void CvokFileListTextElemetUI::DrawRowText(HDC hdc, const RECT& rc) {
  if (!owner_ || !manager_) return;
  TListInfoUI* info = owner_->GetListInfo();
  const DWORD color = CurrentTextColor();
  std::vector<RECT> cols = owner_->GetColumnRects(rc);
  for (size_t i = 0; i < cols.size(); i++) {
    // Each text box is the column minus the list's padding and kTextRightGap on the right.
    RECT r = {cols[i].left + info->text_padding.left, rc.top + info->text_padding.top,
              cols[i].right - info->text_padding.right - kTextRightGap, rc.bottom - info->text_padding.bottom};
    const std::wstring text = GetText(static_cast<int>(i));
    // The name of a file that is not whole goes up, its mark under it.
    const std::wstring mark = i == kColName && m_pFile ? FileMarkText(*m_pFile) : std::wstring();
    if (!mark.empty()) {
      // The text rectangle is split at its midpoint: the name above, the mark below, each on a
      // single line.
      const int mid = (r.top + r.bottom) / 2;
      RECT upper = r, lower = r;
      upper.bottom = mid;
      lower.top = mid;
      UiDrawText(hdc, manager_, upper, text, color, info->font, info->text_style | DT_SINGLELINE);
      UiDrawText(hdc, manager_, lower, mark, kMarkColor, info->font, info->text_style | DT_SINGLELINE);
      continue;
    }
    if (!text.empty()) {
      if (info->show_html) {
        UiDrawMarkup(hdc, manager_, r, text, color, info->font, info->text_style, manager_->GetDefaultLinkColor(),
                     manager_->GetDefaultLinkHoverColor(), -1, nullptr);
      } else {
        UiDrawText(hdc, manager_, r, text, color, info->font, info->text_style | DT_SINGLELINE);
      }
    }
    // Only column 0 carries images; rows set no text there, so it holds only the picture and the
    // tick.
    if (i != kColTick || !m_pFile) continue;
    const int top = r.top, bottom = r.bottom;
    // When the flag is set but the cache has no image under the key, the type icon is drawn
    // instead.
    ImagePtr thumb = m_pFile->has_thumb ? manager_->GetImage(m_thumbKey) : nullptr;
    if (thumb && thumb->bitmap) {
      UiDrawBitmap(hdc, *thumb, CentredBox(r.left + kThumbLeft, kThumbSize, top, bottom, kThumbSize));
    } else {
      RECT box = CentredBox(r.left + kIconLeft, kIconSize, top, bottom, kIconSize);
      DrawImage(hdc, FileTypeIcon(m_pFile->type_group), &box);
    }
    RECT tick = CentredBox(r.left, kTickSize, top, bottom, kTickSize);
    // The tick box sits at the column's left edge, clear of the picture, which starts at 48.
    DrawImage(hdc, m_pFile->selected ? kTickOnImage : kTickOffImage, &tick);
  }
}

// ---- List

CvokFileListUI::CvokFileListUI(CFileListHost* owner, HWND hwnd) : m_hOwnerWnd(hwnd), m_pOwner(owner) {
  // The five items are added in the order of kColumns, so index i of both matches.
  m_pHeaderSelectAll = new CvokListHeaderItemUI;
  m_pHeaderName = new CListHeaderItemUI;
  m_pHeaderTime = new CListHeaderItemUI;
  m_pHeaderType = new CListHeaderItemUI;
  m_pHeaderSize = new CListHeaderItemUI;
  CListHeaderItemUI* items[5] = {m_pHeaderSelectAll, m_pHeaderName, m_pHeaderTime, m_pHeaderType, m_pHeaderSize};
  for (int i = 0; i < 5; i++) {
    SetupHeaderItem(items[i], kColumns[i]);
    items[i]->SetText(LoadResString(kColumns[i].text_id));
    Add(items[i]);
  }
  // Only the Select All item is hooked here; each row gets its handler in Fill.
  m_pHeaderSelectAll->AddNotifyHandler([this](TNotifyUI& msg) { return OnItemNotify(msg); });
  GetListInfo()->font = 1;
  // The wheel and the scroll bar move whole rows: the row under the header
  // is always a whole one, never a sliver of cut text.
  GetBody()->SetVerticalScrollUnit(kFileRowHeight);
}

void* CvokFileListUI::GetInterface(LPCWSTR name) {
  if (wcscmp(name, L"vokFileList") == 0) return this;
  return CListUI::GetInterface(name);
}

void CvokFileListUI::ApplyTexts() {
  CListHeaderItemUI* items[5] = {m_pHeaderSelectAll, m_pHeaderName, m_pHeaderTime, m_pHeaderType, m_pHeaderSize};
  for (int i = 0; i < 5; i++) items[i]->SetText(LoadResString(kColumns[i].text_id));
}

CvokFileListTextElemetUI* CvokFileListUI::Row(int index) const {
  CControlUI* item = GetItemAt(index);
  // Items that are not rows answer null to GetInterface, so Row returns null for them.
  return item ? static_cast<CvokFileListTextElemetUI*>(item->GetInterface(L"vokFileListTextElemet")) : nullptr;
}

int CvokFileListUI::CountChecked() const {
  // The count is taken from the files' flags, not from m_checkedCount.
  int n = 0;
  for (const auto& f : m_files)
    if (f && f->selected) n++;
  return n;
}

void CvokFileListUI::SetAllChecked(bool checked) {
  m_allChecked = checked ? 1 : 0;
  m_pHeaderSelectAll->SetChecked(checked);
}

void CvokFileListUI::OnRowChecked(bool checked) {
  // Example with three files: ticking the third brings the count to 3, equal to m_fileCount, so
  // the header is ticked; unticking one brings it to 2 and clears the header.
  m_checkedCount += checked ? 1 : -1;
  if (m_checkedCount == m_fileCount && m_fileCount != 0) SetAllChecked(true);
  else if (m_allChecked) SetAllChecked(false);
}

void CvokFileListUI::ReleaseThumbnails() {
  for (int i = 0; i < GetCount(); i++) {
    CvokFileListTextElemetUI* row = Row(i);
    CFoundFile* file = row ? row->File() : nullptr;
    // Files with no disk or no thumbnail are skipped; for the others the flag is cleared and the
    // image is dropped from the manager's cache under its key.
    if (!file || !file->disk || !file->has_thumb) continue;
    file->has_thumb = 0;
    if (manager_) manager_->RemoveImage(row->ThumbKey());
  }
}

bool CvokFileListUI::OnItemNotify(TNotifyUI& msg) {
  if (msg.sType == L"itemdbclick") {
    if (auto* row = static_cast<CvokFileListTextElemetUI*>(
            msg.pSender ? msg.pSender->GetInterface(L"vokFileListTextElemet") : nullptr))
      PreviewRow(row);
  } else if (msg.sType == L"click" && msg.pSender == m_pHeaderSelectAll) {
    // The header's state has already been flipped by its DoEvent, so the files follow the new
    // state; files without a disk are not changed.
    const bool checked = m_pHeaderSelectAll->IsChecked();
    for (const auto& f : m_files)
      if (f && f->disk) f->selected = checked ? 1 : 0;
    m_checkedCount = checked ? m_fileCount : 0;
    m_allChecked = checked ? 1 : 0;
    // Every row redraws its tick from the updated flags.
    NeedUpdate();
    Invalidate();
  }
  // Every notice is reported as handled, whatever its type.
  return true;
}

void CvokFileListUI::Fill() {
  ::SetCursor(::LoadCursor(nullptr, IDC_WAIT));
  // The last fill's thumbnails go with its rows.
  ReleaseThumbnails();
  // The serial is raised before any row is made, so every new key differs from the last fill's.
  m_fillSerial++;
  // ReleaseThumbnails walks the rows, so it must run before RemoveAll takes them away.
  RemoveAll();
  m_files.clear();
  m_fileCount = 0;
  m_checkedCount = 0;
  // Without an owner every group is listed.
  const uint32_t mask = m_pOwner ? m_pOwner->ScanContext().recover_mask : GROUP_ALL;
  CFoundFileList* found = GetFoundFileList();
  for (uint32_t group : FillGroups(mask)) {
    // The index inside this group's snapshot goes into the thumbnail key.
    const std::vector<std::shared_ptr<CFoundFile>> files = found->Snapshot(group);
    for (size_t index = 0; index < files.size(); index++) {
      const std::shared_ptr<CFoundFile>& file = files[index];
      // Skipped files still move the index forward, so a key always matches the file's place in
      // the snapshot.
      if (!file || !file->disk) continue;
      // A file listed again starts without a thumbnail under the new key.
      file->has_thumb = 0;
      m_files.push_back(file);
      m_fileCount++;
      // A file ticked before this fill (the same results listed again)
      // counts, so the row clicks keep the header right.
      if (file->selected) m_checkedCount++;
      auto* row = new CvokFileListTextElemetUI(this, file, ThumbnailKey(m_fillSerial, group, index));
      Add(row);
      const std::wstring name = FwUtf8ToWide(file->name);
      // The row height equals the body's scroll unit, so scrolling moves whole rows.
      row->SetFixedHeight(kFileRowHeight);
      row->SetToolTip(name);
      row->SetText(kColName, name);
      row->SetText(kColTime, FileTimeText(file->file_time));
      row->SetText(kColType, FileTypeText(name));
      row->SetText(kColSize, FileSizeText(file->size));
      row->AddNotifyHandler([this](TNotifyUI& msg) { return OnItemNotify(msg); });
    }
  }
  // The owner gets the final count once, after every group is listed.
  if (m_pOwner) m_pOwner->SetFileCount(m_fileCount);
  ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
}
