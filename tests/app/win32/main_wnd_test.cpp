// The program's start and its main window under Wine + Xvfb, through the real
// host dialog, main window and popups: the agreement gate and the settings
// file, the single-instance rule, the language button, the tabs of the left
// column and the disk list's refresh on a device notice. The disks are
// memory images handed to the scan context instead of the machine's drives.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"
#include "platform/os/os.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/app/host_dlg.h"
#include "ui/windows/progress_wnd.h"
#include "ui/windows/main_wnd.h"

namespace {

using popup_test::CaptureWindow;
using popup_test::Control;
using popup_test::FindPopupWith;
using popup_test::PostClick;
using popup_test::SaveShot;

using app_rig::ClickMain;
using app_rig::FileExists;
using app_rig::ReadAll;
using app_rig::Script;

std::wstring TextOf(CMainWnd& wnd, const wchar_t* name) {
  CControlUI* c = wnd.PaintManager().FindControl(name);
  return c ? c->GetText() : L"<missing>";
}

COptionUI* OptionOf(CMainWnd& wnd, const wchar_t* name) {
  return dynamic_cast<COptionUI*>(wnd.PaintManager().FindControl(name));
}

int CurrentTab(CMainWnd& wnd) { return wnd.TabMain() ? wnd.TabMain()->GetCurSel() : -99; }

// The prefix's settings file as it was, removed for the test: a fresh start.
struct SettingsFileScope : app_rig::SettingsFileScope {
  SettingsFileScope() : app_rig::SettingsFileScope(kFresh) {}
  // An accepted agreement: the file exists.
  void Accepted() { Reset(); }
};

// The program's host dialog over memory disks (whose count the test may
// change between refreshes), in English.
struct DiskSupply {
  app_rig::MemoryDisks supply;
};
struct HostRig : DiskSupply, app_rig::HostRig {
  explicit HostRig(int disks = 1) : app_rig::HostRig(supply.Source(), kLangEnglish, kSettingsAsTheyAre) {
    supply.count = disks;
  }
};

// Sends (or posts) a volume notice to the host window.
void DeviceNotice(HWND hwnd, WPARAM event) {
  static DEV_BROADCAST_VOLUME volume = {sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << 4, 0};
  if (!PostMessageW(hwnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume)))
    SendMessageW(hwnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&volume));
}

int ComboCount(CComboUI* combo) { return combo ? combo->GetCount() : -1; }

// --- Minimise and restore -------------------------------------------------

// Test that the minimise button turns the window into the system's strip,
// drawn with the program's icon and the restore and close buttons instead
// of a black bar, and that a double click on the strip brings the window
// back where and as large as it was, not maximised, and drawn again.
TEST(MainWindow, MinimisedStripIsDrawnAndRestoresTheWindowAsItWas) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  RECT before = {}, strip = {}, after = {};
  int lit = -1, strip_pixels = 0;
  bool zoomed = true, iconic_after = true;
  uint32_t column = 0;
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd()) || IsIconic(rig.Hwnd())) return false;
        GetWindowRect(rig.Hwnd(), &before);
        return ClickMain(rig.Main(), L"btnMin");
      },
      [&] {
        if (!IsIconic(rig.Hwnd())) return false;
        // The strip is the window's frame: drawn now, read on the next tick.
        RedrawWindow(rig.Hwnd(), nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_UPDATENOW);
        return true;
      },
      [&] {
        GetWindowRect(rig.Hwnd(), &strip);
        popup_test::Shot shot = CaptureWindow(rig.Hwnd(), true);
        SaveShot(shot, "minimised_strip");
        strip_pixels = shot.w * shot.h;
        lit = 0;
        for (uint32_t p : shot.px) lit += p != 0 ? 1 : 0;
        // The user's double click on the strip.
        const POINT sp = {(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2};
        PostMessageW(rig.Hwnd(), WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(sp.x, sp.y));
        return true;
      },
      [&] {
        if (IsIconic(rig.Hwnd())) return false;
        iconic_after = false;
        zoomed = IsZoomed(rig.Hwnd()) != FALSE;
        GetWindowRect(rig.Hwnd(), &after);
        popup_test::Shot shot = CaptureWindow(rig.Hwnd(), true);
        // The left column, below its four options.
        column = shot.At(90, 480);
        return true;
      },
      [&] { return ClickMain(rig.Main(), L"btnClose"); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_GT(strip.right - strip.left, 0);
  EXPECT_LT(strip.right - strip.left, before.right - before.left) << "minimised to a strip";
  EXPECT_GT(lit, strip_pixels / 4) << "the strip is drawn: " << lit << " of " << strip_pixels << " pixels not black";
  EXPECT_FALSE(iconic_after);
  EXPECT_FALSE(zoomed) << "the double click maximised the window";
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  EXPECT_EQ(after.right, before.right);
  EXPECT_EQ(after.bottom, before.bottom);
  EXPECT_EQ(column, 0x333333u) << "the restored window is drawn";
}

// --- Agreement gate -------------------------------------------------------

TEST(AgreementGate, FreshStartAsksAndAcceptCreatesTheSettingsFile) {
  SettingsFileScope settings;
  HostRig rig;
  bool saw_agreement = false, visible_after = false, file_after_accept = false;
  Script script({
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"txtAgreement");
        if (!box) return false;
        saw_agreement = true;
        EXPECT_FALSE(FileExists(settings.Path())) << "the file exists before Accept";
        return PostClick(box, L"btnOK");
      },
      [&] {
        if (FindPopupWith(rig.Hwnd(), L"txtAgreement") || !IsWindowVisible(rig.Hwnd())) return false;
        visible_after = true;
        file_after_accept = FileExists(settings.Path());
        return ClickMain(rig.Main(), L"btnClose");
      },
  });
  script.SetEscape(&rig.dlg);
  INT_PTR result = rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(saw_agreement);
  EXPECT_TRUE(visible_after);
  EXPECT_TRUE(file_after_accept);
  EXPECT_EQ(result, IDCANCEL);
  // The file starts with a UTF-16 byte-order mark, so the settings written
  // into it later keep Chinese folder names.
  std::string bytes = ReadAll(settings.Path());
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xFE);
  EXPECT_TRUE(os_profile_write(FwWideToUtf8(settings.Path()), "Setting", "SavePath", "D:\\恢复"));
  std::string back;
  EXPECT_TRUE(os_profile_read(FwWideToUtf8(settings.Path()), "Setting", "SavePath", &back));
  EXPECT_EQ(back, "D:\\恢复");

  // A later start with the file present asks nothing.
  HostRig again;
  bool asked = false;
  Script second({
      [&] {
        if (!IsWindowVisible(again.Hwnd())) return false;
        asked = FindPopupWith(again.Hwnd(), L"txtAgreement") != nullptr;
        return ClickMain(again.Main(), L"btnClose");
      },
  });
  second.SetEscape(&again.dlg);
  again.dlg.DoModal();
  EXPECT_FALSE(second.Abandoned());
  EXPECT_FALSE(asked);
}

// The host window's moves and shows, seen as its procedure returns from
// them: whether it was ever shown.
HWND g_watched = nullptr;
bool g_watched_shown = false;
LRESULT CALLBACK WatchShows(int code, WPARAM wParam, LPARAM lParam) {
  const auto* m = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
  if (code == HC_ACTION && g_watched && m->hwnd == g_watched && m->message == WM_WINDOWPOSCHANGED &&
      (reinterpret_cast<const WINDOWPOS*>(m->lParam)->flags & SWP_SHOWWINDOW))
    g_watched_shown = true;
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(AgreementGate, RefusingClosesTheProgramAndCreatesNoFile) {
  SettingsFileScope settings;
  HostRig rig;
  bool saw_agreement = false;
  g_watched_shown = false;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROCRET, WatchShows, nullptr, GetCurrentThreadId());
  Script script({
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"txtAgreement");
        if (!box) return false;
        saw_agreement = true;
        g_watched = rig.dlg.GetHWND();
        return PostClick(box, L"btnCancel");
      },
  });
  script.SetEscape(&rig.dlg);
  INT_PTR result = rig.dlg.DoModal();
  UnhookWindowsHookEx(hook);
  g_watched = nullptr;
  EXPECT_FALSE(g_watched_shown) << "an empty main window showed on the way out";
  EXPECT_TRUE(script.Finished());
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(saw_agreement);
  EXPECT_EQ(result, IDCANCEL);
  EXPECT_EQ(rig.dlg.GetHWND(), nullptr) << "the window is gone";
  EXPECT_FALSE(FileExists(settings.Path()));
}

// --- Single instance --------------------------------------------------------

struct MessageBoxText {
  std::wstring text;
};

BOOL CALLBACK CollectStatic(HWND child, LPARAM lp) {
  wchar_t cls[32] = {}, text[512] = {};
  GetClassNameW(child, cls, 32);
  if (_wcsicmp(cls, L"Static") == 0 && GetWindowTextW(child, text, 512) > 0)
    reinterpret_cast<MessageBoxText*>(lp)->text += text;
  return TRUE;
}

struct BoxSearch {
  HWND found = nullptr;
};

BOOL CALLBACK FindSystemBox(HWND hwnd, LPARAM lp) {
  wchar_t cls[32] = {};
  GetClassNameW(hwnd, cls, 32);
  if (wcscmp(cls, L"#32770") == 0 && IsWindowVisible(hwnd) && GetDlgItem(hwnd, IDOK)) {
    reinterpret_cast<BoxSearch*>(lp)->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

TEST(SingleInstance, TheMutexAdmitsOneCopy) {
  ReleaseSingleInstance();
  EXPECT_TRUE(ClaimSingleInstance()) << "nobody holds it";
  // Another copy: the same named mutex already exists.
  EXPECT_FALSE(ClaimSingleInstance());
  ReleaseSingleInstance();
  EXPECT_TRUE(ClaimSingleInstance()) << "free again once the first copy ended";
  ReleaseSingleInstance();
}

TEST(SingleInstance, SecondCopyShowsTheMessageAndStartsNoWindow) {
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    SCOPED_TRACE(lang);
    SetUiLanguage(lang);
    ReleaseSingleInstance();
    // The first copy (another process in real life) holds the mutex.
    HANDLE first = CreateMutexW(nullptr, FALSE, kInstanceMutexName);
    ASSERT_NE(first, nullptr);
    CTorvaRecoveryToolApp app;
    std::wstring shown;
    bool host_started = false;
    Script script({
        [&] {
          BoxSearch s;
          EnumThreadWindows(GetCurrentThreadId(), FindSystemBox, reinterpret_cast<LPARAM>(&s));
          if (!s.found) return false;
          MessageBoxText t;
          EnumChildWindows(s.found, CollectStatic, reinterpret_cast<LPARAM>(&t));
          shown = t.text;
          host_started = app.MainWindow() != nullptr;
          PostMessageW(s.found, WM_COMMAND, IDOK, 0);
          return true;
        },
    });
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(shown, LoadResStringFor(IDS_ONLY_ONE_INSTANCE, lang));
    EXPECT_FALSE(host_started);
    EXPECT_EQ(app.MainWindow(), nullptr) << "no host dialog was made";
    // The first copy's mutex is untouched.
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    ReleaseMutex(first);
    CloseHandle(first);
  }
  SetUiLanguage(kLangEnglish);
  EXPECT_EQ(LoadResStringFor(IDS_ONLY_ONE_INSTANCE, kLangEnglish), L"Only one program can be opened");
  EXPECT_EQ(LoadResStringFor(IDS_ONLY_ONE_INSTANCE, kLangChinese), L"只能同时打开一个程序");
}

// --- Language ----------------------------------------------------------------

struct LeftColumnTexts {
  std::wstring recovery, format, language, about, version;
  int recovery_font;
};

LeftColumnTexts ReadTexts(CMainWnd& wnd) {
  LeftColumnTexts t;
  t.recovery = TextOf(wnd, L"btnRecovery");
  t.format = TextOf(wnd, L"btnFormat");
  t.language = TextOf(wnd, L"btnLanguage");
  t.about = TextOf(wnd, L"btnAbout");
  t.version = TextOf(wnd, L"txtVersion");
  auto* label = dynamic_cast<CLabelUI*>(wnd.PaintManager().FindControl(L"btnRecovery"));
  t.recovery_font = label ? label->GetFont() : -1;
  return t;
}

// The pixels of a control as the window shows it; empty while the window
// has not drawn it (a capture of nothing but black).
std::vector<uint32_t> PixelsOf(const popup_test::Shot& shot, CControlUI* c) {
  std::vector<uint32_t> px;
  if (!c) return px;
  const RECT rc = c->GetPos();
  bool drawn = false;
  for (int y = rc.top; y < rc.bottom; y++)
    for (int x = rc.left; x < rc.right; x++) {
      px.push_back(shot.At(x, y));
      drawn = drawn || (px.back() & 0xFFFFFF) != 0;
    }
  if (!drawn) px.clear();
  return px;
}

// Test that a box over the main window keeps its close button disabled,
// drawn with the disabled picture, and that the button is enabled and drawn
// as before once the box has gone.
TEST(MainWindow, CloseButtonShowsDisabledWhileABoxIsUp) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  bool before = false, during = true, after = false;
  std::vector<uint32_t> px_before, px_during, px_after;
  CControlUI* close = nullptr;
  // The pointer where no button is (an earlier test may have left it over
  // this window's close button, which then shows its hover look once the
  // window hears of the pointer again): both pictures of the button are
  // taken with it there.
  const auto pointer_away = [&] {
    RECT rc;
    GetClientRect(rig.Hwnd(), &rc);
    POINT pt = {rc.left + 4, rc.bottom - 4};
    POINT sp = pt;
    ClientToScreen(rig.Hwnd(), &sp);
    SetCursorPos(sp.x, sp.y);
    PostMessageW(rig.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  };
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        pointer_away();
        return true;
      },
      [&] {
        close = rig.Main().PaintManager().FindControl(L"btnClose");
        before = close && close->IsEnabled();
        RedrawWindow(rig.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        px_before = PixelsOf(CaptureWindow(rig.Hwnd()), close);
        return !px_before.empty() && ClickMain(rig.Main(), L"btnLanguage");
      },
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"lbImage");
        if (!box) return false;
        // The language change lays the window out again: its button anew.
        close = rig.Main().PaintManager().FindControl(L"btnClose");
        if (!close) return false;
        during = close->IsEnabled();
        RedrawWindow(rig.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        px_during = PixelsOf(CaptureWindow(rig.Hwnd()), close);
        return !px_during.empty() && PostClick(box, L"btnOK");
      },
      [&] {
        if (FindPopupWith(rig.Hwnd(), L"lbImage")) return false;
        pointer_away();
        return true;
      },
      [&] {
        close = rig.Main().PaintManager().FindControl(L"btnClose");
        if (!close) return false;
        after = close->IsEnabled();
        RedrawWindow(rig.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        px_after = PixelsOf(CaptureWindow(rig.Hwnd()), close);
        // Drawn as before once the window has painted it again.
        if (px_after != px_before) return false;
        // Back to English for the tests after this one.
        return ClickMain(rig.Main(), L"btnLanguage");
      },
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"lbImage");
        return box && PostClick(box, L"btnOK");
      },
      [&] { return !FindPopupWith(rig.Hwnd(), L"lbImage") && ClickMain(rig.Main(), L"btnClose"); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(before);
  EXPECT_FALSE(during) << "the close button answers under a box";
  EXPECT_TRUE(after);
  ASSERT_FALSE(px_before.empty());
  EXPECT_NE(px_during, px_before) << "the disabled button looks like the enabled one";
  EXPECT_EQ(px_after, px_before);
}

TEST(MainWindow, LanguageButtonFlipsEveryTextBothWays) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  std::vector<LeftColumnTexts> seen;
  std::vector<std::wstring> box_texts;
  std::vector<int> tabs;
  auto switch_and_confirm = [&](std::vector<Script::Step>* steps) {
    steps->push_back([&] { return ClickMain(rig.Main(), L"btnLanguage"); });
    steps->push_back([&] {
      HWND box = FindPopupWith(rig.Hwnd(), L"lbImage");
      if (!box) return false;
      CControlUI* msg = Control(box, L"txtMsg");
      box_texts.push_back(msg ? msg->GetText() : L"<none>");
      return PostClick(box, L"btnOK");
    });
    steps->push_back([&] {
      if (FindPopupWith(rig.Hwnd(), L"lbImage")) return false;
      seen.push_back(ReadTexts(rig.Main()));
      tabs.push_back(CurrentTab(rig.Main()));
      if (seen.size() == 2) SaveShot(CaptureWindow(rig.Hwnd()), "main_window_zh");
      return true;
    });
  };
  std::vector<Script::Step> steps;
  steps.push_back([&] {
    if (!IsWindowVisible(rig.Hwnd())) return false;
    seen.push_back(ReadTexts(rig.Main()));
    SaveShot(CaptureWindow(rig.Hwnd()), "main_window_en");
    return true;
  });
  switch_and_confirm(&steps);
  switch_and_confirm(&steps);
  steps.push_back([&] { return ClickMain(rig.Main(), L"btnClose"); });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), 3u);

  struct Expect {
    uint16_t lang;
    const wchar_t* language_button;
    int font;
  };
  const Expect rows[] = {{kLangEnglish, L"中文", 0}, {kLangChinese, L"English", 1}, {kLangEnglish, L"中文", 0}};
  for (size_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    const LeftColumnTexts& t = seen[i];
    EXPECT_EQ(t.recovery, LoadResStringFor(IDS_RECOVER_DATA, rows[i].lang));
    EXPECT_EQ(t.format, LoadResStringFor(IDS_FORMAT, rows[i].lang));
    EXPECT_EQ(t.about, LoadResStringFor(IDS_ABOUT_US, rows[i].lang));
    EXPECT_EQ(t.language, rows[i].language_button);
    EXPECT_EQ(t.recovery_font, rows[i].font);
    EXPECT_EQ(t.version, rows[i].lang == kLangEnglish ? L"Version: v2.0.2" : L"版本: v2.0.2");
  }
  EXPECT_NE(seen[0].recovery, seen[1].recovery);
  // The box confirms in the language just chosen.
  ASSERT_EQ(box_texts.size(), 2u);
  EXPECT_EQ(box_texts[0], L"语言切换成功！");
  EXPECT_EQ(box_texts[1], LoadResStringFor(IDS_LANGUAGE_SWITCHED, kLangEnglish));
  // The tab does not change.
  for (int tab : tabs) EXPECT_EQ(tab, kTabDisk);
}

// --- Fonts in the prefix the program runs in ----------------------------------

// Whether the font of a label has a glyph for every character of its text
// (Wine draws an empty box for one it lacks).
bool HasAllGlyphs(CPaintManagerUI& pm, CLabelUI* label) {
  const std::wstring text = label->GetText();
  HDC dc = GetDC(pm.GetPaintWindow());
  HGDIOBJ old = SelectObject(dc, pm.GetFont(label->GetFont()));
  std::vector<WORD> glyphs(text.size());
  const DWORD n = GetGlyphIndicesW(dc, text.c_str(), static_cast<int>(text.size()), glyphs.data(),
                                   GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  ReleaseDC(pm.GetPaintWindow(), dc);
  if (n != text.size() || text.empty()) return false;
  for (WORD g : glyphs)
    if (g == 0xFFFF) return false;
  return true;
}

// Test, in the Wine prefix as scripts/run and the test scripts make it
// (scripts/wine-prefix), that the language button and a Chinese page are
// drawn in a font that has their glyphs, and that no text of the left
// column is cut off in either language.
TEST(MainWindowFonts, ChineseHasItsGlyphsAndTheLeftColumnFits) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  struct Seen {
    uint16_t lang;
    std::map<std::wstring, std::pair<int, int>> widths;  // option: text with padding, control
    bool language_glyphs = false, caption_glyphs = false;
    std::wstring language_text, caption_text;
  };
  std::vector<Seen> seen;
  std::vector<Script::Step> steps;
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    steps.push_back([&rig, lang] {
      if (!IsWindowVisible(rig.Hwnd())) return false;
      SetUiLanguage(lang);
      rig.Main().ApplyTexts();
      rig.Main().TabMain()->NeedUpdate();
      return true;
    });
    // Laid out and drawn in the new texts on the ticks between.
    steps.push_back([&rig, &seen, lang] {
      CPaintManagerUI& pm = rig.Main().PaintManager();
      Seen s;
      s.lang = lang;
      for (const wchar_t* name : {L"btnRecovery", L"btnFormat", L"btnLanguage", L"btnAbout"}) {
        auto* option = dynamic_cast<CLabelUI*>(pm.FindControl(name));
        if (!option) return false;
        const RECT rc = option->GetPos();
        s.widths[name] = {option->MeasureText().cx, rc.right - rc.left};
      }
      auto* language = dynamic_cast<CLabelUI*>(pm.FindControl(L"btnLanguage"));
      s.language_text = language->GetText();
      s.language_glyphs = HasAllGlyphs(pm, language);
      // A Chinese page: the disk page's caption in the page's own font.
      auto* caption = dynamic_cast<CLabelUI*>(rig.Main().DiskPage().FindPageControl(L"txtSelectRecoverDisk"));
      s.caption_text = caption->GetText();
      s.caption_glyphs = HasAllGlyphs(pm, caption);
      SaveShot(CaptureWindow(rig.Hwnd()), lang == kLangChinese ? "run_prefix_main_zh" : "run_prefix_main_en");
      seen.push_back(s);
      return true;
    });
  }
  steps.push_back([&] { return ClickMain(rig.Main(), L"btnClose"); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned());
  SetUiLanguage(kLangEnglish);
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.lang);
    for (const auto& w : s.widths)
      EXPECT_LE(w.second.first, w.second.second) << FwWideToUtf8(w.first) << " is cut off";
  }
  // English mode: the button offers Chinese, in Chinese characters.
  EXPECT_EQ(seen[0].language_text, L"中文");
  EXPECT_TRUE(seen[0].language_glyphs) << "the language button would show empty boxes";
  EXPECT_EQ(seen[1].caption_text, LoadResStringFor(IDS_SELECT_RECOVER_DISK, kLangChinese));
  EXPECT_TRUE(seen[1].caption_glyphs) << "the Chinese page would show empty boxes";
}

// --- Tabs -------------------------------------------------------------------

TEST(MainWindow, LeftColumnSwitchesTabsAndAsksBeforeLeavingTheList) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig(2);
  struct Seen {
    int tab;
    int current;
    bool recovery_selected, format_selected, about_selected;
  };
  std::vector<Seen> seen;
  auto record = [&] {
    seen.push_back({CurrentTab(rig.Main()), g_currentMainTab, OptionOf(rig.Main(), L"btnRecovery")->IsSelected(),
                    OptionOf(rig.Main(), L"btnFormat")->IsSelected(), OptionOf(rig.Main(), L"btnAbout")->IsSelected()});
    return true;
  };
  bool question_refused = false, question_confirmed = false;
  Script script({
      [&] { return IsWindowVisible(rig.Hwnd()) && record(); },
      [&] { return ClickMain(rig.Main(), L"btnAbout"); },
      record,
      [&] { return ClickMain(rig.Main(), L"btnFormat"); },
      record,
      [&] { return ClickMain(rig.Main(), L"btnRecovery"); },
      record,
      // The found-file list shows (as after a scan): leaving asks first.
      [&] { return rig.Main().TabMain()->SelectItem(kTabFileList, true); },
      [&] { return ClickMain(rig.Main(), L"btnAbout"); },
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"hlCancel");
        if (!box) return false;
        question_refused = true;
        return PostClick(box, L"btnCancel");
      },
      [&] { return !FindPopupWith(rig.Hwnd(), L"hlCancel") && record(); },
      [&] { return ClickMain(rig.Main(), L"btnAbout"); },
      [&] {
        HWND box = FindPopupWith(rig.Hwnd(), L"hlCancel");
        if (!box) return false;
        question_confirmed = true;
        return PostClick(box, L"btnOK");
      },
      [&] { return !FindPopupWith(rig.Hwnd(), L"hlCancel") && record(); },
      [&] { return ClickMain(rig.Main(), L"btnClose"); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(question_refused);
  EXPECT_TRUE(question_confirmed);
  const Seen expected[] = {
      {kTabDisk, 0, true, false, false},      // start
      {kTabAbout, 4, false, false, true},     // About
      {kTabFormat, 3, false, true, false},    // Format
      {kTabDisk, 0, true, false, false},      // Recover data
      {kTabFileList, 0, true, false, false},  // About refused: the list stays
      {kTabAbout, 4, false, false, true},     // About confirmed
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].tab, expected[i].tab);
    EXPECT_EQ(seen[i].current, expected[i].current);
    EXPECT_EQ(seen[i].recovery_selected, expected[i].recovery_selected);
    EXPECT_EQ(seen[i].format_selected, expected[i].format_selected);
    EXPECT_EQ(seen[i].about_selected, expected[i].about_selected);
  }
  g_currentMainTab = 0;
}

// --- Device notices ------------------------------------------------------------

TEST(MainWindow, DeviceNoticeRefreshesTheDiskList) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig(1);
  struct Seen {
    int rows, selected, volumes, volume_rows;
  };
  std::vector<Seen> seen;
  auto record = [&] {
    CComboUI* combo = rig.Main().DiskPage().DiskCombo();
    CListUI* list = rig.Main().DiskPage().VolumeList();
    seen.push_back({ComboCount(combo), combo ? combo->GetCurSel() : -9,
                    static_cast<int>(rig.Main().ScanContext().volumes.size()), list ? list->GetCount() : -1});
    return true;
  };
  std::wstring first_row;
  bool options_enabled = false;
  Script script({
      [&] { return IsWindowVisible(rig.Hwnd()) && record(); },
      [&] {
        rig.supply.count = 3;  // two sticks plugged in
        DeviceNotice(rig.dlg.GetHWND(), DBT_DEVICEARRIVAL);
        return true;
      },
      [&] {
        // The page lists the chosen disk's volumes on a worker; the options
        // work again when it has.
        options_enabled = OptionOf(rig.Main(), L"btnFormat")->IsEnabled() && OptionOf(rig.Main(), L"btnRecovery")->IsEnabled();
        if (!options_enabled) return false;
        record();
        CComboUI* combo = rig.Main().DiskPage().DiskCombo();
        first_row = combo && combo->GetCount() > 0 ? combo->GetItemAt(0)->GetText() : L"";
        return true;
      },
      [&] {
        rig.supply.count = 2;  // one taken out
        DeviceNotice(rig.dlg.GetHWND(), DBT_DEVICEREMOVECOMPLETE);
        return true;
      },
      [&] { return rig.Main().DiskPage().VolumeList()->GetCount() > 0 && record(); },
      // On the about page a notice changes nothing.
      [&] { return ClickMain(rig.Main(), L"btnAbout"); },
      [&] {
        rig.supply.count = 4;
        DeviceNotice(rig.dlg.GetHWND(), DBT_DEVICEARRIVAL);
        return true;
      },
      record,
      // A notice of another kind of device is ignored too.
      [&] { return ClickMain(rig.Main(), L"btnRecovery"); },
      record,
      [&] {
        rig.supply.count = 1;
        static DEV_BROADCAST_HDR port = {sizeof(DEV_BROADCAST_HDR), DBT_DEVTYP_PORT, 0};
        SendMessageW(rig.dlg.GetHWND(), WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
        return true;
      },
      record,
      [&] { return ClickMain(rig.Main(), L"btnClose"); },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  // rows, selected row, volumes of the context, volume rows
  const Seen expected[] = {
      {1, 0, -1, -1},  // start: one disk, the combo's third row clamps to it
      {3, 2, -1, -1},  // arrival: three disks, third row selected
      {2, 0, -1, -1},  // removal: two disks, first row selected
      {2, 0, -1, -1},  // arrival on the about page: nothing changes
      // Back on the disk page: the click's refresh runs while the about
      // page still shows, so it acts on nothing and the list stays.
      {2, 0, -1, -1},
      {2, 0, -1, -1},  // a port notice is ignored
  };
  ASSERT_EQ(seen.size(), std::size(expected));
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].rows, expected[i].rows);
    EXPECT_EQ(seen[i].selected, expected[i].selected);
  }
  // The rows follow the context's volumes; after the removal the page's own
  // listing fills them: the blank first disk is one whole-disk row.
  EXPECT_EQ(seen[0].volume_rows, seen[0].volumes);
  EXPECT_EQ(seen[1].volume_rows, seen[1].volumes);
  EXPECT_EQ(seen[2].volume_rows, 1);
  // The first row is the first disk's short description, cleaned.
  EXPECT_FALSE(first_row.empty());
  EXPECT_EQ(first_row.find(L' '), std::wstring::npos) << FwWideToUtf8(first_row);
  EXPECT_EQ(first_row.find(L"(RO)"), std::wstring::npos) << FwWideToUtf8(first_row);
  EXPECT_TRUE(options_enabled);
}

TEST(MainWindow, NoDiskLeavesRecoverAndFormatDisabled) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig(0);
  int rows = -1;
  bool recovery_enabled = true, format_enabled = true;
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        rows = ComboCount(rig.Main().DiskPage().DiskCombo());
        recovery_enabled = OptionOf(rig.Main(), L"btnRecovery")->IsEnabled();
        format_enabled = OptionOf(rig.Main(), L"btnFormat")->IsEnabled();
        return ClickMain(rig.Main(), L"btnClose");
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(rows, 0);
  EXPECT_FALSE(recovery_enabled);
  EXPECT_FALSE(format_enabled);
}

// --- Row texts, keys, preview folder, workers --------------------------------

TEST(MainWindowTexts, DiskRowsDropBlanksAndReadOnlyMarks) {
  struct Case {
    const char* in;
    const wchar_t* out;
  } cases[] = {
      {"Disk \\\\.\\PhysicalDrive1 - 8 GB / 7 GiB (RO)", L"HD1-8GB/7GiB"},
      {"Disk \\\\.\\E: - 16 GB / 14 GiB (RO)", L"Disk\\\\.\\E:-16GB/14GiB"},
      {"", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(DiskRowText(c.in), c.out);
  }
}

const os_volume_provider_t kOneLetter = {
    [] { return uint32_t{1} << ('F' - 'A'); },
    [](char letter) { return letter == 'F' ? int32_t{3} : int32_t{-1}; },
    [](char letter, uint64_t* offset, uint64_t* length) {
      if (letter != 'F') return false;
      *offset = 1048576;
      *length = uint64_t{64} << 20;
      return true;
    },
    [](char, std::string* name) {
      *name = "FAT32";
      return true;
    },
    nullptr,
    nullptr,
    nullptr,
};

TEST(MainWindowTexts, VolumeRowsNameLetterFileSystemAndSize) {
  os_set_volume_provider(&kOneLetter);
  disk_dev_t physical = {};
  physical.drive_id = 3;
  char model[] = "SanDisk Ultra";
  physical.model_str = model;
  disk_dev_t lettered = {};
  lettered.by_letter = 1;
  lettered.drive_id = 'G';
  struct Case {
    disk_dev_t* disk;
    const char* label;
    uint64_t offset, size;
    const wchar_t* starts;  // name and letter part
  } cases[] = {
      {&physical, "PHOTOS", 1048576, uint64_t{64} << 20, L"PHOTOS (F:)"},
      {&physical, "NO NAME", 1048576, uint64_t{64} << 20, L"SanDisk Ultra (F:)"},
      {&physical, "", 1048576, uint64_t{64} << 20, L"Local Disk (F:)"},
      {&lettered, "", 0, uint64_t{32} << 20, L"General USB Flash Disk (G:)"},
      {&physical, "DATA", 0, uint64_t{8} << 20, L"DATA      "},  // no letter for it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    part_rec_t part = {};
    part.disk = c.disk;
    snprintf(part.volume_name, sizeof part.volume_name, "%s", c.label);
    part.part_offset = c.offset;
    part.part_size = c.size;
    std::wstring row = VolumeRowText(&part);
    EXPECT_EQ(row.rfind(c.starts, 0), 0u) << FwWideToUtf8(row);
    std::wstring mib = std::to_wstring(c.size >> 20) + L"M";
    ASSERT_GE(row.size(), mib.size());
    EXPECT_EQ(row.substr(row.size() - mib.size()), mib) << FwWideToUtf8(row);
  }
  os_set_volume_provider(nullptr);
}

TEST(HostDialog, PreviewFolderCleanupRemovesPlainFilesOnlyAndKeepsSubfolders) {
  const TempDir tmp;
  const std::wstring root = FwUtf8ToWide(tmp.file("preview"));
  const std::wstring outside = FwUtf8ToWide(tmp.file("outside"));
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW(outside.c_str(), nullptr);
  auto touch = [](const std::wstring& p) {
    HANDLE h = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  touch(root + L"\\a.jpg");
  touch(root + L"\\b.png");
  touch(outside + L"\\keep.txt");
  EmptyAndRemoveFolder(root);
  EXPECT_FALSE(FileExists(root)) << "only plain files: the folder goes";

  CreateDirectoryW(root.c_str(), nullptr);
  touch(root + L"\\a.jpg");
  CreateDirectoryW((root + L"\\sub").c_str(), nullptr);
  touch(root + L"\\sub\\inner.jpg");
  EmptyAndRemoveFolder(root);
  EXPECT_FALSE(FileExists(root + L"\\a.jpg"));
  EXPECT_TRUE(FileExists(root + L"\\sub\\inner.jpg")) << "subfolders are not entered";
  EXPECT_TRUE(FileExists(root));
  EXPECT_TRUE(FileExists(outside + L"\\keep.txt"));
}

TEST(HostDialog, KeyPressesNeverEndTheProgram) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  bool still_open = false;
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        PostMessageW(rig.Hwnd(), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageW(rig.Hwnd(), WM_KEYDOWN, VK_RETURN, 0);
        return true;
      },
      [&] {
        still_open = IsWindow(rig.Hwnd()) && IsWindowVisible(rig.Hwnd());
        return true;
      },
      [&] {
        // The window's geometry: 1000 by 620, empty title.
        RECT rc;
        GetWindowRect(rig.Hwnd(), &rc);
        EXPECT_EQ(rc.right - rc.left, 1000);
        EXPECT_EQ(rc.bottom - rc.top, 620);
        wchar_t title[16] = L"x";
        GetWindowTextW(rig.Hwnd(), title, 16);
        EXPECT_STREQ(title, L"");
        return ClickMain(rig.Main(), L"btnClose");
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(still_open);
}

TEST(HostDialog, ClosingJoinsEveryWorkerTheWindowsStarted) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  std::atomic<int> finished{0};
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        // Two workers of the windows (a partition listing, thumbnails) that
        // end only a while after the close was asked for.
        for (int i = 0; i < 2; i++)
          EXPECT_TRUE(StartWindowWorker([&] {
            WaitForSingleObject(release, INFINITE);
            Sleep(150);  // the worker's own work, going on after the close: not a wait
            finished++;
          }));
        return true;
      },
      [&] {
        SetEvent(release);
        return ClickMain(rig.Main(), L"btnClose");
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(finished.load(), 2) << "the window closed before its workers ended";
  EXPECT_EQ(RunningWindowWorkers(), 0);
  CloseHandle(release);
}

TEST(ScanHostOfMainWindow, WorkerReachesTimerAndProgressWindowOnTheWindowThread) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  CProgressWnd progress;
  std::atomic<int> stage{0};
  std::thread worker;
  BOOL timer_was_set = FALSE, timer_after_stop = TRUE;
  bool had_window = false, done_before = true;
  int percent_seen = -1;
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        if (!progress.CreateAndInit(&rig.Main(), PROGRESS_MODE_SCAN)) return true;
        rig.Main().SetProgressWindow(&progress);
        worker = std::thread([&] {
          ScanHost* host = &rig.Main();
          host->StartProgressTimer();
          stage = 1;
          test_wait::WaitFor([&] { return stage.load() == 2; });
          had_window = host->HasProgressWindow();
          done_before = host->ProgressDone();
          host->SendProgress(40, 7);
          host->StopProgressTimer();
          stage = 3;
        });
        return true;
      },
      [&] {
        if (stage.load() != 1) return false;
        // Set by the worker, on the window's thread: killing it here works.
        timer_was_set = KillTimer(rig.Hwnd(), IDT_SCAN_PROGRESS);
        SetTimer(rig.Hwnd(), IDT_SCAN_PROGRESS, SCAN_PROGRESS_INTERVAL, nullptr);
        stage = 2;
        return true;
      },
      [&] {
        if (stage.load() != 3) return false;
        worker.join();
        percent_seen = progress.LastPercent();
        timer_after_stop = KillTimer(rig.Hwnd(), IDT_SCAN_PROGRESS);
        rig.Main().SetProgressWindow(nullptr);
        DestroyWindow(progress.GetHWND());
        return ClickMain(rig.Main(), L"btnClose");
      },
  });
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  if (worker.joinable()) worker.join();
  EXPECT_FALSE(script.Abandoned());
  EXPECT_TRUE(timer_was_set);
  EXPECT_FALSE(timer_after_stop) << "the worker's stop killed the timer";
  EXPECT_TRUE(had_window);
  EXPECT_FALSE(done_before);
  EXPECT_EQ(percent_seen, 40);
}

}  // namespace

// --- Pages ------------------------------------------------------------------

// Counts the pixels of a control's rectangle that are darker than the light
// greys of the page: the caption's glyphs.
int DarkPixelsIn(const popup_test::Shot& shot, CControlUI* c) {
  if (!c) return -1;
  RECT r = c->GetPos();
  int dark = 0;
  for (int y = r.top; y < r.bottom; y++)
    for (int x = r.left; x < r.right; x++) {
      uint32_t p = shot.At(x, y);
      if (p == 0xDEADBEEF) continue;
      int lum = ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      if (lum < 3 * 0x80) dark++;
    }
  return dark;
}

// Each wizard page shown in turn in both languages: its caption carries the
// language's text and is really drawn. With TORVA_SCREENSHOT_DIR set, each
// page is saved as <layout>_<en|zh>.png.
TEST(MainWindow, EveryPageDrawsItsCaptionInBothLanguages) {
  SettingsFileScope settings;
  settings.Accepted();
  HostRig rig;
  struct Page {
    int tab;
    const char* shot;
    const wchar_t* caption;
    uint32_t string_id;
    const wchar_t* button;
  };
  // The tabs of the left column are reached by its buttons, the wizard's
  // inner pages directly; the list page comes last, since leaving it asks
  // a question.
  const Page pages[] = {
      {kTabFormat, "formatDiskSkin", L"txtSelectFormatDisk", IDS_SELECT_FORMAT_DISK, L"btnFormat"},
      {kTabAbout, "aboutSkin", L"txtCopyright", IDS_COPYRIGHT, L"btnAbout"},
      {kTabDisk, "selectRecoveryDiskSkin", L"txtSelectRecoverDisk", IDS_SELECT_RECOVER_DISK, L"btnRecovery"},
      {kTabFileType, "selectFileTypeSkin", L"txtSelectType", IDS_SELECT_FILE_TYPES, nullptr},
      {kTabFileList, "showFileListSkin", L"btnRecover", IDS_RECOVER, nullptr},
  };
  struct Seen {
    std::wstring text;
    bool visible = false;
    int dark = -1;
  };
  const uint16_t langs[] = {kLangEnglish, kLangChinese};
  Seen seen[2][5];
  std::vector<Script::Step> steps;
  steps.push_back([&] { return IsWindowVisible(rig.Hwnd()); });
  for (int l = 0; l < 2; l++) {
    steps.push_back([&, l] {
      SetUiLanguage(langs[l]);
      rig.Main().ApplyTexts();
      rig.Main().TabMain()->SelectItem(kTabDisk, true);
      return true;
    });
    for (int p = 0; p < 5; p++) {
      steps.push_back([&, p] {
        if (pages[p].button) return ClickMain(rig.Main(), pages[p].button);
        rig.Main().TabMain()->SelectItem(pages[p].tab, true);
        return true;
      });
      steps.push_back([&, l, p] {
        if (CurrentTab(rig.Main()) != pages[p].tab) return false;
        CControlUI* c = rig.Main().PaintManager().FindControl(pages[p].caption);
        popup_test::Shot shot = CaptureWindow(rig.Hwnd());
        Seen& s = seen[l][p];
        s.text = c ? c->GetText() : L"<missing>";
        s.visible = c && c->IsVisible();
        s.dark = DarkPixelsIn(shot, c);
        SaveShot(shot, std::string(pages[p].shot) + (l == 0 ? "_en" : "_zh"));
        return true;
      });
    }
  }
  steps.push_back([&] {
    SetUiLanguage(kLangEnglish);
    rig.Main().TabMain()->SelectItem(kTabDisk, true);
    return ClickMain(rig.Main(), L"btnClose");
  });
  Script script(steps);
  script.SetEscape(&rig.dlg);
  rig.dlg.DoModal();
  EXPECT_FALSE(script.Abandoned());
  for (int l = 0; l < 2; l++)
    for (int p = 0; p < 5; p++) {
      SCOPED_TRACE(std::string(pages[p].shot) + (l == 0 ? " en" : " zh"));
      EXPECT_EQ(seen[l][p].text, LoadResStringFor(pages[p].string_id, langs[l]));
      EXPECT_TRUE(seen[l][p].visible);
      // The recover button draws white text on teal; the captions are dark
      // text on white.
      if (pages[p].tab != kTabFileList) {
        EXPECT_GT(seen[l][p].dark, 20);
      }
    }
}
