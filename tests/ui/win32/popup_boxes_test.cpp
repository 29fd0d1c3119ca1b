// The popups over a skinned owner under Wine + Xvfb: where they open, what
// each button returns, the owner's state while they are open, and their
// texts and pictures.
#include <gtest/gtest.h>

#include <memory>

#include "resources/resource_ids.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/windows/agreement_wnd.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_wnd.h"

namespace {

using namespace popup_test;

// The information box as ShowInfoBox builds it, returning the modal code.
int InfoBoxCode(CvokBaseDuilibWnd* owner, bool success, uint32_t id) {
  CMessageBoxWnd box;
  if (!box.Create(owner->GetHWND(), nullptr, 0, 0, 0, 0, 0, 0)) return -1;
  box.InitInfo(owner, success, id);
  return static_cast<int>(box.ShowModal());
}

int ProgressCode(CvokBaseDuilibWnd* owner, bool* done) {
  auto wnd = std::make_unique<CProgressWnd>();
  if (!wnd->CreateAndInit(owner, PROGRESS_MODE_SCAN)) return -1;
  int code = static_cast<int>(wnd->ShowModal());
  *done = wnd->IsDone();
  return code;
}

struct ClickCase {
  const char* name;
  std::function<int(CvokBaseDuilibWnd*)> show;
  const wchar_t* control;  // clicked
  SIZE size;               // the layout's size
  int expected;
};

class Popups : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(owner.Open()); }
  TestOwner owner;
};

// Test that every popup opens centred over the owner and moved 90 right
// and 45 down, disables the owner and greys its tab area while open, and
// returns the code of the button clicked; the owner is usable and white
// again afterwards.
TEST_F(Popups, EachButtonReturnsItsCode) {
  bool progress_done = true;
  const ClickCase cases[] = {
      {"info success OK", [](CvokBaseDuilibWnd* o) { return InfoBoxCode(o, true, IDS_LANGUAGE_SWITCHED); },
       L"btnOK", {340, 290}, IDOK},
      {"info failure OK", [](CvokBaseDuilibWnd* o) { return InfoBoxCode(o, false, IDS_RECOVER_FAILED); },
       L"btnOK", {340, 290}, IDOK},
      {"question OK",
       [](CvokBaseDuilibWnd* o) {
         return ShowQuestionBox(o, IDS_DISCARD_RESULTS, IDS_DISCARD_RESULTS_ASK, IDS_CONFIRM);
       },
       L"btnOK", {410, 230}, IDOK},
      {"question Cancel",
       [](CvokBaseDuilibWnd* o) {
         return ShowQuestionBox(o, IDS_DISCARD_RESULTS, IDS_DISCARD_RESULTS_ASK, IDS_CONFIRM);
       },
       L"btnCancel", {410, 230}, IDCANCEL},
      {"disk in use Cancel",
       [](CvokBaseDuilibWnd* o) { return ShowQuestionBox(o, IDS_WARNING, IDS_DISK_IN_USE, IDS_FORMAT); },
       L"btnCancel", {410, 230}, IDCANCEL},
      {"agreement accept", [](CvokBaseDuilibWnd* o) { return ShowAgreement(AGREEMENT_MODE_ACCEPT, o); },
       L"btnOK", {776, 474}, IDOK},
      {"agreement refuse", [](CvokBaseDuilibWnd* o) { return ShowAgreement(AGREEMENT_MODE_ACCEPT, o); },
       L"btnCancel", {776, 474}, IDCANCEL},
      {"agreement view", [](CvokBaseDuilibWnd* o) { return ShowAgreement(AGREEMENT_MODE_VIEW, o); },
       L"btnOK", {776, 474}, IDOK},
      {"progress close", [&](CvokBaseDuilibWnd* o) { return ProgressCode(o, &progress_done); },
       L"btnClose", {480, 280}, 8},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    RECT placed = {};
    bool owner_enabled = true, clicked = false, shadow = false;
    DWORD tab = 0;
    ModalScript script(owner.GetHWND(), {[&](HWND popup) {
                         GetWindowRect(popup, &placed);
                         shadow = HasShadow(popup);
                         owner_enabled = IsWindowEnabled(owner.GetHWND()) != FALSE;
                         tab = owner.TabColor();
                         clicked = PostClick(popup, c.control);
                       }});
    int code = c.show(&owner);
    EXPECT_TRUE(script.Finished());
    EXPECT_TRUE(clicked);
    EXPECT_EQ(code, c.expected);
    POINT want = ExpectedTopLeft(owner.Rect(), c.size.cx, c.size.cy);
    EXPECT_EQ(placed.left, want.x);
    EXPECT_EQ(placed.top, want.y);
    EXPECT_EQ(placed.right - placed.left, c.size.cx);
    EXPECT_EQ(placed.bottom - placed.top, c.size.cy);
    EXPECT_FALSE(owner_enabled);
    EXPECT_TRUE(shadow);
    EXPECT_EQ(tab, CvokBaseDuilibWnd::kTabDimmed);
    EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
    EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);
    EXPECT_EQ(owner.OpenPopups(), 0);
    EXPECT_EQ(FindPopup(owner.GetHWND()), nullptr);
  }
  // The close button leaves the progress window not done.
  EXPECT_FALSE(progress_done);
}

// Test that ShowInfoBox returns only once Confirm was clicked, with the
// picture and button colour of success and of failure, and the texts.
TEST_F(Popups, InfoBoxPictureButtonAndText) {
  struct Row {
    bool success;
    const wchar_t* image;
    const wchar_t* button_image;
  } rows[] = {{true, L"30.png", L"Nomal_blue.png"}, {false, L"31.png", L"Nomal_red.png"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.success ? "success" : "failure");
    std::wstring image, button_image, hot_image, msg, ok;
    ModalScript script(owner.GetHWND(), {[&](HWND popup) {
                         image = Control(popup, L"lbImage")->GetBkImage();
                         auto* b = static_cast<CButtonUI*>(Control(popup, L"btnOK"));
                         button_image = b->GetNormalImage();
                         hot_image = b->GetHotImage();
                         ok = b->GetText();
                         msg = Control(popup, L"txtMsg")->GetText();
                         PostClick(popup, L"btnOK");
                       }});
    ShowInfoBox(&owner, r.success, IDS_NOT_ENOUGH_SPACE);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(image, r.image);
    EXPECT_EQ(button_image, r.button_image);
    EXPECT_EQ(hot_image, r.success ? L"Suspen_blue.png" : L"Suspen_red.png");
    EXPECT_EQ(ok, L"Confirm");
    EXPECT_EQ(msg, L"Sorry! The disk does not have enough space. Please select a new location to save your files.");
  }
}

// Test that the text of every information box the program shows fits the
// box in both languages: wrapped to the text's width, no line is cut off
// below (in the prefix as scripts/wine-prefix makes it, whose fonts are the
// ones the program is drawn with).
TEST_F(Popups, EveryInformationTextFitsItsBox) {
  const uint32_t ids[] = {
      IDS_CAPACITY_FAILED, IDS_FORMAT_FAILED,       IDS_FORMAT_SUCCESS,          IDS_LANGUAGE_SWITCHED,
      IDS_NOT_ENOUGH_SPACE, IDS_NOT_SAME_DISK,      IDS_NO_FILES_FOUND,          IDS_READ_DISK_FAILED,
      IDS_RECOVER_FAILED,  IDS_RECOVER_SUCCESS,     IDS_SELECT_FILES_TO_RECOVER, IDS_SELECT_FILE_TYPES,
      IDS_SELECT_FORMAT_DISK, IDS_SELECT_RECOVER_DISK, IDS_SELECT_SAVE_PATH,     104,
      IDS_DEST_MISSING,    IDS_DEST_TOO_LONG,       IDS_DEST_ON_SOURCE,          IDS_DEST_NOT_WRITABLE,
      IDS_DEST_NOT_PROVEN,
  };
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    LanguageScope language(lang);
    for (uint32_t id : ids) {
      SCOPED_TRACE(testing::Message() << "language " << lang << " text " << id);
      SIZE needed = {}, has = {};
      std::wstring text;
      ModalScript script(owner.GetHWND(), {[&](HWND popup) {
                           auto* msg = static_cast<CLabelUI*>(Control(popup, L"txtMsg"));
                           const RECT rc = msg->GetPos();
                           has = {rc.right - rc.left, rc.bottom - rc.top};
                           text = msg->GetText();
                           const RECT pad = msg->GetTextPadding();
                           needed = msg->MeasureText(has.cx - pad.left - pad.right);
                           PostClick(popup, L"btnOK");
                         }});
      ShowInfoBox(&owner, true, id);
      EXPECT_TRUE(script.Finished());
      EXPECT_FALSE(text.empty());
      EXPECT_LE(needed.cy, has.cy) << WideToUtf8(text) << " is cut off";
      EXPECT_LE(needed.cx, has.cx) << WideToUtf8(text) << " is cut off";
    }
  }
}

// Test the format warning: OK stays disabled (a click on it does nothing)
// until the tick is set, turns enabled and blue when it is set, grey and
// disabled again when it is cleared, and then returns IDOK once set again.
TEST_F(Popups, FormatWarningNeedsTheTick) {
  struct Seen {
    bool ok_enabled;
    std::wstring ok_normal, tick_image;
  };
  std::vector<Seen> seen;
  auto look = [&](HWND popup) {
    auto* ok = static_cast<CButtonUI*>(Control(popup, L"btnOK"));
    seen.push_back({ok->IsEnabled(), ok->GetNormalImage(), Control(popup, L"btnFormat")->GetBkImage()});
  };
  std::wstring tick_text, title;
  bool tick_visible = false;
  ModalScript script(owner.GetHWND(),
                     {[&](HWND p) {
                        look(p);
                        tick_text = Control(p, L"btnFormat")->GetText();
                        tick_visible = Control(p, L"btnFormat")->IsVisible();
                        title = Control(p, L"txtTitle")->GetText();
                        PostClick(p, L"btnOK");  // disabled: nothing happens
                      },
                      [&](HWND p) { look(p); PostClick(p, L"btnFormat"); },
                      [&](HWND p) { look(p); PostClick(p, L"btnFormat"); },
                      [&](HWND p) { look(p); PostClick(p, L"btnFormat"); },
                      [&](HWND p) { look(p); PostClick(p, L"btnOK"); }});
  int code = ShowQuestionBox(&owner, IDS_WARNING, IDS_FORMAT_WARNING, IDS_FORMAT);
  EXPECT_EQ(code, IDOK);
  ASSERT_TRUE(script.Finished());
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_TRUE(tick_visible);
  EXPECT_EQ(tick_text, L"Confirm format");
  EXPECT_EQ(title, L"Warning");
  const bool enabled[] = {false, false, true, false, true};
  for (size_t i = 0; i < 5; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(seen[i].ok_enabled, enabled[i]);
    EXPECT_NE(seen[i].tick_image.find(enabled[i] ? L"35.png" : L"34.png"), std::wstring::npos);
  }
  EXPECT_EQ(seen[2].ok_normal, L"Nomal_blue.png");
}

// Test that the agreement shows the text of the current language, read-only,
// and that view mode hides "I do not accept".
TEST_F(Popups, AgreementTextAndModes) {
  struct Row {
    AgreementMode mode;
    uint16_t lang;
    bool cancel_visible;
    const wchar_t* ok;
  } rows[] = {{AGREEMENT_MODE_ACCEPT, kLangEnglish, true, L"Accept"},
              {AGREEMENT_MODE_VIEW, kLangEnglish, false, L"Confirm"},
              {AGREEMENT_MODE_ACCEPT, kLangChinese, true, L"我接受"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.mode) * 10000 + r.lang);
    LanguageScope lang(r.lang);
    std::wstring text, ok, title;
    bool cancel_visible = false, read_only = false, enabled = true;
    int scrolled_by_wheel = 0, scrolled_by_arrow = 0;
    auto rich_of = [](HWND p) { return static_cast<CRichEditUI*>(Control(p, L"txtAgreement")); };
    // Disabled and read-only, the text must still scroll: by the wheel over
    // it, then by the scroll bar's down arrow.
    auto wheel = [&](HWND p) {
      POINT c = skin_fixture::CenterOf(rich_of(p));
      ClientToScreen(p, &c);
      PostMessageW(p, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(c.x, c.y));
    };
    auto arrow = [&](HWND p) {
      scrolled_by_wheel = rich_of(p)->GetScrollPos().cy;
      RECT bar = rich_of(p)->GetVerticalScrollBar()->GetPos();
      POINT pt = {(bar.left + bar.right) / 2, bar.bottom - 4};
      PostMessageW(p, WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
      PostMessageW(p, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
      PostMessageW(p, WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
    };
    auto after_arrow = [&](HWND p) {
      scrolled_by_arrow = rich_of(p)->GetScrollPos().cy - scrolled_by_wheel;
    };
    ModalScript script(owner.GetHWND(), {wheel, arrow, after_arrow, [&](HWND p) {
                         auto* rich = rich_of(p);
                         text = rich->GetText();
                         read_only = rich->IsReadOnly();
                         enabled = rich->IsEnabled();
                         ok = Control(p, L"btnOK")->GetText();
                         title = Control(p, L"txtTitle")->GetText();
                         cancel_visible = Control(p, L"hlCancel")->IsVisible();
                         PostClick(p, L"btnOK");
                       }});
    EXPECT_EQ(ShowAgreement(r.mode, &owner), IDOK);
    EXPECT_EQ(text, AgreementText(r.lang));
    EXPECT_TRUE(read_only);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(ok, r.ok);
    EXPECT_EQ(title, LoadResStringFor(IDS_AGREEMENT_TITLE, r.lang));
    EXPECT_EQ(cancel_visible, r.cancel_visible);
    EXPECT_GT(scrolled_by_wheel, 0);
    EXPECT_GT(scrolled_by_arrow, 0);
  }
}

// Test that a box opened over an open box keeps the owner disabled and its
// tab area grey until the outer one closes, and restores the owner's
// enabled state from before: an owner that was disabled stays disabled.
TEST_F(Popups, NestedPopupsCountAndRestore) {
  bool inner_owner_enabled = true, after_inner_enabled = true;
  DWORD after_inner_tab = 0;
  int inner_code = 0, open_during_inner = 0;
  ModalScript script(owner.GetHWND(), {[&](HWND outer) {
                       ModalScript inner(owner.GetHWND(), {[&](HWND p) {
                                           inner_owner_enabled = IsWindowEnabled(owner.GetHWND()) != FALSE;
                                           open_during_inner = owner.OpenPopups();
                                           PostClick(p, L"btnCancel");
                                         }},
                                         L"btnCancel");
                       inner_code = ShowQuestionBox(&owner, IDS_WARNING, IDS_DISK_IN_USE, IDS_FORMAT);
                       after_inner_enabled = IsWindowEnabled(owner.GetHWND()) != FALSE;
                       after_inner_tab = owner.TabColor();
                       PostClick(outer, L"btnOK");
                     }},
                     L"lbImage");
  InfoBoxCode(&owner, true, IDS_FORMAT_SUCCESS);
  EXPECT_EQ(inner_code, IDCANCEL);
  EXPECT_EQ(open_during_inner, 2);
  EXPECT_FALSE(inner_owner_enabled);
  EXPECT_FALSE(after_inner_enabled);
  EXPECT_EQ(after_inner_tab, CvokBaseDuilibWnd::kTabDimmed);
  EXPECT_TRUE(IsWindowEnabled(owner.GetHWND()));
  EXPECT_EQ(owner.TabColor(), CvokBaseDuilibWnd::kTabNormal);

  EnableWindow(owner.GetHWND(), FALSE);
  ModalScript again(owner.GetHWND(), {[&](HWND p) { PostClick(p, L"btnOK"); }});
  ShowInfoBox(&owner, true, IDS_FORMAT_SUCCESS);
  EXPECT_TRUE(again.Finished());
  EXPECT_FALSE(IsWindowEnabled(owner.GetHWND()));
  EnableWindow(owner.GetHWND(), TRUE);
}

// Test the drag band: the popups' 54-pixel title band drags except over a
// plain button, the information box has none, and a double click on the
// band does not maximise a popup.
TEST_F(Popups, CaptionBandAndDoubleClick) {
  LRESULT title_hit = 0, close_hit = 0, body_hit = 0, info_hit = 0;
  bool zoomed = true;
  ModalScript script(owner.GetHWND(), {[&](HWND p) {
                       RECT rc;
                       GetWindowRect(p, &rc);
                       auto hit = [&](int x, int y) {
                         return SendMessageW(p, WM_NCHITTEST, 0, MAKELPARAM(rc.left + x, rc.top + y));
                       };
                       title_hit = hit(100, 20);
                       POINT c = skin_fixture::CenterOf(Control(p, L"btnClose"));
                       close_hit = hit(c.x, c.y);
                       body_hit = hit(100, 120);
                       SendMessageW(p, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(rc.left + 100, rc.top + 20));
                       Pump();
                       zoomed = IsZoomed(p) != FALSE;
                       PostClick(p, L"btnClose");
                     }});
  bool done = true;
  EXPECT_EQ(ProgressCode(&owner, &done), 8);
  EXPECT_EQ(title_hit, HTCAPTION);
  EXPECT_NE(close_hit, HTCAPTION);
  EXPECT_NE(body_hit, HTCAPTION);
  EXPECT_FALSE(zoomed);

  ModalScript info(owner.GetHWND(), {[&](HWND p) {
                     RECT rc;
                     GetWindowRect(p, &rc);
                     info_hit = SendMessageW(p, WM_NCHITTEST, 0, MAKELPARAM(rc.left + 20, rc.top + 10));
                     PostClick(p, L"btnOK");
                   }});
  ShowInfoBox(&owner, true, IDS_FORMAT_SUCCESS);
  EXPECT_NE(info_hit, HTCAPTION);
}

}  // namespace
