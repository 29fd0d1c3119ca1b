// Every popup in English and Chinese, drawn over the owner under Wine +
// Xvfb: sampled pixels of the title band, the body and the OK button are
// checked; with TORVA_SCREENSHOT_DIR set, each is also saved as a PNG
// (scripts/screenshots writes docs/screenshots/ this way).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/framework/win32/framework.h"
#include "resources/resource_ids.h"
#include "scan/scan_file.h"
#include "tests/ui/win32/popup_fixture.h"
#include "ui/pages/outcome_texts.h"
#include "ui/windows/agreement_wnd.h"
#include "ui/windows/message_box_wnd.h"
#include "ui/windows/progress_wnd.h"

namespace {

using namespace popup_test;

// Margin around a popup in the saved picture: its drop shadow and a strip
// of the owner behind it.
constexpr int kShotMargin = 16;

struct ShotCase {
  const char* name;
  std::function<void(CvokBaseDuilibWnd*)> show;
  const wchar_t* close;     // clicked after the shot
  bool title_band;          // dark 54-pixel band on top
  const wchar_t* ok;        // the blue (or red) button sampled, or null
  uint32_t ok_colour_mask;  // channel that must dominate in the button
};

bool Near(uint32_t a, uint32_t b, int tol = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    int x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    if (x - y > tol || y - x > tol) return false;
  }
  return true;
}

bool ScreenshotsWanted() {
  const char* dir = getenv("TORVA_SCREENSHOT_DIR");
  return dir != nullptr && *dir != 0;
}

// Whether the screen shows the window as it printed itself: the four
// corners and the centre of its client area.
bool ScreenShows(HWND hwnd, const Shot& printed) {
  const Shot screen = CaptureWindow(hwnd, true);
  const int w = printed.w, h = printed.h;
  for (POINT pt : {POINT{2, 2}, POINT{w - 3, 2}, POINT{2, h - 3}, POINT{w - 3, h - 3}, POINT{w / 2, h / 2}})
    if (!Near(screen.At(pt.x, pt.y), printed.At(pt.x, pt.y))) return false;
  return true;
}

// Red and blue of 0xRRGGBB.
int R(uint32_t c) { return (c >> 16) & 0xFF; }
int B(uint32_t c) { return c & 0xFF; }

class Screenshots : public ::testing::TestWithParam<uint16_t> {
 protected:
  void SetUp() override { ASSERT_TRUE(owner.Open()); }
  TestOwner owner;
};

// Test that each popup draws its title band, white body and coloured
// button, in both languages.
TEST_P(Screenshots, EachPopup) {
  const uint16_t lang = GetParam();
  LanguageScope scope(lang);
  const std::string suffix = lang == kLangChinese ? "_zh" : "_en";
  std::unique_ptr<CProgressWnd> progress;
  const ShotCase cases[] = {
      {"info_success", [](CvokBaseDuilibWnd* o) { ShowInfoBox(o, true, IDS_RECOVER_SUCCESS); }, L"btnOK", false,
       L"btnOK", 0x0000FF},
      {"info_failure", [](CvokBaseDuilibWnd* o) { ShowInfoBox(o, false, IDS_RECOVER_FAILED); }, L"btnOK", false,
       L"btnOK", 0xFF0000},
      // The boxes filled in with a failing card's figures: a scan that met
      // unreadable areas, a recovery that left files out.
      {"info_unreadable_areas",
       [](CvokBaseDuilibWnd* o) {
         ShowInfoBox(o, false, UnreadableAreasText(233, uint64_t{2} << 20, uint64_t{1} << 30));
       },
       L"btnOK", false, L"btnOK", 0xFF0000},
      // The three kinds a recovery counts: some files not written at all,
      // or all written, some only in part: both with the failure look, since
      // only a recovery of every file whole is a success.
      {"info_recovered_kinds",
       [](CvokBaseDuilibWnd* o) {
         RecoveryReport r;
         r.ticked = 244, r.whole = 73, r.in_part = 168, r.not_written = 3;
         r.error_file = "Z:\\recovered\\TorvaRecoveryDir.1\\error.txt";
         r.end = RecoveryEnd::kInPart;
         const RecoveryEndBox box = RecoveryEndBoxOf(r);
         ShowInfoBox(o, box.success, box.text);
       },
       L"btnOK", false, L"btnOK", 0xFF0000},
      {"info_recovered_in_part",
       [](CvokBaseDuilibWnd* o) {
         RecoveryReport r;
         r.ticked = 244, r.whole = 73, r.in_part = 171, r.not_written = 0;
         r.error_file = "Z:\\recovered\\TorvaRecoveryDir.1\\error.txt";
         r.end = RecoveryEnd::kInPart;
         const RecoveryEndBox box = RecoveryEndBoxOf(r);
         ShowInfoBox(o, box.success, box.text);
       },
       L"btnOK", false, L"btnOK", 0xFF0000},
      // A scan the user stopped, with and without unreadable areas in what
      // it had scanned.
      {"info_scan_stopped",
       [](CvokBaseDuilibWnd* o) { ShowInfoBox(o, false, StoppedScanText(28, 4718592, 64 << 20, 0)); }, L"btnOK",
       false, L"btnOK", 0xFF0000},
      {"info_scan_stopped_unreadable",
       [](CvokBaseDuilibWnd* o) { ShowInfoBox(o, false, StoppedScanText(28, 4718592, 64 << 20, 111616)); },
       L"btnOK", false, L"btnOK", 0xFF0000},
      // A scan that lost its card after files were found: how far it came
      // and what of that could not be read.
      {"info_read_disk_failed_found",
       [](CvokBaseDuilibWnd* o) {
         ShowInfoBox(o, false, LostSourceText(15, uint64_t{131} << 20, uint64_t{512} << 20, 111616));
       },
       L"btnOK", false, L"btnOK", 0xFF0000},
      // Every refusal of a destination says why, with the refusal picture.
      {"info_destination_not_proven",
       [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kDestinationNotProven); }, L"btnOK", false, L"btnOK",
       0xFF0000},
      {"info_destination_missing", [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kDestinationMissing); },
       L"btnOK", false, L"btnOK", 0xFF0000},
      {"info_destination_too_long", [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kDestinationTooLong); },
       L"btnOK", false, L"btnOK", 0xFF0000},
      {"info_destination_on_source", [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kDestinationOnSource); },
       L"btnOK", false, L"btnOK", 0xFF0000},
      {"info_destination_not_writable",
       [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kDestinationNotWritable); }, L"btnOK", false, L"btnOK",
       0xFF0000},
      {"info_no_destination", [](CvokBaseDuilibWnd* o) { ShowOutcomeBox(o, Outcome::kNoDestination); }, L"btnOK",
       false, L"btnOK", 0xFF0000},
      // A recovery of every file whole that went on in a new folder after
      // the first filled up.
      {"info_recovered_moved_on",
       [](CvokBaseDuilibWnd* o) {
         RecoveryReport r;
         r.end = RecoveryEnd::kMovedOn;
         r.ticked = r.whole = 244;
         r.output_folders = {"Z:\\recovered\\TorvaRecoveryDir.1", "Z:\\spare\\TorvaRecoveryDir.1"};
         const RecoveryEndBox box = RecoveryEndBoxOf(r);
         ShowInfoBox(o, box.success, box.text);
       },
       L"btnOK", false, L"btnOK", 0x0000FF},
      {"question_discard",
       [](CvokBaseDuilibWnd* o) { ShowQuestionBox(o, IDS_DISCARD_RESULTS, IDS_DISCARD_RESULTS_ASK, IDS_CONFIRM); },
       L"btnCancel", true, L"btnOK", 0x0000FF},
      // A source that cannot be read: during a scan, and before a recovery.
      {"question_source_gone_scan",
       [](CvokBaseDuilibWnd* o) { ShowQuestionBox(o, IDS_SOURCE_GONE_TITLE, IDS_SOURCE_GONE_SCAN, IDS_RETRY); },
       L"btnCancel", true, L"btnOK", 0x0000FF},
      {"question_source_gone_recover",
       [](CvokBaseDuilibWnd* o) { ShowQuestionBox(o, IDS_SOURCE_GONE_TITLE, IDS_SOURCE_GONE_RECOVER, IDS_RETRY); },
       L"btnCancel", true, L"btnOK", 0x0000FF},
      {"question_format_warning",
       [](CvokBaseDuilibWnd* o) { ShowQuestionBox(o, IDS_WARNING, IDS_FORMAT_WARNING, IDS_FORMAT); },
       L"btnCancel", true, nullptr, 0},
      {"agreement_accept", [](CvokBaseDuilibWnd* o) { ShowAgreement(AGREEMENT_MODE_ACCEPT, o); }, L"btnCancel",
       true, L"btnOK", 0x0000FF},
      {"progress_scan",
       [&](CvokBaseDuilibWnd* o) {
         progress = std::make_unique<CProgressWnd>();
         if (!progress->CreateAndInit(o, PROGRESS_MODE_SCAN)) return;
         SendMessageW(progress->GetHWND(), WM_PROGRESS_UPDATE, 42, 17);
         progress->ShowModal();
         progress.reset();
       },
       L"btnClose", true, nullptr, 0},
      // The scan reading its damaged areas again: the line under the bar
      // says so.
      {"progress_scan_coming_back",
       [&](CvokBaseDuilibWnd* o) {
         progress = std::make_unique<CProgressWnd>();
         if (!progress->CreateAndInit(o, PROGRESS_MODE_SCAN)) return;
         SendMessageW(progress->GetHWND(), WM_PROGRESS_UPDATE, 71, 133);
         SendMessageW(progress->GetHWND(), WM_PROGRESS_STAGE, static_cast<WPARAM>(ScanStage::kComingBack), 0);
         progress->ShowModal();
         progress.reset();
       },
       L"btnClose", true, nullptr, 0},
  };
  for (const ShotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Shot shot;
    ModalScript script(owner.GetHWND(), {[&](HWND p) {
                         RedrawWindow(owner.GetHWND(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                         RedrawWindow(p, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                         shot = CaptureWindow(p);
                         // Every line of an information box's text has room
                         // above its button.
                         auto* msg = dynamic_cast<CLabelUI*>(Control(p, L"txtMsg"));
                         if (msg && Control(p, L"lbImage")) {
                           // Measured in the width the text is drawn in:
                           // the control's, less its padding.
                           const RECT rc = msg->GetPos(), pad = msg->GetTextPadding();
                           EXPECT_LE(msg->MeasureText(rc.right - rc.left - pad.left - pad.right).cy,
                                     rc.bottom - rc.top)
                               << FwWideToUtf8(msg->GetText());
                         }
                         if (c.ok) {
                           POINT ok = skin_fixture::CenterOf(Control(p, c.ok));
                           uint32_t px = shot.At(ok.x - 40, ok.y);
                           if (c.ok_colour_mask == 0xFF0000) EXPECT_GT(R(px), B(px) + 40) << std::hex << px;
                           else EXPECT_GT(B(px), R(px) + 40) << std::hex << px;
                         }
                         // The saved picture is read from the screen: first
                         // the X server must show the popup as it drew itself,
                         // with its shadow.
                         if (ScreenshotsWanted()) {
                           EXPECT_TRUE(test_wait::WaitFor([&] { return HasShadow(p) && ScreenShows(p, shot); },
                                                          test_wait::Serve::kAll))
                               << "the screen never showed the popup";
                           SaveShot(CaptureWindow(p, true, kShotMargin), c.name + suffix);
                         }
                         PostClick(p, c.close);
                       }});
    c.show(&owner);
    ASSERT_TRUE(script.Finished());
    ASSERT_GT(shot.w, 0);
    if (c.title_band) {
      EXPECT_TRUE(Near(shot.At(10, 5), 0x1E1E1E)) << std::hex << shot.At(10, 5);
      EXPECT_TRUE(Near(shot.At(10, 60), 0xFFFFFF)) << std::hex << shot.At(10, 60);
    } else {
      EXPECT_TRUE(Near(shot.At(10, 5), 0xFFFFFF)) << std::hex << shot.At(10, 5);
    }
    EXPECT_TRUE(Near(shot.At(5, shot.h - 5), 0xFFFFFF)) << std::hex << shot.At(5, shot.h - 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, Screenshots, ::testing::Values(kLangEnglish, kLangChinese),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                           return info.param == kLangChinese ? std::string("Chinese") : std::string("English");
                         });

}  // namespace
