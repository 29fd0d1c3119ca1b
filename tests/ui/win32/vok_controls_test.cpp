// The program's own controls and the skinned window base under Wine + Xvfb.
#include <gtest/gtest.h>

#include <memory>

#include "tests/ui/win32/popup_fixture.h"
#include "ui/controls/vok_button.h"
#include "ui/controls/vok_option.h"

namespace {

using namespace popup_test;

// Test that each tag makes its control, which reports the tag as its class
// and answers to it as an interface; other tags (case included) give null.
TEST(VokControls, TagsMakeTheirControls) {
  const wchar_t* tags[] = {L"vokOption", L"vokBlueButton", L"vokRedButton", L"vokGrayButton"};
  for (const wchar_t* tag : tags) {
    SCOPED_TRACE(WideToUtf8(tag));
    std::unique_ptr<CControlUI> c(CreateVokControl(tag));
    ASSERT_TRUE(c != nullptr);
    EXPECT_STREQ(c->GetClass(), tag);
    EXPECT_EQ(c->GetInterface(tag), c.get());
    EXPECT_NE(c->GetInterface(L"Button"), nullptr);
  }
  const wchar_t* unknown[] = {L"vokFileList", L"VokOption", L"vokbluebutton", L"Button", L""};
  for (const wchar_t* tag : unknown) {
    SCOPED_TRACE(WideToUtf8(tag));
    EXPECT_EQ(CreateVokControl(tag), nullptr);
  }
}

// Test the coloured buttons' defaults, and that a layout's attributes win.
TEST(VokControls, ButtonDefaultsAndLayoutOverrides) {
  struct Row {
    const wchar_t* tag;
    const wchar_t *normal, *hot, *disabled;
  } rows[] = {{L"vokBlueButton", L"Nomal_blue.png", L"Suspen_blue.png", L"noChoose_blue.png"},
              {L"vokRedButton", L"Nomal_red.png", L"Suspen_red.png", L"noChoose_red.png"},
              {L"vokGrayButton", L"Nomal_gray.png", L"Suspen_gray.png", L"noChoose_gray.png"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(WideToUtf8(r.tag));
    std::unique_ptr<CButtonUI> b(static_cast<CButtonUI*>(CreateVokControl(r.tag)));
    EXPECT_EQ(b->GetFont(), 1);
    EXPECT_EQ(b->GetTextColor(), 0xFFFFFFFFu);
    EXPECT_EQ(b->GetNormalImage(), r.normal);
    EXPECT_EQ(b->GetHotImage(), r.hot);
    EXPECT_EQ(b->GetDisabledImage(), r.disabled);
    b->SetAttribute(L"font", L"0");
    b->SetAttribute(L"normalimage", L"other.png");
    EXPECT_EQ(b->GetFont(), 0);
    EXPECT_EQ(b->GetNormalImage(), L"other.png");
  }
}

// Test the option's colours: tag 2 (light tiles) and tag 1 (dark column),
// selected and not, hovered and not; a selected option keeps its colour
// when the pointer leaves; a lone option toggles on activation.
TEST(VokControls, OptionColours) {
  struct Row {
    UINT_PTR tag;
    DWORD idle_bk, idle_text;
  } rows[] = {{2, 0xFFF2F2F2, 0x00333333}, {1, 0xFF555555, 0x00FFFFFF}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.tag));
    CvokOptionUI o;
    o.SetTag(r.tag);
    EXPECT_TRUE(o.Activate());
    EXPECT_TRUE(o.IsSelected());
    EXPECT_EQ(o.GetBkColor(), CvokOptionUI::kSelectedBk);
    EXPECT_EQ(o.GetTextColor(), 0x00FFFFFFu);
    TEventUI leave;
    leave.type = UIEVENT_MOUSELEAVE;
    o.DoEvent(leave);
    EXPECT_EQ(o.GetBkColor(), CvokOptionUI::kSelectedBk);
    EXPECT_TRUE(o.Activate());
    EXPECT_FALSE(o.IsSelected());
    EXPECT_EQ(o.GetBkColor(), r.idle_bk);
    EXPECT_EQ(o.GetTextColor(), r.idle_text);
    TEventUI enter;
    enter.type = UIEVENT_MOUSEENTER;
    o.DoEvent(enter);
    EXPECT_EQ(o.GetBkColor(), CvokOptionUI::kSelectedBk);
    o.DoEvent(leave);
    EXPECT_EQ(o.GetBkColor(), r.idle_bk);
    o.SetEnabled(false);
    EXPECT_FALSE(o.Activate());
    EXPECT_FALSE(o.IsSelected());
  }
}

class BaseWindow : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(owner.Open()); }
  void Click(const wchar_t* name) {
    skin_fixture::ClickAt(owner.GetHWND(), skin_fixture::CenterOf(owner.PaintManager().FindControl(name)));
  }
  COptionUI* Option(const wchar_t* name) {
    return static_cast<COptionUI*>(owner.PaintManager().FindControl(name));
  }
  TestOwner owner;
};

// Test that the program's options of a group are selected before their
// "click" arrives, and that clicking the selected one keeps it selected
// and still sends "click".
TEST_F(BaseWindow, OptionSelectsBeforeClick) {
  ASSERT_TRUE(Option(L"btnRecovery")->IsSelected());
  // Selected in the layout, before its own background colour: still shown
  // selected.
  EXPECT_EQ(Option(L"btnRecovery")->GetBkColor(), CvokOptionUI::kSelectedBk);
  Click(L"btnFormat");
  Click(L"btnFormat");
  Click(L"btnAbout");
  const std::vector<std::string> want = {"btnFormat+", "btnFormat+", "btnAbout+"};
  EXPECT_EQ(owner.clicks, want);
  EXPECT_FALSE(Option(L"btnRecovery")->IsSelected());
  EXPECT_FALSE(Option(L"btnFormat")->IsSelected());
  EXPECT_EQ(Option(L"btnFormat")->GetBkColor(), CvokOptionUI::kDarkBk);
  EXPECT_EQ(Option(L"btnAbout")->GetBkColor(), CvokOptionUI::kSelectedBk);
}

// Test hovering over an unselected option of the left column and leaving it.
TEST_F(BaseWindow, OptionHover) {
  HWND h = owner.GetHWND();
  skin_fixture::MoveTo(h, skin_fixture::CenterOf(owner.PaintManager().FindControl(L"btnLanguage")));
  EXPECT_EQ(Option(L"btnLanguage")->GetBkColor(), CvokOptionUI::kSelectedBk);
  skin_fixture::MoveTo(h, POINT{600, 400});
  EXPECT_EQ(Option(L"btnLanguage")->GetBkColor(), CvokOptionUI::kDarkBk);
  EXPECT_EQ(Option(L"btnRecovery")->GetBkColor(), CvokOptionUI::kSelectedBk);
}

// Test the main layout's 90-pixel drag band: it drags everywhere except over
// the plain buttons; below it nothing drags; keys are swallowed.
TEST_F(BaseWindow, CaptionBandAndKeys) {
  HWND h = owner.GetHWND();
  RECT rc = owner.Rect();
  auto hit = [&](POINT pt) { return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(rc.left + pt.x, rc.top + pt.y)); };
  EXPECT_EQ(hit(POINT{200, 45}), HTCAPTION);
  EXPECT_EQ(hit(POINT{700, 80}), HTCAPTION);
  for (const wchar_t* name : {L"btnMin", L"btnMax", L"btnClose"}) {
    SCOPED_TRACE(WideToUtf8(name));
    EXPECT_NE(hit(skin_fixture::CenterOf(owner.PaintManager().FindControl(name))), HTCAPTION);
  }
  EXPECT_NE(hit(POINT{600, 95}), HTCAPTION);
  EXPECT_EQ(SendMessageW(h, WM_KEYDOWN, VK_RETURN, 0), 0);
}

// Test the double click on the band and the three title buttons: maximise,
// restore, minimise, and close with code 8 (the window goes).
TEST_F(BaseWindow, TitleButtonsAndDoubleClick) {
  HWND h = owner.GetHWND();
  RECT rc = owner.Rect();
  SendMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(rc.left + 200, rc.top + 45));
  Pump(h);
  EXPECT_TRUE(IsZoomed(h));
  SendMessageW(h, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(rc.left + 200, rc.top + 45));
  Pump(h);
  EXPECT_FALSE(IsZoomed(h));
  Click(L"btnMax");
  EXPECT_TRUE(IsZoomed(h));
  Click(L"btnMax");
  EXPECT_FALSE(IsZoomed(h));
  Click(L"btnMin");
  EXPECT_TRUE(IsIconic(h));
  ShowWindow(h, SW_RESTORE);
  Pump(h);
  Click(L"btnClose");
  EXPECT_FALSE(IsWindow(h));
}

}  // namespace
