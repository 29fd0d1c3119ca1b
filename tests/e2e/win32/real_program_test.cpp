// The real program, end to end, as a user meets it: TorvaRecoverTool.exe is
// started as its own process in a fresh Wine prefix (made ready by
// scripts/wine-prefix, as scripts/run makes it) in which a memory card
// image is linked as $WINEPREFIX/dosdevices/physicaldrive1, so Wine lists it
// as the physical disk "HD1-...". The card is a quick-formatted FAT file
// system that held a JPEG, a PNG, an MP4 and an MP3 (tests/fixtures/e2e).
//
// This program drives the real windows from outside, as a user's mouse
// would: it finds the program's windows by process, class and size and
// posts clicks at the places the program's own layouts give its controls
// (laid out here by the same toolkit, skin and layouts, in windows of the
// same sizes). It refuses the agreement once (the program must end at once,
// without showing its window), then accepts it, switches the language to
// Chinese and back, picks HD1 and its whole-disk row and a destination
// folder, scans for all types, ticks every found file, recovers, closes the
// program and compares every recovered file byte for byte with the
// originals. tests/e2e/run_real_program.sh makes the prefix and runs it;
// the script also checks that the card image is unchanged.
//
// Environment: TORVA_E2E_PROGRAM (the program), TORVA_E2E_ORIGINALS (the
// folder of the original files), both as Windows paths.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/framework/win32/framework.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/controls/vok_controls.h"
#include "ui/controls/vok_file_list.h"
#include "ui/windows/vok_base_wnd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr SIZE kMainSize = {1000, 620};
constexpr SIZE kAgreementSize = {776, 474};
constexpr SIZE kInfoBoxSize = {340, 290};
constexpr SIZE kProgressSize = {480, 280};
// Every wait gives up after this long: a fault fails the test, it does not
// hang it.
constexpr int kWaitSeconds = 120;
// Polling step of the waits.
constexpr DWORD kPollMs = 100;

std::wstring Env(const wchar_t* name) {
  wchar_t buf[MAX_PATH * 2] = {};
  const DWORD n = GetEnvironmentVariableW(name, buf, MAX_PATH * 2);
  return n > 0 && n < MAX_PATH * 2 ? std::wstring(buf, n) : std::wstring();
}

// --- Where the program's controls are ---------------------------------------

// A hidden window of the program's toolkit, built from one of its layouts at
// the size the program's window has, to learn where each control is drawn.
class LayoutProbe : public CvokBaseDuilibWnd {
 public:
  ~LayoutProbe() override {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  // Builds layout in a window of size; pages go into its "tabMain".
  bool Open(const wchar_t* layout, SIZE size, const std::vector<const wchar_t*>& pages = {}) {
    if (!Create(nullptr, nullptr, WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, size.cx, size.cy)) return false;
    Init(nullptr, false);
    CControlUI* root = BuildFromXml(layout);
    if (!root) return false;
    m_paintManager.AttachDialog(root);
    auto* tab = dynamic_cast<CTabLayoutUI*>(m_paintManager.FindControl(L"tabMain"));
    for (const wchar_t* page : pages) {
      CControlUI* page_root = BuildFromXml(page);
      if (!tab || !page_root) return false;
      tab->Add(page_root);
      pages_.push_back(page_root);
    }
    SetWindowPos(hwnd_, nullptr, 0, 0, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    return true;
  }
  // Shows page i of tabMain and lays the window out.
  void ShowPage(int i) {
    if (auto* tab = dynamic_cast<CTabLayoutUI*>(m_paintManager.FindControl(L"tabMain"))) tab->SelectItem(i, false);
    Layout();
  }
  void Layout() {
    m_paintManager.NeedUpdate();
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ old = SelectObject(mem, bmp);
    m_paintManager.RenderTo(mem);
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
  }
  // A control of the window (or of page i of tabMain).
  CControlUI* Find(const wchar_t* name, int page = -1) {
    if (page >= 0 && page < static_cast<int>(pages_.size()))
      return m_paintManager.FindSubControlByName(pages_[page], name);
    return m_paintManager.FindControl(name);
  }
  RECT Rect(const wchar_t* name, int page = -1) {
    CControlUI* c = Find(name, page);
    return c ? c->GetPos() : RECT{};
  }
  CControlUI* CreateCustomControl(LPCWSTR tag) override {
    if (wcscmp(tag, L"vokFileList") == 0) return new CvokFileListUI(nullptr, hwnd_);
    return CreateVokControl(tag);
  }

 private:
  std::vector<CControlUI*> pages_;
};

POINT Centre(const RECT& rc) { return POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2}; }

// Where the program draws what the test clicks, in each window's client
// coordinates.
struct Places {
  POINT accept, refuse;  // the agreement's buttons
  POINT info_ok;         // the information box's button
  POINT language, close;
  POINT disk_combo;
  int combo_row_height = 0;
  POINT first_volume_row, choose_folder, disk_next;
  POINT all_types, type_next;
  POINT tick_all, recover;
  // Bands that hold text only while their page shows: the "all types"
  // option of the type page, the "Select All" header of the file list.
  RECT type_page_band = {}, file_list_band = {};

  bool Learn() {
    LayoutProbe agreement;
    if (!agreement.Open(L"agreementWndSkin.xml", kAgreementSize)) return false;
    agreement.Layout();
    accept = Centre(agreement.Rect(L"btnOK"));
    refuse = Centre(agreement.Rect(L"btnCancel"));
    LayoutProbe info;
    if (!info.Open(L"messageBoxImageSkin.xml", kInfoBoxSize)) return false;
    info.Layout();
    info_ok = Centre(info.Rect(L"btnOK"));

    LayoutProbe main;
    if (!main.Open(L"mainSkin.xml", kMainSize,
                   {L"selectRecoveryDiskSkin.xml", L"selectFileTypeSkin.xml", L"showFileListSkin.xml",
                    L"formatDiskSkin.xml", L"aboutSkin.xml"}))
      return false;
    main.ShowPage(0);
    language = Centre(main.Rect(L"btnLanguage"));
    close = Centre(main.Rect(L"btnClose"));
    disk_combo = Centre(main.Rect(L"cbDiskList", 0));
    auto* combo = dynamic_cast<CComboUI*>(main.Find(L"cbDiskList", 0));
    auto* volumes = dynamic_cast<CListUI*>(main.Find(L"diskList", 0));
    if (!combo || !volumes) return false;
    // Rows as the pages add them, to learn their height and place.
    auto* combo_row = new CListLabelElementUI;
    combo_row->SetText(L"HD1");
    combo->Add(combo_row);
    const RECT combo_rc = combo->GetPos();
    combo_row_height = combo_row->EstimateSize(SIZE{combo_rc.right - combo_rc.left, 0}).cy;
    auto* volume_row = new CListLabelElementUI;
    volume_row->SetText(L"DRIVE_RAMDISK   Whole disk     16M");
    volumes->Add(volume_row);
    main.Layout();
    first_volume_row = Centre(volume_row->GetPos());
    choose_folder = Centre(main.Rect(L"btnRecoverDir", 0));
    disk_next = Centre(main.Rect(L"btnNext", 0));
    main.ShowPage(1);
    const RECT all_rc = main.Rect(L"opnAll", 1);
    all_types = Centre(all_rc);
    // The option's label, in the lower half of its square.
    type_page_band = RECT{all_types.x - 30, all_rc.top + 75, all_types.x + 30, all_rc.bottom - 15};
    type_next = Centre(main.Rect(L"btnNext", 1));
    main.ShowPage(2);
    auto* files = dynamic_cast<CvokFileListUI*>(main.Find(L"fileList", 2));
    if (!files || !files->SelectAllItem()) return false;
    const RECT tick = files->SelectAllItem()->GetPos();
    // The tick lies in the first 40 pixels of the header item.
    tick_all = POINT{tick.left + 12, (tick.top + tick.bottom) / 2};
    file_list_band = tick;
    recover = Centre(main.Rect(L"btnRecover", 2));
    return combo_row_height > 0 && first_volume_row.y > 0 && recover.y > 0 && accept.y > 0;
  }
};

// --- The program's windows ---------------------------------------------------

struct FoundWindow {
  DWORD pid;
  const wchar_t* cls;  // null: any class
  SIZE size;           // {0, 0}: any size
  HWND exclude;
  HWND found = nullptr;
};

BOOL CALLBACK FindWindowOf(HWND hwnd, LPARAM lp) {
  auto* f = reinterpret_cast<FoundWindow*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != f->pid || hwnd == f->exclude || !IsWindowVisible(hwnd)) return TRUE;
  wchar_t cls[64] = {};
  GetClassNameW(hwnd, cls, 64);
  if (f->cls && wcscmp(cls, f->cls) != 0) return TRUE;
  RECT rc;
  GetWindowRect(hwnd, &rc);
  if (f->size.cx && (rc.right - rc.left != f->size.cx || rc.bottom - rc.top != f->size.cy)) return TRUE;
  f->found = hwnd;
  return FALSE;
}

// A visible top-level window of the process, or null.
HWND WindowOf(DWORD pid, const wchar_t* cls, SIZE size, HWND exclude = nullptr) {
  FoundWindow f{pid, cls, size, exclude};
  EnumWindows(FindWindowOf, reinterpret_cast<LPARAM>(&f));
  return f.found;
}

// Waits until ready() holds; false after kWaitSeconds.
bool WaitFor(const std::function<bool()>& ready) {
  const auto end = Clock::now() + std::chrono::seconds(kWaitSeconds);
  while (Clock::now() < end) {
    if (ready()) return true;
    Sleep(kPollMs);
  }
  return false;
}

// A user's click at a point of a window's client area. The program's
// windows share one thread, whose queue hands posted messages over in
// order, so clicks posted one after another are handled one after another;
// what a click makes happen is waited for by the state it leads to.
void Click(HWND hwnd, POINT pt) {
  POINT sp = pt;
  ClientToScreen(hwnd, &sp);
  SetCursorPos(sp.x, sp.y);
  PostMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// Dark text pixels in a rectangle of the screen (the rows a list shows).
int TextPixels(HWND hwnd, RECT rc) {
  const popup_test::Shot shot = popup_test::CaptureWindow(hwnd, true);
  int n = 0;
  for (int y = rc.top; y < rc.bottom; y++)
    for (int x = rc.left; x < rc.right; x++) {
      const uint32_t c = shot.At(x, y);
      if (c == 0xDEADBEEF) continue;
      if (((c >> 16) & 0xFF) < 0x80 && ((c >> 8) & 0xFF) < 0x80 && (c & 0xFF) < 0x80) n++;
    }
  return n;
}

// Saves a picture of a window as the screen shows it, once the program has
// drawn it anew (the repaint is sent to the program's thread and returns
// when it is done) and text shows in it.
void Shot(HWND hwnd, const std::string& name) {
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  RECT rc;
  GetWindowRect(hwnd, &rc);
  OffsetRect(&rc, -rc.left, -rc.top);
  WaitFor([&] { return TextPixels(hwnd, rc) > 20; });
  popup_test::SaveShot(popup_test::CaptureWindow(hwnd, true), name);
}

// The program, started as its own process.
class Program {
 public:
  bool Start(const std::wstring& exe) {
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    std::wstring line = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return false;
    CloseHandle(pi_.hThread);
    return true;
  }
  ~Program() {
    if (!pi_.hProcess) return;
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hProcess);
  }
  DWORD Pid() const { return pi_.dwProcessId; }
  bool Ended(DWORD wait_ms = 0) const { return WaitForSingleObject(pi_.hProcess, wait_ms) == WAIT_OBJECT_0; }
  HWND Main() const { return WindowOf(Pid(), L"#32770", kMainSize); }
  HWND Popup(SIZE size) const { return WindowOf(Pid(), L"BaseDuilibWnd", size); }

 private:
  PROCESS_INFORMATION pi_ = {};
};

// The shell's folder chooser of the program: a dialog that is not the main
// window.
HWND Chooser(const Program& program) { return WindowOf(program.Pid(), L"#32770", SIZE{0, 0}, program.Main()); }

BOOL CALLBACK FindEdit(HWND hwnd, LPARAM lp) {
  wchar_t cls[16] = {};
  GetClassNameW(hwnd, cls, 16);
  if (_wcsicmp(cls, L"Edit") != 0) return TRUE;
  *reinterpret_cast<HWND*>(lp) = hwnd;
  return FALSE;
}

// The folder name the chooser's edit box shows for its selection.
std::wstring ChooserFolderText(HWND chooser) {
  HWND edit = nullptr;
  EnumChildWindows(chooser, FindEdit, reinterpret_cast<LPARAM>(&edit));
  wchar_t text[MAX_PATH] = {};
  if (edit) SendMessageW(edit, WM_GETTEXT, MAX_PATH, reinterpret_cast<LPARAM>(text));
  return text;
}

// Selects folder in the program's folder chooser, as picking it in the tree
// would: the path goes into the program's memory and the chooser is asked
// to select it. Wine's chooser opens its tree one level per request, so the
// request is repeated until the folder itself is selected; then OK.
bool ChooseFolder(const Program& program, HWND chooser, const std::wstring& folder) {
  HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, program.Pid());
  if (!process) return false;
  const size_t bytes = (folder.size() + 1) * sizeof(wchar_t);
  void* remote = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  bool ok = remote && WriteProcessMemory(process, remote, folder.c_str(), bytes, nullptr);
  const std::wstring leaf = folder.substr(folder.find_last_of(L"\\") + 1);
  // A request every half second, until the folder is selected or the
  // overall time is up.
  bool selected = false;
  const auto end = Clock::now() + std::chrono::seconds(kWaitSeconds);
  auto next_request = Clock::now();
  while (ok && !selected && Clock::now() < end) {
    if (Clock::now() >= next_request) {
      SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(remote));
      next_request = Clock::now() + std::chrono::milliseconds(500);
    }
    Sleep(kPollMs);
    selected = _wcsicmp(ChooserFolderText(chooser).c_str(), leaf.c_str()) == 0;
  }
  if (selected) ok = PostMessageW(chooser, WM_COMMAND, IDOK, 0) != FALSE;
  const bool closed = selected && WaitFor([&] { return !IsWindow(chooser) || !IsWindowVisible(chooser); });
  if (remote) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return ok && selected && closed;
}

bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::wstring& path) {
  std::string out;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return out;
  char buf[65536];
  DWORD got = 0;
  while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  CloseHandle(h);
  return out;
}

// Name -> contents of the plain files of a folder and its subfolders.
void CollectFiles(const std::wstring& folder, const std::wstring& prefix, std::map<std::wstring, std::string>* out) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW((folder + L"\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = fd.cFileName;
    if (name == L"." || name == L"..") continue;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      CollectFiles(folder + L"\\" + name, prefix + name + L"\\", out);
    else
      (*out)[prefix + name] = ReadAll(folder + L"\\" + name);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

std::wstring TempFolder() {
  wchar_t buf[MAX_PATH + 1] = {};
  GetTempPathW(MAX_PATH + 1, buf);
  return buf;
}

class RealProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = Env(L"TORVA_E2E_PROGRAM");
    originals_ = Env(L"TORVA_E2E_ORIGINALS");
    ASSERT_FALSE(program_.empty() || originals_.empty())
        << "run this through tests/e2e/run_real_program.sh, which makes the prefix and the card";
    ASSERT_TRUE(places_.Learn()) << "the layouts could not be laid out";
  }
  std::wstring program_, originals_;
  Places places_;
};

// Test the first minutes of a user on a fresh machine, up to recovered
// files that are byte-identical to the originals the card held.
TEST_F(RealProgram, FirstStartRefuseThenRecoverAQuickFormattedCard) {
  const std::wstring settings = TempFolder() + L"RecoverINI.ini";
  ASSERT_FALSE(FileExists(settings)) << "a fresh prefix has no settings file";

  // 1. "I do not accept": the program ends at once, its window never shows.
  {
    Program program;
    ASSERT_TRUE(program.Start(program_));
    HWND agreement = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (agreement = program.Popup(kAgreementSize)) != nullptr; }))
        << "no agreement at the first start";
    EXPECT_EQ(program.Main(), nullptr) << "the main window shows behind the agreement";
    Click(agreement, places_.refuse);
    const auto clicked = Clock::now();
    bool window_shown = false;
    const bool ended = WaitFor([&] {
      window_shown = window_shown || program.Main() != nullptr;
      return program.Ended();
    });
    const double seconds = std::chrono::duration<double>(Clock::now() - clicked).count();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(window_shown) << "an empty main window showed after the refusal";
    EXPECT_FALSE(FileExists(settings)) << "a refusal records nothing";
    // Not a timed test: the time is reported, the end itself is asserted.
    printf("The program ended %.1f s after \"I do not accept\".\n", seconds);
  }

  // 2. Accept, switch to Chinese and back, recover the card into a folder
  // of the user's own (Wine's chooser follows a selection one level below a
  // folder its tree shows, such as the user's folder).
  wchar_t profile[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, 0, profile)));
  const std::wstring dest = std::wstring(profile) + L"\\TorvaE2E";
  CreateDirectoryW(dest.c_str(), nullptr);
  Program program;
  ASSERT_TRUE(program.Start(program_));
  HWND agreement = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (agreement = program.Popup(kAgreementSize)) != nullptr; }));
  Click(agreement, places_.accept);
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = program.Main()) != nullptr && !program.Popup(kAgreementSize); }));
  EXPECT_TRUE(FileExists(settings)) << "accepting records it";

  for (const char* lang : {"zh", "en"}) {
    SCOPED_TRACE(lang);
    Click(main, places_.language);
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = program.Popup(kInfoBoxSize)) != nullptr; }));
    if (std::string(lang) == "zh") Shot(box, "run_program_language_box_zh");
    Click(box, places_.info_ok);
    ASSERT_TRUE(WaitFor([&] { return !program.Popup(kInfoBoxSize); }));
    Shot(main, std::string("run_program_disk_page_") + lang);
  }

  // HD1, the second disk of the combo (after Wine's disk 0).
  Click(main, places_.disk_combo);
  HWND drop = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (drop = WindowOf(program.Pid(), L"ComboDropWnd", SIZE{0, 0})) != nullptr; }));
  Shot(drop, "run_program_disk_combo");
  RECT drop_rc;
  GetClientRect(drop, &drop_rc);
  Click(drop, POINT{drop_rc.right / 2, places_.combo_row_height + places_.combo_row_height / 2});
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(drop) || !IsWindowVisible(drop); }));
  // Its listing has ended when its first row shows.
  const RECT row_band = {places_.first_volume_row.x - 200, places_.first_volume_row.y - 8,
                         places_.first_volume_row.x + 100, places_.first_volume_row.y + 8};
  ASSERT_TRUE(WaitFor([&] { return TextPixels(main, row_band) > 20; })) << "no volume row of HD1";
  Click(main, places_.first_volume_row);

  // The destination, in the folder chooser.
  Click(main, places_.choose_folder);
  HWND chooser = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (chooser = Chooser(program)) != nullptr; })) << "no folder chooser";
  ASSERT_TRUE(ChooseFolder(program, chooser, dest));
  // The bands that tell the pages apart are blank on the disk page.
  ASSERT_LE(TextPixels(main, places_.type_page_band), 20);
  ASSERT_LE(TextPixels(main, places_.file_list_band), 20);
  Click(main, places_.disk_next);
  // Next leads to the type page, or to an information box that refuses.
  ASSERT_TRUE(WaitFor([&] { return program.Popup(kInfoBoxSize) || TextPixels(main, places_.type_page_band) > 20; }))
      << "Next shows neither the type page nor a refusal";
  if (HWND refusal = program.Popup(kInfoBoxSize)) Shot(refusal, "run_program_next_refused");
  ASSERT_FALSE(program.Popup(kInfoBoxSize)) << "Next refused the choice";

  // All types, and the scan: it has ended when its progress window is gone
  // and the found files are listed, or an information box says why not.
  Click(main, places_.all_types);
  Click(main, places_.type_next);
  ASSERT_TRUE(WaitFor([&] {
    return program.Popup(kInfoBoxSize) ||
           (!program.Popup(kProgressSize) && TextPixels(main, places_.file_list_band) > 20);
  })) << "the scan does not end";
  ASSERT_FALSE(program.Popup(kInfoBoxSize)) << "the scan found nothing, or could not read HD1";
  Shot(main, "run_program_found_files");

  // Every found file, recovered.
  Click(main, places_.tick_all);
  Click(main, places_.recover);
  HWND done = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (done = program.Popup(kInfoBoxSize)) != nullptr; })) << "no end of the recovery";
  Shot(done, "run_program_recovered");
  Click(done, places_.info_ok);
  ASSERT_TRUE(WaitFor([&] { return !program.Popup(kInfoBoxSize); }));
  Click(main, places_.close);
  EXPECT_TRUE(WaitFor([&] { return program.Ended(); })) << "the program does not end";

  // Every original, byte for byte, in the numbered output folder.
  std::map<std::wstring, std::string> originals, recovered;
  CollectFiles(originals_, L"", &originals);
  CollectFiles(dest + L"\\TorvaRecoveryDir.1", L"", &recovered);
  ASSERT_EQ(originals.size(), 4u);
  std::vector<std::string> want, got;
  for (const auto& f : originals) want.push_back(f.second);
  for (const auto& f : recovered) got.push_back(f.second);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the recovered files differ from the originals";
  for (const auto& f : recovered) printf("recovered %s, %zu bytes\n", FwWideToUtf8(f.first).c_str(), f.second.size());
}

}  // namespace
