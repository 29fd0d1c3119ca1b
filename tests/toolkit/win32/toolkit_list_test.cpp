#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/toolkit/win32/test_skin.h"

namespace {

using namespace skin_fixture;

class ToolkitList : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureTestSkin();
    ASSERT_TRUE(w.Open(L"lists.xml")) << w.error;
    combo = w.Find<CComboUI>(L"combo");
    list = w.Find<CListUI>(L"list");
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(list, nullptr);
  }
  void Fill(int rows, int height = 0) {
    for (int i = 0; i < rows; i++) {
      auto* c = new CListLabelElementUI;
      c->SetText(L"row " + std::to_wstring(i));
      combo->Add(c);
      auto* l = new CListTextElementUI;
      l->SetText(0, L"row " + std::to_wstring(i));
      l->SetText(1, std::to_wstring(i * 10));
      if (height) l->SetFixedHeight(height);
      list->Add(l);
    }
  }

  TestWindow w;
  CComboUI* combo = nullptr;
  CListUI* list = nullptr;
};

struct SelectStep {
  const char* what;
  int rows_before;  // -1: keep the rows; otherwise refill with this many
  int index;        // index to select; kRemoveAll empties instead
  bool result;
  int cur_after;
  int events;  // "itemselect" notifications sent by this step
};

constexpr int kRemoveAll = -100;

const SelectStep kSteps[] = {
    {"empty: selecting fails", 0, 2, false, -1, 0},
    {"third row", 5, 2, true, 2, 1},
    {"same row again", -1, 2, true, 2, 0},
    {"past the end clamps to the last", -1, 9, true, 4, 1},
    {"past the end again: same row, no event", -1, 7, true, 4, 0},
    {"-1 fails without event and clears", -1, -1, false, -1, 0},
    {"after clearing, the same row sends again", -1, 4, true, 4, 1},
    {"first row", -1, 0, true, 0, 1},
    {"remove all resets", -1, kRemoveAll, true, -1, 0},
    {"two rows: index 2 gives the last", 2, 2, true, 1, 1},
};

// Test the selection rules on both a combo box and a list, step by step.
TEST_F(ToolkitList, SelectionRules) {
  for (int which = 0; which < 2; which++) {
    IListOwnerUI* owner = which == 0 ? static_cast<IListOwnerUI*>(combo) : static_cast<IListOwnerUI*>(list);
    CContainerUI* box = which == 0 ? static_cast<CContainerUI*>(combo) : static_cast<CContainerUI*>(list);
    const std::string label = which == 0 ? "combo" : "list";
    for (const SelectStep& s : kSteps) {
      SCOPED_TRACE(label + ": " + s.what);
      if (s.rows_before >= 0) {
        combo->RemoveAll();
        list->RemoveAll();
        Fill(s.rows_before);
      }
      w.log.clear();
      if (s.index == kRemoveAll) {
        box->RemoveAll();
      } else {
        EXPECT_EQ(owner->SelectItem(s.index, true), s.result);
      }
      EXPECT_EQ(owner->GetCurSel(), s.cur_after);
      int events = 0;
      for (const std::string& e : w.log)
        if (e.rfind("itemselect:", 0) == 0) events++;
      EXPECT_EQ(events, s.events);
    }
  }
}

// Test the combo box with the mouse: its drop-down opens, a row click
// selects it ("itemselect" through the combo's own window) and closes it.
TEST_F(ToolkitList, ComboDropDownByMouse) {
  Fill(4);
  Pump(w.GetHWND());
  ClickAt(w.GetHWND(), CenterOf(combo));
  ASSERT_TRUE(combo->IsDroppedDown());
  HWND drop = combo->GetDropWindow();
  ASSERT_TRUE(IsWindow(drop));
  RECT cr, dr;
  GetWindowRect(w.GetHWND(), &cr);
  GetWindowRect(drop, &dr);
  EXPECT_EQ(dr.top, cr.top + combo->GetPos().bottom) << "drops below the box";
  Pump(drop);
  CControlUI* row = combo->CContainerUI::GetItemAt(2);
  ASSERT_GT(row->GetHeight(), 0);
  w.log.clear();
  ClickAt(drop, CenterOf(row));
  Pump(w.GetHWND());
  EXPECT_EQ(w.Clicks(), std::vector<std::string>{"itemselect:combo=2"});
  EXPECT_EQ(combo->GetCurSel(), 2);
  EXPECT_EQ(combo->GetText(), L"row 2");
  EXPECT_FALSE(combo->IsDroppedDown());
  EXPECT_FALSE(IsWindow(drop));
  EXPECT_EQ(row->GetManager(), &w.manager) << "rows returned to the combo";
}

// Test a 5,000-row list: scroll range, scrolling by position, by the wheel
// and by the scroll bar, hit-testing and clicks on scrolled rows.
TEST_F(ToolkitList, FiveThousandRowsScrollAndHitTest) {
  constexpr int kRows = 5000, kRowHeight = 20;
  Fill(kRows, kRowHeight);
  Pump(w.GetHWND());
  CListBodyUI* body = list->GetBody();
  RECT view = body->GetPos();
  int view_h = view.bottom - view.top;
  ASSERT_GT(view_h, 100);
  ASSERT_NE(body->GetVerticalScrollBar(), nullptr);
  EXPECT_TRUE(body->GetVerticalScrollBar()->IsVisible());
  int bar = body->GetVerticalScrollBar()->GetThickness();
  EXPECT_EQ(bar, 10) << "from the layout's Default list";
  EXPECT_EQ(list->GetScrollRange().cy, kRows * kRowHeight - view_h);

  list->SetScrollPos({0, 4000 * kRowHeight});
  Pump(w.GetHWND());
  {
    // The bar's parts are cut from the sprite sheet: grey buttons, a yellow
    // thumb whose magenta middle is masked out.
    Capture cap(w.GetHWND());
    CScrollBarUI* vbar = body->GetVerticalScrollBar();
    RECT th = vbar->GetThumbRect(), bp = vbar->GetPos();
    EXPECT_EQ(cap.At(bp.left + 1, bp.top + 1), 0x808080u);
    EXPECT_EQ(cap.At(th.left + 1, th.top + 1), 0xFFFF00u);
  }
  POINT pt = {view.left + 20, view.top + 3 * kRowHeight + 5};
  EXPECT_EQ(w.manager.FindControl(pt), list->GetItemAt(4003));
  w.log.clear();
  ClickAt(w.GetHWND(), pt);
  EXPECT_EQ(w.Clicks(), (std::vector<std::string>{"itemselect:list=4003", "itemclick:"}));
  EXPECT_EQ(list->GetCurSel(), 4003);

  // Wheel down one notch: three lines of the bar's line size.
  int line = body->GetVerticalScrollBar()->GetLineSize();
  POINT sp = pt;
  ClientToScreen(w.GetHWND(), &sp);
  PostMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(sp.x, sp.y));
  Pump(w.GetHWND());
  EXPECT_EQ(list->GetScrollPos().cy, 4000 * kRowHeight + 3 * line);

  // A click on the track below the thumb pages down by the view height.
  RECT thumb = body->GetVerticalScrollBar()->GetThumbRect();
  int before = list->GetScrollPos().cy;
  ClickAt(w.GetHWND(), POINT{(thumb.left + thumb.right) / 2, thumb.bottom + 3});
  EXPECT_EQ(list->GetScrollPos().cy, before + view_h);

  // Selecting the last row scrolls it into view.
  EXPECT_TRUE(list->SelectItem(kRows - 1));
  Pump(w.GetHWND());
  EXPECT_EQ(list->GetScrollPos().cy, list->GetScrollRange().cy);
  RECT last = list->GetItemAt(kRows - 1)->GetPos();
  EXPECT_EQ(last.bottom, view.bottom);
  EXPECT_EQ(w.manager.FindControl(POINT{view.left + 20, view.bottom - 5}), list->GetItemAt(kRows - 1));

  // Double click on a row.
  w.log.clear();
  POINT p2 = {view.left + 20, view.bottom - 5};
  MoveTo(w.GetHWND(), p2);
  PostMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p2.x, p2.y));
  PostMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(p2.x, p2.y));
  PostMessageW(w.GetHWND(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p2.x, p2.y));
  PostMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(p2.x, p2.y));
  Pump(w.GetHWND());
  EXPECT_EQ(w.Clicks(), (std::vector<std::string>{"itemclick:", "itemdbclick:"}));

  // RemoveAll leaves no selection and no scrolling.
  list->RemoveAll();
  Pump(w.GetHWND());
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(list->GetScrollPos().cy, 0);
  EXPECT_EQ(list->GetCount(), 0);
}

// Test that a list whose body moves in whole rows keeps the row under its
// header whole however it is scrolled: a wheel notch moves one row (not
// three 16-pixel lines), and so do the arrow buttons; a page, a thumb drag
// and a row brought into view stop on whole rows too; the range ends on a
// whole row, so the last row can be the top one.
TEST_F(ToolkitList, WholeRowScrollingKeepsTheTopRowWhole) {
  constexpr int kRows = 40, kRowHeight = 74;
  Fill(kRows, kRowHeight);
  CListBodyUI* body = list->GetBody();
  body->SetVerticalScrollUnit(kRowHeight);
  Pump(w.GetHWND());
  const RECT view = body->GetPos();
  const int view_h = view.bottom - view.top;
  ASSERT_NE(view_h % kRowHeight, 0) << "a view of whole rows would show nothing";
  EXPECT_EQ(list->GetScrollRange().cy % kRowHeight, 0);
  EXPECT_GE(list->GetScrollRange().cy, kRows * kRowHeight - view_h);
  EXPECT_LT(list->GetScrollRange().cy, kRows * kRowHeight - view_h + kRowHeight);

  struct Seen {
    std::string what;
    int pos;
    int top_cut;  // pixels of the first row in view hidden above the view
  };
  std::vector<Seen> seen;
  auto note = [&](const std::string& what) {
    Pump(w.GetHWND());
    int cut = -1;
    for (int i = 0; i < kRows; i++) {
      const RECT rc = list->GetItemAt(i)->GetPos();
      if (rc.bottom <= view.top) continue;
      cut = view.top - rc.top;
      break;
    }
    seen.push_back({what, list->GetScrollPos().cy, cut});
  };
  const POINT in_rows = {view.left + 20, view.top + 30};
  POINT sp = in_rows;
  ClientToScreen(w.GetHWND(), &sp);
  auto wheel = [&](int notches) {
    PostMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-notches * WHEEL_DELTA)),
                 MAKELPARAM(sp.x, sp.y));
  };
  CScrollBarUI* bar = body->GetVerticalScrollBar();
  ASSERT_NE(bar, nullptr);

  wheel(1);
  note("wheel down");
  EXPECT_EQ(seen.back().pos, kRowHeight);
  wheel(1);
  wheel(1);
  note("two more notches");
  EXPECT_EQ(seen.back().pos, 3 * kRowHeight);
  wheel(-1);
  note("wheel up");
  EXPECT_EQ(seen.back().pos, 2 * kRowHeight);
  ClickAt(w.GetHWND(), POINT{(bar->GetPos().left + bar->GetPos().right) / 2, bar->GetPos().bottom - 3});
  note("down arrow");
  EXPECT_EQ(seen.back().pos, 3 * kRowHeight);
  ClickAt(w.GetHWND(), POINT{(bar->GetPos().left + bar->GetPos().right) / 2, bar->GetPos().top + 3});
  note("up arrow");
  EXPECT_EQ(seen.back().pos, 2 * kRowHeight);
  {
    const RECT thumb = bar->GetThumbRect();
    ClickAt(w.GetHWND(), POINT{(thumb.left + thumb.right) / 2, thumb.bottom + 3});
    note("page down");
    EXPECT_GT(seen.back().pos, 2 * kRowHeight);
  }
  {
    // A drag of the thumb, a few pixels at a time.
    const RECT thumb = bar->GetThumbRect();
    POINT at = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    MoveTo(w.GetHWND(), at);
    PostMessageW(w.GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    for (int i = 0; i < 6; i++) {
      at.y += 7;
      PostMessageW(w.GetHWND(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
      note("drag step " + std::to_string(i));
    }
    PostMessageW(w.GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    note("drag end");
  }
  list->SelectItem(kRows - 1);
  note("last row into view");
  EXPECT_EQ(seen.back().pos, list->GetScrollRange().cy);
  EXPECT_LE(list->GetItemAt(kRows - 1)->GetPos().bottom, view.bottom) << "the last row is cut at the bottom";
  list->SelectItem(5);
  note("a row above into view");
  EXPECT_EQ(list->GetItemAt(5)->GetPos().top, view.top);
  wheel(-100);
  note("far up");
  EXPECT_EQ(seen.back().pos, 0);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.pos % kRowHeight, 0) << s.pos;
    EXPECT_EQ(s.top_cut, 0) << "the top row is cut";
  }
}

// Test that a wheel turn over a list with row tooltips takes down the tip of
// the row that was under the pointer, and that the hover (and so the next
// tip) follows the row the turn brought under the still pointer.
TEST_F(ToolkitList, WheelTurnRetiresTheTipOfTheRowScrolledAway) {
  constexpr int kRows = 200, kRowHeight = 20;
  Fill(kRows, kRowHeight);
  for (int i = 0; i < kRows; i++) list->GetItemAt(i)->SetToolTip(L"tip " + std::to_wstring(i));
  Pump(w.GetHWND());
  const RECT view = list->GetBody()->GetPos();
  const POINT pt = {view.left + 20, view.top + 2 * kRowHeight + 5};
  CControlUI* before = list->GetItemAt(2);
  ASSERT_EQ(w.manager.FindControl(pt), before);
  MoveTo(w.GetHWND(), pt);
  ASSERT_EQ(w.manager.GetHover(), before);
  // The system's hover message, as after the pointer rested there.
  SendMessageW(w.GetHWND(), WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
  ASSERT_EQ(w.manager.GetToolTipOwner(), before);
  const HWND tip = w.manager.GetToolTipWindow();
  ASSERT_NE(tip, nullptr);
  EXPECT_TRUE(IsWindowVisible(tip));

  POINT sp = pt;
  ClientToScreen(w.GetHWND(), &sp);
  PostMessageW(w.GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), MAKELPARAM(sp.x, sp.y));
  Pump(w.GetHWND());
  ASSERT_GT(list->GetScrollPos().cy, 0);
  CControlUI* now = w.manager.FindControl(pt);
  ASSERT_NE(now, before);
  EXPECT_EQ(w.manager.GetHover(), now);
  EXPECT_EQ(w.manager.GetToolTipOwner(), nullptr);
  EXPECT_FALSE(IsWindowVisible(tip)) << "the tip of the row scrolled away still shows";
  // Resting on the new row shows its own tip.
  SendMessageW(w.GetHWND(), WM_MOUSEHOVER, 0, MAKELPARAM(pt.x, pt.y));
  EXPECT_EQ(w.manager.GetToolTipOwner(), now);
  EXPECT_TRUE(IsWindowVisible(tip));
}

// Test that columns come from the header items and a layout header with
// items is kept when the list already has one.
TEST_F(ToolkitList, HeaderColumns) {
  Fill(1);
  Pump(w.GetHWND());
  std::vector<RECT> cols = list->GetColumnRects(RECT{10, 0, 400, 20});
  ASSERT_EQ(cols.size(), 2u);
  EXPECT_EQ(cols[0].left, 10);
  EXPECT_EQ(cols[0].right, 160);
  EXPECT_EQ(cols[1].right, 260);
  auto* header = new CListHeaderUI;
  EXPECT_FALSE(list->Add(header));
  delete header;
  auto* item = static_cast<CListTextElementUI*>(list->GetItemAt(0));
  EXPECT_EQ(item->GetText(1), L"0");
  EXPECT_EQ(item->GetText(7), L"");
}

}  // namespace

namespace {

using namespace skin_fixture;

// Test dragging the scroll bar's thumb and a header column's edge.
TEST_F(ToolkitList, ThumbAndColumnDrag) {
  Fill(500, 20);
  Pump(w.GetHWND());
  HWND h = w.GetHWND();
  CScrollBarUI* bar = list->GetBody()->GetVerticalScrollBar();
  RECT thumb = bar->GetThumbRect();
  RECT track = bar->GetPos();
  int thumb_len = thumb.bottom - thumb.top;
  int b = bar->GetThickness();  // both buttons are as long as the bar is thick
  int travel = (track.bottom - track.top) - 2 * b - thumb_len;
  ASSERT_GT(travel, 20);
  POINT from = {(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
  POINT to = {from.x, from.y + travel / 2};
  MoveTo(h, from);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
  Pump(h);
  int range = list->GetScrollRange().cy;
  EXPECT_EQ(list->GetScrollPos().cy, static_cast<int>(static_cast<long long>(travel / 2) * range / travel));

  // Widen the first column by 30 pixels from its right edge.
  auto* name_col = static_cast<CControlUI*>(list->GetHeader()->GetItemAt(0));
  RECT col = name_col->GetPos();
  POINT edge = {col.right - 1, (col.top + col.bottom) / 2};
  POINT wider = {edge.x + 30, edge.y};
  MoveTo(h, edge);
  PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(edge.x, edge.y));
  PostMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(wider.x, wider.y));
  PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(wider.x, wider.y));
  Pump(h);
  EXPECT_EQ(name_col->GetFixedWidth(), 180);
  std::vector<RECT> cols = list->GetColumnRects(RECT{0, 0, 400, 20});
  EXPECT_EQ(cols[1].left, 180);
}

}  // namespace

namespace {

using namespace skin_fixture;

int g_rows_destroyed = 0;

class TrackedRow : public CListTextElementUI {
 public:
  ~TrackedRow() override { g_rows_destroyed++; }
};

// Test that a handler may empty the list from inside a row's own click: the
// rows stay valid until the message is handled, then go.
TEST_F(ToolkitList, RowsRemovedByTheirOwnClickHandler) {
  g_rows_destroyed = 0;
  bool row_alive_at_itemclick = false;
  for (int i = 0; i < 10; i++) {
    auto* row = new TrackedRow;
    row->SetFixedHeight(20);
    row->AddNotifyHandler([&](TNotifyUI& msg) {
      if (msg.sType == L"itemclick") row_alive_at_itemclick = g_rows_destroyed == 0;
      return true;
    });
    list->Add(row);
  }
  for (int i = 0; i < 3; i++) combo->Add(new CListLabelElementUI);
  Pump(w.GetHWND());
  int removed_at = -1;
  list->AddNotifyHandler([&](TNotifyUI& msg) {
    if (msg.sType == L"itemselect") {
      removed_at = static_cast<int>(msg.wParam);
      list->RemoveAll();
    }
    return true;
  });
  combo->AddNotifyHandler([&](TNotifyUI& msg) {
    if (msg.sType == L"itemselect") combo->RemoveAll();
    return true;
  });
  ClickAt(w.GetHWND(), CenterOf(list->GetItemAt(2)));
  EXPECT_EQ(removed_at, 2);
  EXPECT_TRUE(row_alive_at_itemclick);
  EXPECT_EQ(g_rows_destroyed, 10);
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetCurSel(), -1);
  EXPECT_EQ(w.Clicks(), (std::vector<std::string>{"itemselect:list=2", "itemclick:"}));

  // The same through a combo box's drop-down.
  ClickAt(w.GetHWND(), CenterOf(combo));
  HWND drop = combo->GetDropWindow();
  ASSERT_TRUE(IsWindow(drop));
  Pump(drop);
  ClickAt(drop, CenterOf(combo->CContainerUI::GetItemAt(1)));
  Pump(w.GetHWND());
  EXPECT_EQ(combo->GetCount(), 0);
  EXPECT_EQ(combo->GetCurSel(), -1);
  EXPECT_FALSE(IsWindow(drop));
}

}  // namespace

namespace {

using namespace skin_fixture;

// Test sideways scrolling when the columns are wider than the list: rows
// and header move together.
TEST_F(ToolkitList, ColumnsWiderThanTheListScrollSideways) {
  list->SetAttribute(L"hscrollbar", L"true");
  Fill(3, 20);
  Pump(w.GetHWND());
  EXPECT_EQ(list->GetScrollRange().cx, 0);
  CControlUI* first = list->GetHeader()->GetItemAt(0);
  first->SetFixedWidth(600);
  Pump(w.GetHWND());
  RECT body = list->GetBody()->GetPos();
  int view_w = body.right - body.left - list->GetBody()->GetVerticalScrollBar()->GetThickness() *
                                            (list->GetBody()->GetVerticalScrollBar()->IsVisible() ? 1 : 0);
  EXPECT_EQ(list->GetScrollRange().cx, 700 - view_w);
  list->SetScrollPos({100, 0});
  Pump(w.GetHWND());
  EXPECT_EQ(list->GetScrollPos().cx, 100);
  EXPECT_EQ(first->GetPos().left, body.left - 100);
  RECT row = list->GetItemAt(0)->GetPos();
  EXPECT_EQ(row.left, body.left - 100);
  EXPECT_EQ(row.right - row.left, 700);
  std::vector<RECT> cols = list->GetColumnRects(row);
  EXPECT_EQ(cols[1].left, list->GetHeader()->GetItemAt(1)->GetPos().left);
}

}  // namespace
