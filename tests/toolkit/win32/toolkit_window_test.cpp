#include <gtest/gtest.h>

#include "tests/toolkit/win32/test_skin.h"

namespace {

using namespace skin_fixture;

class ToolkitWindow : public ::testing::Test {
 protected:
  void SetUp() override { EnsureTestSkin(); }
};

// Test that a layout builds: names, sizes, caption, unknown tags skipped.
TEST_F(ToolkitWindow, LayoutBuilds) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  RECT wr;
  GetWindowRect(w.GetHWND(), &wr);
  EXPECT_EQ(wr.right - wr.left, 420);
  EXPECT_EQ(wr.bottom - wr.top, 200);
  RECT client;
  GetClientRect(w.GetHWND(), &client);
  EXPECT_EQ(client.right, 420) << "the whole window is client area";
  EXPECT_EQ(w.manager.GetCaptionRect().bottom, 30);
  CControlUI* a = w.Find(L"btnA");
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->GetClass(), L"ButtonUI");
  EXPECT_EQ(a->GetWidth(), 60);
  EXPECT_EQ(a->GetPos().top, 30);
  EXPECT_EQ(w.Find(L"bogus"), nullptr);
  EXPECT_EQ(w.Find(L"insideBogus"), nullptr);
  EXPECT_EQ(w.manager.FindControl(CenterOf(a)), a);
  CControlUI* tabs = w.Find(L"tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(w.manager.FindSubControlByName(tabs, L"page1"), w.Find(L"page1"));
  EXPECT_EQ(w.manager.FindSubControlByName(tabs, L"btnA"), nullptr);
  // Fonts by index, made for ClearType; an unknown index is the default.
  EXPECT_GT(w.manager.MeasureText(L"MMMM", 1).cx, w.manager.MeasureText(L"MMMM", 0).cx);
  EXPECT_EQ(w.manager.GetFont(7), w.manager.GetFont(0));
  LOGFONTW lf = {};
  ASSERT_NE(GetObjectW(w.manager.GetFont(1), sizeof lf, &lf), 0);
  EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  CControlUI* vok = w.Find(L"vok1");
  ASSERT_NE(vok, nullptr);
  EXPECT_STREQ(vok->GetClass(), L"TestSelectFirstOption");
}

// Test that a missing or malformed layout gives null, and that the first
// archive keeps serving when another is handed over.
TEST_F(ToolkitWindow, MissingLayoutsAndLaterArchives) {
  TestWindow w;
  ASSERT_TRUE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 10, 10));
  CDialogBuilder b;
  EXPECT_EQ(b.Create(L"nope.xml", &w, &w.manager), nullptr);
  EXPECT_EQ(b.Create(L"bad.xml", &w, &w.manager), nullptr);
  EXPECT_NE(b.LastError().find("end tag"), std::string::npos) << b.LastError();
  std::vector<uint8_t> other = MakeZip({{"clicks.xml", Bytes("<Window><Label name=\"other\"/></Window>")}});
  EXPECT_FALSE(CPaintManagerUI::SetResourceZip(other.data(), other.size()));
  CControlUI* root = b.Create(L"clicks.xml", &w, &w.manager);
  ASSERT_NE(root, nullptr);
  EXPECT_NE(root->FindByName(L"btnA"), nullptr);
  delete root;
}

// Test that when two controls share a name, the first one registered wins.
TEST_F(ToolkitWindow, FirstRegistrationWins) {
  TestWindow w;
  ASSERT_TRUE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 10, 10));
  CDialogBuilder b;
  CControlUI* root = b.CreateFromXml(
      "<Window><VerticalLayout><Label name=\"dup\" text=\"first\"/><Label name=\"dup\" text=\"second\"/>"
      "</VerticalLayout></Window>",
      &w, &w.manager);
  ASSERT_NE(root, nullptr);
  w.manager.AttachDialog(root);
  ASSERT_NE(w.Find(L"dup"), nullptr);
  EXPECT_EQ(w.Find(L"dup")->GetText(), L"first");
}

// Test that a Default list for a tag applies first and the element's own
// attributes override it; attribute texts apply later the same way.
TEST_F(ToolkitWindow, DefaultAttributeLists) {
  TestWindow w;
  ASSERT_TRUE(w.Create(nullptr, L"t", WS_POPUP, 0, 0, 0, 10, 10));
  CDialogBuilder b;
  CControlUI* root = b.CreateFromXml(
      "<Window><Default name=\"Button\" value=\"textcolor=&quot;#FF112233&quot; width=&quot;77&quot;\"/>"
      "<HorizontalLayout><Button name=\"plain\"/><Button name=\"own\" width=\"20\"/></HorizontalLayout></Window>",
      &w, &w.manager);
  ASSERT_NE(root, nullptr) << b.LastError();
  w.manager.AttachDialog(root);
  auto* plain = w.Find<CButtonUI>(L"plain");
  auto* own = w.Find<CButtonUI>(L"own");
  ASSERT_TRUE(plain && own);
  EXPECT_EQ(plain->GetFixedWidth(), 77);
  EXPECT_EQ(plain->GetTextColor(), 0xFF112233u);
  EXPECT_EQ(own->GetFixedWidth(), 20);
  own->ApplyAttributeList(L"bkimage=\"file='34.png' dest='0,10,20,30' \" textcolor=\"#00FFFFFF\"");
  EXPECT_EQ(own->GetBkImage(), L"file='34.png' dest='0,10,20,30' ");
  EXPECT_EQ(own->GetTextColor(), 0x00FFFFFFu);
}

struct ClickCase {
  const wchar_t* control;
  std::vector<std::string> expect;
};

// Test the notification sequences of clicks: buttons, grouped options,
// a toggling option, the select-first option, a disabled button.
TEST_F(ToolkitWindow, ClickNotificationSequences) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  const ClickCase cases[] = {
      {L"btnA", {"click:btnA"}},
      {L"opt2", {"click:opt2-", "selectchanged:opt1-", "selectchanged:opt2+"}},
      {L"opt2", {"click:opt2+"}},
      {L"opt1", {"click:opt1-", "selectchanged:opt2-", "selectchanged:opt1+"}},
      {L"tile", {"click:tile-", "selectchanged:tile+"}},
      {L"tile", {"click:tile+", "selectchanged:tile-"}},
      {L"vok2", {"selectchanged:vok1-", "selectchanged:vok2+", "click:vok2+"}},
      {L"vok2", {"click:vok2+"}},
      {L"btnOff", {}},
  };
  for (const ClickCase& c : cases) {
    SCOPED_TRACE(WideToUtf8(c.control));
    CControlUI* ctl = w.Find(c.control);
    ASSERT_NE(ctl, nullptr);
    w.log.clear();
    ClickAt(w.GetHWND(), CenterOf(ctl));
    EXPECT_EQ(w.Clicks(), c.expect);
  }
}

// Test hover notifications and that a press released elsewhere is no click.
TEST_F(ToolkitWindow, HoverAndCancelledPress) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  HWND h = w.GetHWND();
  POINT a = CenterOf(w.Find(L"btnA")), t = CenterOf(w.Find(L"tile"));
  MoveTo(h, CenterOf(w.Find(L"title")));
  w.log.clear();
  MoveTo(h, a);
  MoveTo(h, t);
  std::vector<std::string> expect = {"mouseenter:btnA", "mouseleave:btnA", "mouseenter:tile-"};
  EXPECT_EQ(w.log, expect);
  w.log.clear();
  MoveTo(h, a);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(t.x, t.y));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(t.x, t.y));
  Pump(h);
  EXPECT_TRUE(w.Clicks().empty()) << w.Clicks().front();
}

// Test that markup links send "link" with their index and know their targets.
TEST_F(ToolkitWindow, TextLinks) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  auto* text = w.Find<CTextUI>(L"link");
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(text->GetLinkCount(), 2);
  EXPECT_EQ(text->GetLinkTarget(0), L"first");
  EXPECT_EQ(text->GetLinkTarget(1), L"http://x");
  for (int i = 0; i < 2; i++) {
    RECT rc = text->GetLinkRect(i);
    ASSERT_GT(rc.right, rc.left);
    w.log.clear();
    ClickAt(w.GetHWND(), POINT{(rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2});
    EXPECT_EQ(w.Clicks(), std::vector<std::string>{"link:link=" + std::to_string(i)});
  }
  w.log.clear();
  RECT last = text->GetLinkRect(1);
  ClickAt(w.GetHWND(), POINT{last.right + 40, (last.top + last.bottom) / 2});
  EXPECT_TRUE(w.Clicks().empty());
}

// Test tab selection: one page shown, "tabselect" only on a change.
TEST_F(ToolkitWindow, TabSelection) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"clicks.xml")) << w.error;
  auto* tabs = w.Find<CTabLayoutUI>(L"tabs");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), -1);
  EXPECT_FALSE(w.Find(L"page0")->IsVisible());
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_TRUE(tabs->SelectItem(1));
  EXPECT_FALSE(tabs->SelectItem(2));
  EXPECT_FALSE(tabs->SelectItem(-1));
  EXPECT_EQ(w.Clicks(), std::vector<std::string>{"tabselect:tabs=1"});
  EXPECT_TRUE(w.Find(L"page1")->IsVisible());
  EXPECT_FALSE(w.Find(L"page0")->IsVisible());
  Pump(w.GetHWND());
  EXPECT_EQ(w.manager.FindControl(CenterOf(w.Find(L"page1"))), w.Find(L"page1"));
}

// Test sampled pixels of the painted window: colours, alpha, images with
// dest, corner, mask, source, rounded corners, text and the progress bar.
TEST_F(ToolkitWindow, SampledPixels) {
  TestWindow w;
  ASSERT_TRUE(w.Open(L"colors.xml")) << w.error;
  Capture cap(w.GetHWND());
  auto at = [&](const wchar_t* name, int dx, int dy) {
    RECT rc = w.Find(name)->GetPos();
    return cap.At(rc.left + dx, rc.top + dy);
  };
  struct Sample {
    const wchar_t* control;
    int dx, dy;
    uint32_t rgb;
  };
  const Sample samples[] = {
      {L"swatch", 25, 30, 0x2EC3D0},
      {L"clear", 25, 30, 0x102030},   // alpha 0: not painted
      {L"img", 20, 20, 0xFF0000},     // inside dest
      {L"img", 5, 5, 0xFFFFFF},       // outside dest
      {L"img", 35, 35, 0xFFFFFF},
      {L"nine", 1, 30, 0x000000},     // corner border keeps 4 pixels
      {L"nine", 5, 30, 0x00FF00},
      {L"nine", 30, 30, 0x00FF00},
      {L"nine", 58, 30, 0x000000},
      {L"masked", 1, 1, 0x102030},    // mask colour is transparent
      {L"masked", 25, 30, 0xFFFFFF},
      {L"round", 1, 1, 0x102030},     // outside the rounded corner
      {L"round", 30, 30, 0x0000FF},
      {L"prog", 10, 10, 0xFF0000},    // value 50 of 100: left half
      {L"prog", 90, 10, 0x00FF00},
      {L"sheet", 1, 1, 0xFFFF00},     // source cut from the sheet
      {L"sheet", 15, 30, 0x102030},   // its masked hole, stretched
  };
  for (const Sample& s : samples) {
    SCOPED_TRACE(WideToUtf8(s.control) + " +" + std::to_string(s.dx) + "," + std::to_string(s.dy));
    EXPECT_EQ(at(s.control, s.dx, s.dy), s.rgb);
  }
  // Half-transparent blue over white.
  uint32_t half = at(L"half", 25, 30);
  EXPECT_NEAR(static_cast<int>((half >> 16) & 0xFF), 127, 3);
  EXPECT_NEAR(static_cast<int>((half >> 8) & 0xFF), 127, 3);
  EXPECT_EQ(half & 0xFF, 0xFFu);
  // fade='128': red at half strength over white.
  uint32_t faded = at(L"faded", 15, 30);
  EXPECT_EQ(faded >> 16, 0xFFu);
  EXPECT_NEAR(static_cast<int>((faded >> 8) & 0xFF), 127, 3);
  EXPECT_NEAR(static_cast<int>(faded & 0xFF), 127, 3);
  // Text drawn although its colour's alpha is 0.
  RECT t = w.Find(L"text")->GetPos();
  int dark = 0;
  for (int y = t.top; y < t.bottom; y++)
    for (int x = t.left; x < t.right; x++)
      if (cap.At(x, y) != 0xFFFFFF && (cap.At(x, y) & 0xFF) < 0x80) dark++;
  EXPECT_GT(dark, 20);
  // What the window shows on screen agrees with its printed paint.
  Capture screen(w.GetHWND(), true);
  RECT sw = w.Find(L"swatch")->GetPos();
  EXPECT_EQ(screen.At(sw.left + 25, sw.top + 30), 0x2EC3D0u);
}

}  // namespace
