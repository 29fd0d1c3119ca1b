// The found-file list ("vokFileList"): one 74 px row per found file with a
// tick box, a thumbnail or type icon, name, time, type and size, under a
// header whose first item is a "Select All" tick box. The tick of a row is
// the `selected` flag of its found file, which the recovery reads; the
// list's own row selection is never shown.
//
// A row's thumbnail is an image in its window's image cache under the row's
// key, made of the fill, the group and the file's index in it (file
// names repeat from scan to scan). A double click previews the row's file
// (file_preview.cpp).
//
// Threads: user-interface thread only, except the preview worker, which
// writes its row's preview fields. The rows keep their found files alive
// (shared), so a later clear of the found-files list leaves them valid.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/win32/toolkit.h"

class CFileListHost;
class CFoundFile;
class CProgressWnd;
class CvokFileListUI;

// A click this close to the left edge of a row or of the "Select All" item
// lands on its tick box.
constexpr int kTickHitWidth = 40;
constexpr int kFileRowHeight = 74;

// Tick box images.
constexpr wchar_t kTickOffImage[] = L"18.png";
constexpr wchar_t kTickOnImage[] = L"19.png";

// The type icon of a group: video, picture and music have their own, every
// other group shows the Other icon.
const wchar_t* FileTypeIcon(uint32_t type_group);
// The size text of a row: the shell's byte-size text, with the Chinese word
// for bytes shown as "BYTE".
std::wstring FileSizeText(uint64_t size);
std::wstring ReplaceByteWord(std::wstring text);
// "YYYY-MM-DD hh:mm:ss" in local time, or "---" for an unknown time (0).
std::wstring FileTimeText(uint64_t seconds_since_1970);
// The mark a row shows under the name of a file that is not whole, in the
// current language: "incomplete" for a file the scan cut where the source
// could not be read, "damaged" for one its own checks rejected; empty for
// a whole file.
std::wstring FileMarkText(const CFoundFile& file);
// The text after the last "." of a name, in its stored case; empty without.
std::wstring FileTypeText(const std::wstring& name);
// The groups a list fill shows for a selection mask, in row order: GROUP_ALL
// shows picture, music, video, other; otherwise exactly the groups the
// recovery and the selected total take for the mask, so every ticked row is
// recovered and counted.
std::vector<uint32_t> FillGroups(uint32_t mask);
// The image-cache key of a thumbnail: fill number, group, index of the file
// in its group.
std::wstring ThumbnailKey(uint32_t fill, uint32_t group, size_t index);

// The "Select All" header item.
class CvokListHeaderItemUI : public CListHeaderItemUI {
 public:
  CvokListHeaderItemUI();
  LPCWSTR GetClass() const override { return L"vokListHeaderItem"; }
  void* GetInterface(LPCWSTR name) override;
  // A press on the tick box flips it and sends "click" from this item.
  void DoEvent(TEventUI& event) override;
  void SetChecked(bool checked);
  bool IsChecked() const { return m_checked != 0; }

 private:
  uint8_t m_checked = 0;
};

// One row.
class CvokFileListTextElemetUI : public CListTextElementUI {
 public:
  CvokFileListTextElemetUI(CvokFileListUI* list, std::shared_ptr<CFoundFile> file, std::wstring thumb_key);
  LPCWSTR GetClass() const override { return L"vokFileListTextElemet"; }
  void* GetInterface(LPCWSTR name) override;
  // A press on the tick box flips the file's tick; every event then goes to
  // the base row (which reports a double click as "itemdbclick").
  void DoEvent(TEventUI& event) override;
  // The tick is the only selection: a row never takes the selected look.
  bool SelectRow(bool select) override;
  bool IsRowSelected() const override { return selected_; }
  void DrawRowText(HDC hdc, const RECT& rc) override;

  CFoundFile* File() const { return m_pFile.get(); }
  const std::shared_ptr<CFoundFile>& SharedFile() const { return m_pFile; }
  const std::wstring& ThumbKey() const { return m_thumbKey; }

  // Preview worker: writes the row's file into the preview folder, then
  // sets m_previewDone.
  uint32_t PreviewThreadProc();
  void WritePreviewFile();

  CProgressWnd* m_pProgressWnd = nullptr;  // owned while a preview of the row runs
  std::atomic<uint32_t> m_previewCancel{0};    // UI: the progress window closed
  std::atomic<uint32_t> m_previewDone{1};      // worker: it has finished
  std::atomic<uint32_t> m_previewComplete{0};  // worker: every byte is in the file
  std::wstring m_previewPath;                  // the folder, then the file in it

 private:
  CvokFileListUI* m_pList;              // not owned: the list that holds the row
  std::shared_ptr<CFoundFile> m_pFile;  // the row's file, shared with the found-files list
  std::wstring m_thumbKey;
};

class CvokFileListUI : public CListUI {
 public:
  // owner: the list page, whose window, scan context and thumbnail worker
  // the list uses (null: a list that lists everything and previews
  // nothing). hwnd: the window it is built in.
  CvokFileListUI(CFileListHost* owner, HWND hwnd);
  LPCWSTR GetClass() const override { return L"vokFileList"; }
  void* GetInterface(LPCWSTR name) override;

  // The five header texts in the current language.
  void ApplyTexts();
  // Rebuilds the rows from the found-files list for the scan context's
  // recover_mask and tells the list page the new count.
  void Fill();
  // Listed files that are ticked.
  int CountChecked() const;
  // A row's tick changed: keeps the count and the header tick in step.
  void OnRowChecked(bool checked);
  // Notifications of the "Select All" item and of every row.
  bool OnItemNotify(TNotifyUI& msg);
  // Sets the header tick and the list's record of it.
  void SetAllChecked(bool checked);

  // The file of each row, in row order.
  const std::vector<std::shared_ptr<CFoundFile>>& Files() const { return m_files; }
  std::vector<std::shared_ptr<CFoundFile>>& Files() { return m_files; }
  int FileCount() const { return m_fileCount; }
  int CheckedCount() const { return m_checkedCount; }
  bool AllChecked() const { return m_allChecked != 0; }
  CvokListHeaderItemUI* SelectAllItem() const { return m_pHeaderSelectAll; }
  CvokFileListTextElemetUI* Row(int index) const;
  CFileListHost* Owner() const { return m_pOwner; }
  // Double click on a row: empties the preview folder, then writes the
  // row's file there on a worker behind the progress window and opens it
  // with the shell. Refused (3067) for 100 MiB or more and for types whose
  // default action is not to show the file.
  void PreviewRow(CvokFileListTextElemetUI* row);
  // The folder previews go into, as the scan context has it
  // (CScanContext::PreviewFolder): the system temporary folder's, or the
  // destination's when the work folder had to move off the scanned disk.
  std::wstring PreviewFolderPath() const;
  // The preview folder last used (empty when none), for the close.
  const std::wstring& LastPreviewFolder() const { return m_previewFolder; }
  bool PreviewBusy() const { return m_previewBusy != 0; }
  // Drops every row's thumbnail from the image cache.
  void ReleaseThumbnails();
  uint32_t FillNumber() const { return m_fillSerial; }

 private:
  int32_t m_checkedCount = 0;
  int32_t m_fileCount = 0;
  uint8_t m_allChecked = 0;
  uint8_t m_previewBusy = 0;
  uint32_t m_fillSerial = 0;  // fills so far: part of every thumbnail key
  std::wstring m_previewFolder;
  std::vector<std::shared_ptr<CFoundFile>> m_files;
  CvokListHeaderItemUI* m_pHeaderSelectAll = nullptr;  // owned by the header
  CListHeaderItemUI* m_pHeaderName = nullptr;
  CListHeaderItemUI* m_pHeaderTime = nullptr;
  CListHeaderItemUI* m_pHeaderType = nullptr;
  CListHeaderItemUI* m_pHeaderSize = nullptr;
  HWND m_hOwnerWnd;
  CFileListHost* m_pOwner;  // not owned
};
