// The base of the five wizard pages that the main window holds in its tab
// layout, and the five page slots. A page builds its layout into the tab
// layout and receives every notification of the main window; it compares
// the sender with its own controls.
//
// The slots build their layouts and give the main window the controls it
// needs (the disk combo and the volume list of the disk and format pages,
// the list page's thumbnail flags, the file-type page's worker); each page's
// own behaviour is added to its class.
//
// Threads: user-interface thread only, except the flags noted below.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/win32/toolkit.h"
#include "scan/scan_file.h"

class CFoundFile;
class CMainWnd;

class CvokBasePage : public INotifyUI {
 public:
  CvokBasePage() = default;
  // Leaves the owner's notification receivers.
  ~CvokBasePage() override;
  CvokBasePage(const CvokBasePage&) = delete;
  CvokBasePage& operator=(const CvokBasePage&) = delete;

  void OnUiNotify(TNotifyUI& msg) override = 0;
  // Stores owner and tab, then builds the page with CreatePage.
  virtual void Init(CMainWnd* owner, CTabLayoutUI* tab, const std::wstring& layout);
  // Sets every text of the page in the current language.
  virtual void ApplyTexts() = 0;
  // Builds the layout through the owner, appends its root to the tab layout
  // and registers the page as a notification receiver. Overrides call it
  // first.
  virtual void CreatePage(const std::wstring& layout);

  // The page's root control in the tab layout (null before CreatePage or
  // when the layout could not be built).
  CControlUI* Root() const { return m_pRoot; }
  // A control of this page's layout by name, or null.
  CControlUI* FindPageControl(const wchar_t* name) const;
  // Sets a control's text to a string of the current language.
  void SetPageText(const wchar_t* name, uint32_t string_id);

 protected:
  CMainWnd* m_pOwner = nullptr;   // not owned
  CTabLayoutUI* m_pTab = nullptr; // not owned
  CControlUI* m_pRoot = nullptr;  // owned by the tab layout
};

// Tab 0: source disk, volume and destination.
class CSelectRecoveryDiskPage : public CvokBasePage {
 public:
  // A disk chosen in the combo: its volumes are listed, then the left
  // column's options are enabled again.
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // The destination field's text.
  std::wstring DestinationText() const;

 private:
  CComboUI* m_pCbDiskList = nullptr;  // not owned
  CListUI* m_pDiskList = nullptr;     // not owned
};

// Tab 1: file types and the scan start; holds the scan worker object.
class CSelectFileTypePage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override;
  CScanFile& ScanFile() { return m_scanFile; }

 private:
  CScanFile m_scanFile;
};

// Tab 2: the found files and the recover start; runs the thumbnail worker.
class CShowFileListPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override {}
  // Scrolls the found-file list to its top.
  void ScrollListToTop();
  // The found files the list shows, row by row (thumbnails are registered
  // in the image cache under the row's file name).
  std::vector<std::shared_ptr<CFoundFile>>& ShownFiles() { return m_shownFiles; }

  // The thumbnail worker reads m_thumbStop and sets m_thumbIdle (1 while no
  // thumbnail worker runs).
  std::atomic<uint8_t> m_thumbStop{0};
  std::atomic<uint8_t> m_thumbIdle{1};

 private:
  std::vector<std::shared_ptr<CFoundFile>> m_shownFiles;
};

// Tab 3: the volume formatter.
class CFormatDiskPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override;
  void ApplyTexts() override;
  void CreatePage(const std::wstring& layout) override;
  CComboUI* DiskCombo() const { return m_pCbDiskList; }
  CListUI* VolumeList() const { return m_pDiskList; }
  // Refreshes the page's volumes (the btnFormat click of the left column).
  virtual void RefreshVolumes() {}

 private:
  CComboUI* m_pCbDiskList = nullptr;  // not owned
  CListUI* m_pDiskList = nullptr;     // not owned
};

// Tab 4: about.
class CAboutPage : public CvokBasePage {
 public:
  void OnUiNotify(TNotifyUI& msg) override {}
  void ApplyTexts() override;
};
