// The about page under Wine + Xvfb, through the real host dialog and main
// window: its texts and link widths in both languages, the web link (handed
// to a recording opener instead of the shell, so no browser starts) and the
// agreement link, which shows the agreement for reading only.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/test_disks.h"
#include "ui/pages/about_page.h"

namespace {

using app_rig::ClickMain;
using app_rig::HostRig;
using app_rig::PostClick;
using app_rig::Script;
using popup_test::Control;
using popup_test::FindPopup;
using popup_test::FindPopupWith;
using popup_test::PostClick;

std::vector<std::wstring> g_opened;

bool RecordOpen(const wchar_t* address) {
  g_opened.push_back(address);
  return true;
}

struct OpenerScope {
  OpenerScope() {
    g_opened.clear();
    SetWebAddressOpener(RecordOpen);
  }
  ~OpenerScope() { SetWebAddressOpener(nullptr); }
};

std::function<disk_node_t*()> OneMemoryDisk() {
  return [] { return disk_list_add(nullptr, mem_disk_new(uint64_t{1} << 20, 512, "mem")); };
}

CControlUI* AboutControl(HostRig& rig, const wchar_t* name) { return rig.Main().AboutPage().FindPageControl(name); }

struct AboutTexts {
  std::wstring copyright, addr, agreement;
  int addr_width = -1, agreement_width = -1;
};

AboutTexts ReadAbout(HostRig& rig) {
  AboutTexts t;
  auto text = [&](const wchar_t* name) {
    CControlUI* c = AboutControl(rig, name);
    return c ? c->GetText() : std::wstring(L"<missing>");
  };
  t.copyright = text(L"txtCopyright");
  t.addr = text(L"txtAddr");
  t.agreement = text(L"txtAgreement");
  if (CControlUI* c = AboutControl(rig, L"ctAddr")) t.addr_width = c->GetFixedWidth();
  if (CControlUI* c = AboutControl(rig, L"ctAgreement")) t.agreement_width = c->GetFixedWidth();
  return t;
}

// Test that the texts and the agreement link's width follow the language,
// at start and after each switch of the language button.
TEST(AboutPage, TextsAndLinkWidthsFollowTheLanguage) {
  HostRig rig(OneMemoryDisk(), kLangEnglish);
  std::vector<std::pair<uint16_t, AboutTexts>> seen;
  std::vector<int> drawn_widths;
  auto record = [&] {
    seen.push_back({GetUiLanguage(), ReadAbout(rig)});
    // Laid out, the link container has the width it was given.
    CControlUI* ct = AboutControl(rig, L"ctAgreement");
    RECT rc = ct ? ct->GetPos() : RECT{};
    drawn_widths.push_back(rc.right - rc.left);
    if (seen.size() <= 2)
      popup_test::SaveShot(popup_test::CaptureWindow(rig.Hwnd()), seen.size() == 1 ? "about_page_en" : "about_page_zh");
    return true;
  };
  auto switch_language = [&](std::vector<Script::Step>* steps) {
    steps->push_back([&] { return ClickMain(rig.Main(), L"btnLanguage"); });
    steps->push_back([&] {
      HWND box = FindPopupWith(rig.Hwnd(), L"lbImage");
      return box && PostClick(box, L"btnOK");
    });
    steps->push_back([&] { return !FindPopup(rig.Hwnd()) && record(); });
  };
  std::vector<Script::Step> steps;
  steps.push_back([&] { return IsWindowVisible(rig.Hwnd()) && ClickMain(rig.Main(), L"btnAbout"); });
  steps.push_back([&] { return rig.Main().TabMain()->GetCurSel() == kTabAbout && record(); });
  switch_language(&steps);
  switch_language(&steps);
  steps.push_back([&] { return ClickMain(rig.Main(), L"btnClose"); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned());
  ASSERT_EQ(seen.size(), 3u);
  const uint16_t expected_lang[] = {kLangEnglish, kLangChinese, kLangEnglish};
  for (size_t i = 0; i < seen.size(); i++) {
    SCOPED_TRACE(i);
    const uint16_t lang = expected_lang[i];
    const AboutTexts& t = seen[i].second;
    EXPECT_EQ(seen[i].first, lang);
    EXPECT_EQ(t.copyright, LoadResStringFor(IDS_COPYRIGHT, lang));
    EXPECT_EQ(t.addr, LoadResStringFor(IDS_WEB_LINK, lang));
    EXPECT_EQ(t.agreement, LoadResStringFor(IDS_AGREEMENT_LINK, lang));
    EXPECT_EQ(t.addr_width, 200);
    EXPECT_EQ(t.agreement_width, lang == kLangChinese ? 150 : 358);
    EXPECT_EQ(drawn_widths[i], t.agreement_width);
  }
  // Both languages have their own notice and agreement link.
  EXPECT_NE(seen[0].second.copyright, seen[1].second.copyright);
  EXPECT_NE(seen[0].second.agreement, seen[1].second.agreement);
}

// Test that clicking the web link hands the maker's address to the opener
// once, and that clicking beside it does nothing.
TEST(AboutPage, WebLinkOpensTheMakersAddress) {
  OpenerScope opener;
  HostRig rig(OneMemoryDisk());
  size_t after_beside = 99;
  Script script({
      [&] { return IsWindowVisible(rig.Hwnd()) && ClickMain(rig.Main(), L"btnAbout"); },
      // Beside the link: the notice above it is no link.
      [&] { return PostClick(rig.Main(), AboutControl(rig, L"txtCopyright")); },
      [&] {
        after_beside = g_opened.size();
        return PostClick(rig.Main(), AboutControl(rig, L"txtAddr"));
      },
      [&] { return ClickMain(rig.Main(), L"btnClose"); },
  });
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned());
  EXPECT_EQ(after_beside, 0u);
  ASSERT_EQ(g_opened.size(), 1u);
  EXPECT_EQ(g_opened[0], TORVA_WEB_ADDRESS);
  // The link's text names the address it opens.
  const std::wstring address = TORVA_WEB_ADDRESS;
  const std::wstring host = address.substr(address.find(L"//") + 2);
  for (uint16_t lang : {kLangEnglish, kLangChinese}) {
    EXPECT_NE(LoadResStringFor(IDS_WEB_LINK, lang).find(host), std::wstring::npos) << lang;
  }
}

// What the agreement window showed when opened from the about page.
struct AgreementSeen {
  bool shown = false, cancel_visible = true, read_only = false, still_open = false;
  std::wstring ok_text, title, text;
  int tab_after = -1;
};

// Test that the agreement link shows the agreement for reading: one
// Confirm button, no refusal, the agreement's own text in the language of
// the moment; confirming closes it and changes nothing (the page stays).
TEST(AboutPage, AgreementLinkShowsTheAgreementForReading) {
  OpenerScope opener;
  HostRig rig(OneMemoryDisk(), kLangEnglish);
  const uint16_t langs[] = {kLangEnglish, kLangChinese};
  AgreementSeen seen[2];
  std::vector<Script::Step> steps;
  steps.push_back([&] { return IsWindowVisible(rig.Hwnd()) && ClickMain(rig.Main(), L"btnAbout"); });
  for (int i = 0; i < 2; i++) {
    steps.push_back([&, i] {
      SetUiLanguage(langs[i]);
      rig.Main().ApplyTexts();
      return PostClick(rig.Main(), AboutControl(rig, L"txtAgreement"));
    });
    steps.push_back([&, i] {
      HWND box = FindPopupWith(rig.Hwnd(), L"txtAgreement");
      if (!box) return false;
      AgreementSeen& s = seen[i];
      s.shown = true;
      CControlUI* cancel = Control(box, L"hlCancel");
      s.cancel_visible = cancel && cancel->IsVisible();
      CControlUI* ok = Control(box, L"btnOK");
      s.ok_text = ok ? ok->GetText() : L"";
      CControlUI* t = Control(box, L"txtTitle");
      s.title = t ? t->GetText() : L"";
      auto* text = dynamic_cast<CRichEditUI*>(Control(box, L"txtAgreement"));
      s.read_only = text && text->IsReadOnly();
      s.text = text ? text->GetText() : L"";
      return PostClick(box, L"btnOK");
    });
    steps.push_back([&, i] {
      if (FindPopupWith(rig.Hwnd(), L"txtAgreement")) return false;
      seen[i].tab_after = rig.Main().TabMain()->GetCurSel();
      seen[i].still_open = IsWindowVisible(rig.Hwnd()) != FALSE;
      return true;
    });
  }
  steps.push_back([&] { return ClickMain(rig.Main(), L"btnClose"); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned());
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(langs[i]);
    const AgreementSeen& s = seen[i];
    EXPECT_TRUE(s.shown);
    EXPECT_FALSE(s.cancel_visible) << "no refusal when reading";
    EXPECT_EQ(s.ok_text, LoadResStringFor(IDS_CONFIRM, langs[i]));
    EXPECT_EQ(s.title, LoadResStringFor(IDS_AGREEMENT_TITLE, langs[i]));
    EXPECT_TRUE(s.read_only);
    EXPECT_GT(s.text.size(), 500u);
    EXPECT_EQ(s.tab_after, kTabAbout);
    EXPECT_TRUE(s.still_open);
  }
  EXPECT_NE(seen[0].text, seen[1].text) << "each language has its own agreement";
  EXPECT_TRUE(g_opened.empty()) << "the agreement link opens no web page";
}

}  // namespace
