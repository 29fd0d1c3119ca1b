// The one rig of the window tests of the real program under Wine + Xvfb: a
// script of steps run one per timer tick inside whatever message loop the
// thread runs (the host dialog's, a popup's, the progress window's, the
// folder chooser's), mouse messages posted where a control is drawn so the
// real hit-testing and notification path runs, the popups over the window,
// the settings file kept as it was, and the host dialog over disks that a
// test supplies instead of the machine's drives.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/disk/disk.h"
#include "platform/framework/win32/framework.h"
#include "platform/os/os.h"
#include "scan/destination.h"
#include "tests/support/test_disks.h"
#include "tests/support/win32/wait_for.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/app/host_dlg.h"
#include "ui/windows/main_wnd.h"

namespace app_rig {

// --- Script ----------------------------------------------------------------

// Steps run one per timer tick; a step returns true when it is done and the
// next runs on a later tick. Timer messages come only when the queue is
// empty, so a click posted by one step has been handled (and the window
// laid out and painted) before the next step runs. A step that waits for a
// state simply returns false until the state is there, however many ticks
// that takes on a loaded machine. A script still running long after its
// start (or whose window stays open long after its last step) fails its
// test, naming the step and what it waited for, and closes every popup and
// then the escape window, again and again until they are gone, so a fault
// fails its test instead of hanging it.
class Script {
 public:
  using Step = std::function<bool()>;
  static constexpr UINT kTickMs = 20;
  static constexpr ULONGLONG kTimeoutMs = test_wait::kStateTimeoutMs;
  static constexpr ULONGLONG kEscapeEveryMs = 1000;  // closes what is left this often

  explicit Script(std::vector<Step> steps) : steps_(std::move(steps)), start_(GetTickCount64()) {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, kTickMs, &Script::Tick);
  }
  ~Script() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  Script(const Script&) = delete;
  Script& operator=(const Script&) = delete;

  // The window the escape closes, asked for when it is needed (a dialog's
  // window exists only once its modal loop has started).
  void SetEscape(std::function<HWND()> window) { escape_ = std::move(window); }
  void SetEscape(const CHostDialog* dlg) {
    escape_ = [dlg] { return dlg->GetHWND(); };
  }
  bool Finished() const { return next_ == steps_.size(); }
  size_t StepsRun() const { return next_; }
  bool Abandoned() const { return abandoned_; }
  // A step that waits for something not plain from its code says what, for
  // the failure message of a script abandoned there; cleared when a step
  // is done.
  static void Waiting(std::string what) {
    if (current_) current_->waiting_ = std::move(what);
  }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    if (current_ && current_->timer_ == id) current_->Run();
  }
  void Run() {
    if (running_) return;
    // Also a script that has run its last step while the window stays open
    // (a click that could not close it) ends this way.
    const ULONGLONG now = GetTickCount64();
    if (now - start_ > kTimeoutMs) {
      if (!abandoned_) {
        abandoned_ = true;
        ADD_FAILURE() << "the window script was abandoned after " << (now - start_) / 1000 << " s "
                      << (Finished() ? std::string("with its window still open after its last step")
                                     : "waiting at step " + std::to_string(next_) + " of " + std::to_string(steps_.size()))
                      << (waiting_.empty() ? "" : ": " + waiting_);
      }
      if (now >= next_escape_) {
        next_escape_ = now + kEscapeEveryMs;
        Escape();
      }
      return;
    }
    if (Finished()) return;
    running_ = true;
    if (steps_[next_]()) {
      ++next_;
      waiting_.clear();
    }
    running_ = false;
  }
  void Escape() {
    HWND window = escape_ ? escape_() : nullptr;
    if (!window) return;
    // The system's own dialogs of this thread (the folder chooser), the
    // popup on top, then the window; nested popups go on later ticks.
    EnumThreadWindows(GetCurrentThreadId(), CloseSystemDialog, reinterpret_cast<LPARAM>(window));
    if (HWND popup = popup_test::FindPopup(window)) PostMessageW(popup, WM_CLOSE, 2, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
  }
  static BOOL CALLBACK CloseSystemDialog(HWND hwnd, LPARAM host) {
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (hwnd != reinterpret_cast<HWND>(host) && wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd))
      PostMessageW(hwnd, WM_COMMAND, IDCANCEL, 0);
    return TRUE;
  }

  static inline Script* current_ = nullptr;
  std::vector<Step> steps_;
  size_t next_ = 0;
  ULONGLONG start_ = 0;
  ULONGLONG next_escape_ = 0;
  bool running_ = false;
  bool abandoned_ = false;
  std::string waiting_;
  std::function<HWND()> escape_;
  UINT_PTR timer_ = 0;
};

// --- Clicks ----------------------------------------------------------------

// Posts a move, a press and a release at a client point of a window.
inline void PostClickAt(HWND hwnd, POINT pt) {
  POINT sp = pt;
  ClientToScreen(hwnd, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// Whether the window's hit-testing finds control c (or one of its children)
// at pt: the point is where c is drawn, not hidden, scrolled away or covered.
inline bool HitsControl(CPaintManagerUI& pm, CControlUI* c, POINT pt) {
  for (CControlUI* hit = pm.FindControl(pt); hit; hit = hit->GetParent())
    if (hit == c) return true;
  return false;
}

// Clicks the centre of a control of the main window. A row of a list that
// lies outside the list's view is scrolled into it first; the step is done
// (true) only once the click has been posted where the control shows, so a
// step that returns false is simply tried again on the next tick.
inline bool PostClick(CMainWnd& wnd, CControlUI* c) {
  if (!c || !c->IsVisible()) return false;
  RECT rc = c->GetPos();
  if (rc.right <= rc.left || rc.bottom <= rc.top) return false;
  const POINT pt = skin_fixture::CenterOf(c);
  if (!HitsControl(wnd.PaintManager(), c, pt)) {
    // A list row out of view: scroll to it; the next tick clicks it.
    for (CControlUI* p = c->GetParent(); p; p = p->GetParent()) {
      if (auto* list = dynamic_cast<CListUI*>(p)) {
        const int index = list->GetItemIndex(c);
        if (index >= 0) list->EnsureVisible(index);
        break;
      }
    }
    return false;
  }
  PostClickAt(wnd.GetHWND(), pt);
  return true;
}

// The same for a control of the main window found by name. The left
// column's controls are registered before the pages', so a name that both
// use ("btnFormat") finds the left column's.
inline bool ClickMain(CMainWnd& wnd, const wchar_t* name) { return PostClick(wnd, wnd.PaintManager().FindControl(name)); }

// --- Popups ----------------------------------------------------------------

// The information box over the window, or null when none shows.
inline HWND InfoBox(CMainWnd& wnd) { return popup_test::FindPopupWith(wnd.GetHWND(), L"lbImage"); }
inline std::wstring InfoText(HWND box) {
  CControlUI* msg = popup_test::Control(box, L"txtMsg");
  return msg ? msg->GetText() : L"<none>";
}
// The question box that says the disk cannot be read (a scan's or a
// recovery's source is gone), or null when none shows.
inline HWND SourceGoneBox(CMainWnd& wnd) { return popup_test::FindPopupWith(wnd.GetHWND(), L"cbMsg"); }
// A step: waits for that box, notes its text and presses button: L"btnOK"
// (Retry) or L"btnCancel".
inline Script::Step AnswerSourceGoneBox(CMainWnd& wnd, const wchar_t* button, std::wstring* text = nullptr) {
  return [&wnd, button, text] {
    HWND box = SourceGoneBox(wnd);
    if (!box) return false;
    if (text) *text = InfoText(box);
    return popup_test::PostClick(box, button);
  };
}

// A step: waits for an information box, notes its text and presses OK.
inline Script::Step CloseInfoBox(CMainWnd& wnd, std::wstring* text) {
  return [&wnd, text] {
    HWND box = InfoBox(wnd);
    if (!box) return false;
    if (text) *text = InfoText(box);
    return popup_test::PostClick(box, L"btnOK");
  };
}
// A step: done once no popup is open over the window.
inline Script::Step NoPopup(CMainWnd& wnd) {
  return [&wnd] { return !popup_test::FindPopup(wnd.GetHWND()); };
}

// --- Files -----------------------------------------------------------------

inline bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

inline std::string ReadAll(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// Keeps the prefix's settings file as it was: the test starts with it as
// asked (an accepted agreement: the file exists and is empty; a fresh
// start: no file), and the old file is put back afterwards.
class SettingsFileScope {
 public:
  enum Start { kAccepted, kFresh };
  explicit SettingsFileScope(Start start = kAccepted) : path_(SettingsFilePath()) {
    had_ = FileExists(path_);
    if (had_) saved_ = ReadAll(path_);
    if (start == kAccepted) Reset();
    else Remove();
  }
  ~SettingsFileScope() {
    DeleteFileW(path_.c_str());
    if (had_) Write(saved_);
  }
  SettingsFileScope(const SettingsFileScope&) = delete;
  SettingsFileScope& operator=(const SettingsFileScope&) = delete;
  // An accepted agreement and nothing stored.
  void Reset() { Write(std::string()); }
  void Remove() { DeleteFileW(path_.c_str()); }
  void Write(const std::string& bytes) {
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD put = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    CloseHandle(h);
  }
  // The stored destination, or "<none>".
  std::string DestPath() const {
    std::string value;
    if (!os_profile_read(FwWideToUtf8(path_), kSettingsSection, kSettingsDestKey, &value)) return "<none>";
    return value;
  }
  const std::wstring& Path() const { return path_; }

 private:
  std::wstring path_;
  bool had_ = false;
  std::string saved_;
};

// An accepted agreement for a test that does not care about the settings
// file: the file is made when it is missing (and removed again afterwards),
// and left as it is when it exists.
class AcceptedAgreement {
 public:
  AcceptedAgreement() : path_(SettingsFilePath()) {
    if (FileExists(path_)) return;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    made_ = true;
    CloseHandle(h);
  }
  ~AcceptedAgreement() {
    if (made_) DeleteFileW(path_.c_str());
  }
  AcceptedAgreement(const AcceptedAgreement&) = delete;
  AcceptedAgreement& operator=(const AcceptedAgreement&) = delete;

 private:
  std::wstring path_;
  bool made_ = false;
};

// --- Disks and the host dialog ---------------------------------------------

// Memory disks of 1, 2, 3... MiB in place of the machine's drives; the count
// can change between refreshes, as when a stick is plugged in.
struct MemoryDisks {
  int count = 1;
  std::function<disk_node_t*()> Source() {
    return [this]() {
      disk_node_t* list = nullptr;
      for (int i = 0; i < count; i++) {
        const std::string name = "mem" + std::to_string(i);
        list = disk_list_add(list, mem_disk_new((uint64_t{1} << 20) * static_cast<uint64_t>(i + 1), 512, name.c_str()));
      }
      return list;
    };
  }
};

// The program's host dialog over the disks of a supply, in the given
// language (English again afterwards). Unless the test keeps the settings
// file itself (kSettingsAsTheyAre), the agreement counts as accepted.
struct HostRig {
  enum Settings { kAgreementAccepted, kSettingsAsTheyAre };
  explicit HostRig(std::function<disk_node_t*()> disks, uint16_t lang = kLangEnglish,
                   Settings settings = kAgreementAccepted) {
    if (settings == kAgreementAccepted) agreement = std::make_unique<AcceptedAgreement>();
    SetUiLanguage(lang);
    dlg.MainWnd().ScanContext().disk_source = std::move(disks);
  }
  ~HostRig() { SetUiLanguage(kLangEnglish); }
  CMainWnd& Main() { return dlg.MainWnd(); }
  HWND Hwnd() { return dlg.MainWnd().GetHWND(); }
  // Runs the dialog with the script; the script closes it as its last step.
  INT_PTR Run(Script& script) {
    script.SetEscape(&dlg);
    return dlg.DoModal();
  }
  // Runs the steps, then closes the window (once no popup is open over
  // it); expects all of them to run.
  void Run(std::vector<Script::Step> steps) {
    steps.push_back([this] { return !popup_test::FindPopup(Hwnd()) && ClickMain(Main(), L"btnClose"); });
    Script script(std::move(steps));
    Run(script);
    EXPECT_TRUE(script.Finished()) << "stopped at step " << script.StepsRun();
  }
  std::unique_ptr<AcceptedAgreement> agreement;
  CTorvaRecoveryToolDlg dlg;
};

}  // namespace app_rig
