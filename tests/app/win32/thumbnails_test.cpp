// Thumbnails and preview in the real main window under Wine + Xvfb. A FAT
// image of ImageMagick pictures (tests/fixtures/thumbs) is scanned for real:
// the JPG, PNG and BMP rows near the view show 56 x 56 thumbnails, GIF rows
// keep their icon, a row far down gets its thumbnail only once scrolled
// near, and a recovery made while thumbnails are being made writes every
// file exactly. Found files with hostile sizes neither end the program nor
// register a large bitmap. A double click previews through a test viewer
// registered in the prefix; programs and files of 100 MiB are refused.
#include <windows.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/carve/registry.h"
#include "engine/disk/disk.h"
#include "resources/res_string.h"
#include "resources/resource_ids.h"
#include "scan/found_files.h"
#include "tests/app/win32/app_rig.h"
#include "tests/support/fault_disk.h"
#include "tests/support/format_kit.h"
#include "tests/support/image_fixtures.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_disks.h"
#include "ui/app/host_dlg.h"
#include "ui/controls/vok_file_list.h"
#include "ui/controls/vok_option.h"
#include "ui/thumbs/gdiplus_thumbnail.h"
#include "ui/thumbs/thumbnail_image.h"
#include "ui/windows/main_wnd.h"

namespace {

using app_rig::InfoBox;
using app_rig::InfoText;
using app_rig::PostClick;
using app_rig::PostClickAt;
using app_rig::Script;

constexpr char kPictureImage[] = "fat16_s1_mcopy_pictures";
constexpr int kPictureCount = 520;
// The row the scrolling test looks at: a JPG (the types cycle JPG, PNG,
// BMP, GIF from row 0).
constexpr int kFarRow = 500;
// Whole passes of the thumbnail worker that a test lets go by before it
// looks for what the worker must not have made: each pass looks at every
// near row again.
constexpr uint32_t kMorePasses = 3;

// GDI+ as the program starts it, for every test here.
class GdiplusEnvironment : public testing::Environment {
 public:
  void SetUp() override { GdiplusStart(); }
  void TearDown() override { GdiplusStop(); }
};
testing::Environment* const g_gdiplus = testing::AddGlobalTestEnvironment(new GdiplusEnvironment);

// One line of the fixture's manifest.
struct ManifestFile {
  std::string name;
  uint64_t size;
  uint32_t crc;
};

std::vector<ManifestFile> ReadManifest() {
  std::vector<ManifestFile> files;
  std::ifstream in(fixture_source_path("thumbs", kPictureImage, ".txt"));
  std::string name, crc;
  uint64_t size = 0;
  while (in >> name >> size >> crc) files.push_back({name, size, static_cast<uint32_t>(std::stoul(crc, nullptr, 16))});
  return files;
}

uint32_t Crc(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

bool IsThumbnailRow(int row) { return row % 4 != 3; }  // JPG, PNG, BMP; every fourth is a GIF

// The host dialog, in English, with its own work folder, over the disks a
// supply gives.
struct WindowRig {
  explicit WindowRig(std::function<disk_node_t*()> disks) {
    SetUiLanguage(kLangEnglish);
    CScanContext& ctx = dlg.MainWnd().ScanContext();
    ctx.work_root = work.path() + "/";
    ctx.disk_source = [this, disks = std::move(disks)] {
      if (before_refresh) before_refresh();
      return disks();
    };
  }
  ~WindowRig() {
    SetUiLanguage(kLangEnglish);
    GetFoundFileList()->Clear();
  }
  CMainWnd& Main() { return dlg.MainWnd(); }
  HWND Hwnd() { return dlg.MainWnd().GetHWND(); }
  CScanContext& Ctx() { return dlg.MainWnd().ScanContext(); }
  CShowFileListPage& ListPage() { return dlg.MainWnd().FileListPage(); }
  CvokFileListUI* List() { return dlg.MainWnd().FileListPage().FileList(); }
  int Tab() { return Main().TabMain() ? Main().TabMain()->GetCurSel() : -1; }
  bool HasThumb(int row) {
    CvokFileListTextElemetUI* r = List()->Row(row);
    return r && r->File() && r->File()->has_thumb;
  }
  ImagePtr Thumb(int row) {
    CvokFileListTextElemetUI* r = List()->Row(row);
    return r ? Main().PaintManager().GetImage(r->ThumbKey()) : nullptr;
  }
  bool Close() { return PostClick(Main(), Main().PaintManager().FindControl(L"btnClose")); }
  void Run(Script& script) {
    script.SetEscape(&dlg);
    dlg.DoModal();
  }

  // Runs each time the window lists the disks again.
  std::function<void()> before_refresh;
  app_rig::SettingsFileScope settings;
  TempDir work;
  CTorvaRecoveryToolDlg dlg;
};

// The rig over the picture image, scanned for pictures by the real pages.
struct PictureRig : WindowRig {
  PictureRig()
      : WindowRig([] {
          const std::string path = image_fixture_path("thumbs", kPictureImage);
          disk_dev_t* disk = disk_open(path.c_str());
          EXPECT_NE(disk, nullptr) << path;
          return disk ? disk_list_add(nullptr, disk) : nullptr;
        }) {}
  // Steps: the file-type page, the Image tile, Next, and the list with
  // every picture.
  void AddScanSteps(std::vector<Script::Step>& steps) {
    steps.push_back([this] {
      if (!IsWindowVisible(Hwnd()) || Ctx().volumes.empty()) return false;
      Ctx().selected = Ctx().volumes[0];
      Main().TabMain()->SelectItem(kTabFileType, true);
      return true;
    });
    steps.push_back([this] { return PostClick(Main(), Main().FileTypePage().FindPageControl(L"opnImage")); });
    steps.push_back([this] { return PostClick(Main(), Main().FileTypePage().FindPageControl(L"btnNext")); });
    steps.push_back([this] {
      return Tab() == kTabFileList && Main().OpenPopups() == 0 && List()->GetCount() == kPictureCount;
    });
  }
};

// The left edge of a row's picture column, where its tick box, thumbnail
// and icon are drawn.
int PictureColumnLeft(CvokFileListUI* list, int row) {
  return list->Row(row)->GetPos().left + list->GetListInfo()->text_padding.left;
}

// Pixels of the 56 x 56 thumbnail box of a row in a shot that differ from
// the same box of another row.
int DifferingPixels(const popup_test::Shot& shot, CvokFileListUI* list, int row, int other) {
  const RECT a = list->Row(row)->GetPos(), b = list->Row(other)->GetPos();
  const int ax = PictureColumnLeft(list, row) + 48, bx = PictureColumnLeft(list, other) + 48;
  const int ay = (a.top + a.bottom) / 2 - 28, by = (b.top + b.bottom) / 2 - 28;
  int n = 0;
  for (int y = 0; y < kThumbSize; y++)
    for (int x = 0; x < kThumbSize; x++) n += shot.At(ax + x, ay + y) != shot.At(bx + x, by + y);
  return n;
}

// Saturated pixels (the pictures' colours) in a row's thumbnail box.
int ColourfulPixels(const popup_test::Shot& shot, CvokFileListUI* list, int row) {
  const RECT r = list->Row(row)->GetPos();
  const int x0 = PictureColumnLeft(list, row) + 48, y0 = (r.top + r.bottom) / 2 - 28;
  int n = 0;
  for (int y = 0; y < kThumbSize; y++) {
    for (int x = 0; x < kThumbSize; x++) {
      const uint32_t p = shot.At(x0 + x, y0 + y);
      const int c[3] = {static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)};
      n += *std::max_element(c, c + 3) - *std::min_element(c, c + 3) > 100;
    }
  }
  return n;
}

// Test that the rows near the view get thumbnails (JPG, PNG and BMP, never
// GIF) that show the pictures, and that a row far down gets one only once
// the list is scrolled near it.
TEST(Thumbnails, RowsNearTheViewShowThePictures) {
  PictureRig rig;
  const int first_rows = 6;  // within the list's height at the top
  const int kWholeRows = 5;
  bool near_done = false, far_before = true, far_after = false;
  int gif_thumbs = -1;
  std::vector<int> thumb_sizes;
  std::vector<int> differing, colourful;
  int gif_colourful = -1;
  std::vector<Script::Step> steps;
  rig.AddScanSteps(steps);
  // The first rows' pictures get their thumbnails.
  steps.push_back([&] {
    for (int r = 0; r < first_rows; r++)
      if (IsThumbnailRow(r) && !rig.HasThumb(r)) return false;
    near_done = true;
    return true;
  });
  // Some more whole passes go by: the GIF rows and the far row still have
  // none.
  uint32_t passes_from = 0;
  steps.push_back([&] {
    passes_from = rig.ListPage().m_thumbPasses.load();
    return true;
  });
  steps.push_back([&] { return rig.ListPage().m_thumbPasses.load() >= passes_from + kMorePasses; });
  steps.push_back([&] {
    gif_thumbs = 0;
    for (int r = 3; r < first_rows; r += 4) gif_thumbs += rig.HasThumb(r) ? 1 : 0;
    far_before = rig.HasThumb(kFarRow);
    for (int r = 0; r < first_rows; r++) {
      if (!IsThumbnailRow(r)) continue;
      ImagePtr img = rig.Thumb(r);
      thumb_sizes.push_back(img ? img->width * 1000 + img->height : 0);
    }
    rig.List()->Invalidate();
    return true;
  });
  steps.push_back([&] {
    popup_test::Shot shot = popup_test::CaptureWindow(rig.Hwnd());
    // The rows wholly in view (the sixth is cut by the list's bottom).
    for (int r = 0; r < kWholeRows; r++) {
      if (!IsThumbnailRow(r)) continue;
      differing.push_back(DifferingPixels(shot, rig.List(), r, 3));
      colourful.push_back(ColourfulPixels(shot, rig.List(), r));
    }
    gif_colourful = ColourfulPixels(shot, rig.List(), 3);
    popup_test::SaveShot(shot, "file_list_thumbnails_en");
    return true;
  });
  // Scrolled so the far row shows: it gets its thumbnail.
  steps.push_back([&] {
    CvokFileListUI* list = rig.List();
    const int offset = list->Row(kFarRow)->GetPos().top - list->GetPos().top - 100;
    list->SetScrollPos(SIZE{0, list->GetScrollPos().cy + offset});
    return true;
  });
  steps.push_back([&] {
    if (!rig.HasThumb(kFarRow)) return false;
    far_after = true;
    return true;
  });
  steps.push_back([&] { return rig.Close(); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  EXPECT_TRUE(near_done);
  EXPECT_EQ(gif_thumbs, 0) << "a GIF row got a thumbnail";
  EXPECT_FALSE(far_before) << "a row far from the view got a thumbnail";
  EXPECT_TRUE(far_after);
  for (int s : thumb_sizes) EXPECT_EQ(s, 56056) << "the registered thumbnail is 56 x 56";
  for (int d : differing) EXPECT_GT(d, 1500) << "the thumbnail looks like the GIF row's icon";
  for (int c : colourful) EXPECT_GT(c, 1500) << "the thumbnail lacks the picture's colours";
  EXPECT_LT(gif_colourful, 300) << "the GIF row shows more than its icon";
  EXPECT_EQ(rig.ListPage().m_thumbIdle.load(), 1) << "the worker still runs after the close";
}

// Test that files recovered while the thumbnails are being made are exactly
// the pictures that were copied into the image.
TEST(Thumbnails, RecoveryDuringThumbnailsIsExact) {
  PictureRig rig;
  TempDir dest;
  bool worker_running = false, thumbs_after = false;
  std::wstring box;
  std::vector<Script::Step> steps;
  rig.AddScanSteps(steps);
  steps.push_back([&] {
    // At once, while the first thumbnails are being made.
    worker_running = rig.ListPage().m_thumbIdle.load() == 0;
    rig.Ctx().SetDestination(dest.path());
    rig.Main().DiskPage().FindPageControl(L"txtSavePath")->SetText(FwUtf8ToWide(dest.path()));
    for (const auto& f : rig.List()->Files()) f->selected = 1;
    return PostClick(rig.Main(), rig.ListPage().FindPageControl(L"btnRecover"));
  });
  steps.push_back([&] {
    HWND b = InfoBox(rig.Main());
    if (!b) return false;
    box = InfoText(b);
    return popup_test::PostClick(b, L"btnOK");
  });
  // The worker goes on afterwards.
  steps.push_back([&] {
    if (InfoBox(rig.Main())) return false;
    for (int r = 0; r < 6; r++)
      if (IsThumbnailRow(r) && !rig.HasThumb(r)) return false;
    thumbs_after = true;
    return true;
  });
  steps.push_back([&] { return rig.Close(); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  EXPECT_TRUE(worker_running);
  EXPECT_EQ(box, LoadResStringFor(IDS_RECOVER_SUCCESS, kLangEnglish));
  EXPECT_TRUE(thumbs_after);
  // Every recovered file is one of the originals, byte for byte (size and
  // CRC-32), and every original came back.
  std::multimap<uint64_t, uint32_t> expected, got;
  for (const ManifestFile& m : ReadManifest()) expected.insert({m.size, m.crc});
  ASSERT_EQ(expected.size(), static_cast<size_t>(kPictureCount));
  for (const auto& f : rig.List()->Files()) {
    const std::string bytes =
        app_rig::ReadAll(FwUtf8ToWide(dest.path() + "/TorvaRecoveryDir.1/Picture/" + f->name));
    got.insert({bytes.size(), Crc(bytes)});
  }
  EXPECT_TRUE(got == expected) << "recovered files differ from the pictures";
}

// Test that GDI+, started as the program starts it, makes a 56 x 56 bitmap
// of a JPEG and a PNG and refuses bytes that are no picture.
TEST(Thumbnails, GdiplusMakesTheThumbnail) {
  ASSERT_TRUE(GdiplusRunning());
  for (const char* fixture : {"formats/cjpeg_baseline.jpg.gz", "formats/im_rgb8_big.png.gz"}) {
    SCOPED_TRACE(fixture);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kit_read_fixture(fixture, &bytes));
    HBITMAP bmp = nullptr;
    ASSERT_TRUE(MakeGdiplusThumbnail(bytes.data(), bytes.size(), &bmp));
    BITMAP bm = {};
    ASSERT_EQ(GetObjectW(bmp, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, kThumbSize);
    EXPECT_EQ(std::abs(bm.bmHeight), kThumbSize);
    DeleteObject(bmp);
  }
  const uint8_t junk[64] = {1, 2, 3};
  HBITMAP bmp = reinterpret_cast<HBITMAP>(1);
  EXPECT_FALSE(MakeGdiplusThumbnail(junk, sizeof junk, &bmp));
  EXPECT_EQ(bmp, nullptr);
}

// Sees the window's notifications as they are sent.
struct NotifyWatch : INotifyUI {
  std::function<void(TNotifyUI&)> fn;
  void OnUiNotify(TNotifyUI& msg) override {
    if (fn) fn(msg);
  }
};

// Test that leaving the list page has ended the thumbnail worker when the
// next page is selected (and before any listing of the disks), and drops
// the thumbnails.
TEST(Thumbnails, LeavingTheListEndsTheWorkerFirst) {
  PictureRig rig;
  NotifyWatch watch;
  int idle_at_select = -1;
  watch.fn = [&](TNotifyUI& msg) {
    if (msg.sType == L"tabselect" && msg.pSender == rig.Main().TabMain() && msg.wParam == kTabDisk)
      idle_at_select = rig.ListPage().m_thumbIdle.load();
  };
  int refreshes = 0, busy_refreshes = 0;
  bool idle_at_leave = false, question = false;
  bool images_after = true, flags_after = true;
  std::vector<std::wstring> keys;
  std::vector<Script::Step> steps;
  rig.AddScanSteps(steps);
  steps.push_back([&] {
    // The disks are listed again only when the option is enabled (the
    // first listing of the disk page has ended).
    if (!rig.Main().PaintManager().FindControl(L"btnRecovery")->IsEnabled()) return false;
    for (int r = 0; r < 3; r++)
      if (!rig.HasThumb(r)) return false;
    for (int r = 0; r < 3; r++) keys.push_back(rig.List()->Row(r)->ThumbKey());
    rig.Main().PaintManager().AddNotifier(&watch);
    rig.before_refresh = [&] {
      refreshes++;
      busy_refreshes += rig.ListPage().m_thumbIdle.load() == 1 ? 0 : 1;
    };
    return PostClick(rig.Main(), rig.Main().PaintManager().FindControl(L"btnRecovery"));
  });
  steps.push_back([&] {
    HWND box = popup_test::FindPopupWith(rig.Hwnd(), L"btnCancel");
    if (!box) return false;
    question = true;
    return popup_test::PostClick(box, L"btnOK");
  });
  steps.push_back([&] {
    if (rig.Tab() != kTabDisk) return false;
    // The click's handler has run to its end: the worker is gone.
    idle_at_leave = rig.ListPage().m_thumbIdle.load() == 1;
    images_after = false;
    for (const std::wstring& k : keys) images_after = images_after || rig.Main().PaintManager().GetImage(k) != nullptr;
    flags_after = false;
    for (const auto& f : rig.List()->Files()) flags_after = flags_after || f->has_thumb;
    rig.before_refresh = nullptr;
    rig.Main().PaintManager().RemoveNotifier(&watch);
    return rig.Close();
  });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  EXPECT_TRUE(question);
  EXPECT_TRUE(idle_at_leave) << "the worker still ran on the disk page";
  EXPECT_EQ(idle_at_select, 1) << "the disk page was selected while the worker ran";
  EXPECT_EQ(busy_refreshes, 0) << "the disks were listed while the worker ran (of " << refreshes << ")";
  EXPECT_FALSE(images_after) << "thumbnails stayed registered";
  EXPECT_FALSE(flags_after);
}

// --- Found files made by the test ---------------------------------------------

void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}

// A PNG whose header declares width x height, with one row of image data.
std::vector<uint8_t> HugePng(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
    PutBe32(png, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    PutBe32(png, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<uint8_t> ihdr;
  PutBe32(ihdr, width);
  PutBe32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk("IHDR", ihdr);
  std::vector<uint8_t> row(1 + 3 * static_cast<size_t>(width), 0x80);
  uLongf n = compressBound(static_cast<uLong>(row.size()));
  std::vector<uint8_t> packed(n);
  compress(packed.data(), &n, row.data(), static_cast<uLong>(row.size()));
  packed.resize(n);
  chunk("IDAT", packed);
  chunk("IEND", {});
  return png;
}

// One found file on a test disk: its bytes at offset, read on sequentially
// from its one recorded block.
std::shared_ptr<CFoundFile> Found(const std::shared_ptr<disk_dev_t>& disk, const char* name, uint64_t offset,
                                  uint64_t size, uint32_t chunk = 0x10000) {
  auto f = std::make_shared<CFoundFile>(disk, chunk, name, GROUP_PICTURE);
  f->blocks.push_back(offset);
  f->size = size;
  return f;
}

// A found file of size bytes from offset on whose blocks of chunk bytes were
// recorded last first: each is a read of its own.
std::shared_ptr<CFoundFile> FoundOutOfOrder(const std::shared_ptr<disk_dev_t>& disk, const char* name,
                                            uint64_t offset, uint64_t size, uint32_t chunk) {
  auto f = std::make_shared<CFoundFile>(disk, chunk, name, GROUP_PICTURE);
  for (uint64_t n = size / chunk; n > 0; n--) f->blocks.push_back(offset + (n - 1) * chunk);
  f->size = size;
  return f;
}

// Shows the given found files on the list page, as a scan's end does.
void ShowFound(WindowRig& rig, const std::vector<std::shared_ptr<CFoundFile>>& files, bool thumbnails) {
  CFoundFileList* found = GetFoundFileList();
  found->Clear();
  for (const auto& f : files) found->picture_files.push_back(f);
  rig.Ctx().recover_mask = GROUP_PICTURE;
  rig.Main().TabMain()->SelectItem(kTabFileList, true);
  rig.List()->Fill();
  if (thumbnails) rig.ListPage().StartThumbnails();
}

// Test that a found ".jpg" of 3 GiB and a PNG declaring 30000 x 30000
// pixels neither end the program nor register anything but a 56 x 56
// thumbnail: the JPEG's first bytes make one, the PNG keeps its icon.
TEST(Thumbnails, HostileSizes) {
  std::vector<uint8_t> jpeg, png;
  ASSERT_TRUE(kit_read_fixture("formats/cjpeg_baseline.jpg.gz", &jpeg));
  ASSERT_TRUE(kit_read_fixture("formats/im_rgb8_big.png.gz", &png));
  const std::vector<uint8_t> huge_png = HugePng(30000, 30000);
  disk_dev_t* raw = mem_disk_new(uint64_t{4} << 30, 512, "hostile");
  mem_disk_write(raw, 0, jpeg.data(), jpeg.size());
  mem_disk_write(raw, uint64_t{3} << 30 | 0x100000, huge_png.data(), huge_png.size());
  mem_disk_write(raw, uint64_t{3} << 30 | 0x200000, png.data(), png.size());
  std::shared_ptr<disk_dev_t> disk = share_disk(raw);
  const std::vector<std::shared_ptr<CFoundFile>> files = {
      Found(disk, "f0000000.jpg", 0, uint64_t{3} << 30),
      Found(disk, "f0000001.png", uint64_t{3} << 30 | 0x100000, huge_png.size()),
      Found(disk, "f0000002.png", uint64_t{3} << 30 | 0x200000, png.size()),
  };
  WindowRig rig([] { return disk_list_add(nullptr, mem_disk_new(1 << 20, 512, "empty")); });
  uint32_t passes_from = 0;
  bool jpeg_thumb = false, png_thumb = false, huge_thumb = true;
  int jpeg_size = 0, png_size = 0;
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        ShowFound(rig, files, true);
        return true;
      },
      [&] {
        passes_from = rig.ListPage().m_thumbPasses.load();
        return rig.HasThumb(0) && rig.HasThumb(2);
      },
      // The worker passes the huge PNG again a few more times.
      [&] { return rig.ListPage().m_thumbPasses.load() >= passes_from + kMorePasses; },
      [&] {
        jpeg_thumb = rig.HasThumb(0);
        png_thumb = rig.HasThumb(2);
        huge_thumb = rig.HasThumb(1) || rig.Thumb(1) != nullptr;
        ImagePtr a = rig.Thumb(0), b = rig.Thumb(2);
        jpeg_size = a ? a->width * 1000 + a->height : 0;
        png_size = b ? b->width * 1000 + b->height : 0;
        return rig.Close();
      },
  });
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  EXPECT_TRUE(jpeg_thumb) << "the 3 GiB JPEG's first bytes make a thumbnail";
  EXPECT_TRUE(png_thumb);
  EXPECT_FALSE(huge_thumb) << "the 30000 x 30000 PNG was decoded";
  EXPECT_EQ(jpeg_size, 56056);
  EXPECT_EQ(png_size, 56056);
}

// --- Preview -------------------------------------------------------------------

// A viewer for ".jpg" registered in the prefix for one test: the recorder
// program beside the test program, noting what it was given in folder.
class TestViewer {
 public:
  explicit TestViewer(const std::string& folder) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring dir(exe);
    dir = dir.substr(0, dir.find_last_of(L"\\/") + 1);
    const std::wstring command =
        L"\"" + dir + L"preview_recorder.exe\" \"" + FwUtf8ToWide(folder) + L"\" \"%1\"";
    had_ext_ = ReadDefault(L".jpg", &saved_ext_);
    SetDefault(L".jpg", kProgId);
    SetDefault(std::wstring(kProgId) + L"\\shell\\open\\command", command);
  }
  ~TestViewer() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kProgId);
    if (had_ext_) SetDefault(L".jpg", saved_ext_);
    else RegDeleteTreeW(HKEY_CLASSES_ROOT, L".jpg");
  }

 private:
  static constexpr wchar_t kProgId[] = L"TorvaTest.PreviewRecorder";
  static void SetDefault(const std::wstring& key, const std::wstring& value) {
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(h);
  }
  static bool ReadDefault(const std::wstring& key, std::wstring* value) {
    wchar_t buf[512] = {};
    LONG size = sizeof buf;
    if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), buf, &size) != ERROR_SUCCESS) return false;
    *value = buf;
    return true;
  }
  bool had_ext_ = false;
  std::wstring saved_ext_;
};

// Double-clicks a row on its name column.
void DoubleClickRow(WindowRig& rig, int row) {
  const RECT r = rig.List()->Row(row)->GetPos();
  const POINT pt = {r.left + 250, (r.top + r.bottom) / 2};
  PostMessageW(rig.Hwnd(), WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y));
  PostMessageW(rig.Hwnd(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(pt.x, pt.y));
  PostMessageW(rig.Hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y));
}

// Test the double click: viewable files below 100 MiB are written into the
// preview folder and opened with their type's viewer, which sees the source
// bytes, the bytes a recovery of the file writes; a program, and a file of
// exactly 100 MiB, are refused with 3067 and nothing is opened.
TEST(Preview, DoubleClickOpensTheWrittenFileInItsViewer) {
  TempDir record;
  TestViewer viewer(record.path());
  constexpr uint64_t kLimit = 104857600;
  disk_dev_t* raw = mem_disk_new(uint64_t{256} << 20, 512, "preview");
  mem_disk_fill_pattern(raw, 9, 0, 5000);
  mem_disk_fill_pattern(raw, 9, 0x100000, 0x10000);
  mem_disk_fill_pattern(raw, 9, 0x200000, kLimit);
  std::shared_ptr<disk_dev_t> disk = share_disk(raw);
  struct Case {
    const char* name;
    uint64_t offset, size;
    bool previewed;
  } cases[] = {
      {"f0000000.jpg", 0, 5000, true},
      {"f0000001.exe", 0x100000, 0x10000, false},
      {"f0000002.jpg", 0x200000, kLimit, false},
      {"f0000003.jpg", 0x200000, kLimit - 1, true},
      {"f0000004.jpg", 0x100000, 0, true},  // an empty file still ends its progress window
  };
  std::vector<std::shared_ptr<CFoundFile>> files;
  for (const Case& c : cases) files.push_back(Found(disk, c.name, c.offset, c.size));
  WindowRig rig([] { return disk_list_add(nullptr, mem_disk_new(1 << 20, 512, "empty")); });
  struct Seen {
    std::wstring box;
    bool recorded = false;
    std::string path, bytes;
  };
  std::vector<Seen> seen(std::size(cases));
  int quiet = 0;
  std::vector<Script::Step> steps;
  steps.push_back([&] {
    if (!IsWindowVisible(rig.Hwnd())) return false;
    ShowFound(rig, files, false);
    return true;
  });
  for (size_t i = 0; i < std::size(cases); i++) {
    const std::string seen_base = record.path() + "/seen_" + cases[i].name;
    steps.push_back([&rig, i] {
      if (rig.Main().OpenPopups() > 0) return false;
      DoubleClickRow(rig, static_cast<int>(i));
      return true;
    });
    if (!cases[i].previewed) {
      steps.push_back([&rig, &seen, i] {
        HWND b = InfoBox(rig.Main());
        if (!b) return false;
        seen[i].box = InfoText(b);
        return popup_test::PostClick(b, L"btnOK");
      });
    }
    // The viewer notes the file once the preview has ended; a refused one
    // opens nothing in this time.
    steps.push_back([&rig, &seen, &quiet, i, seen_base, previewed = cases[i].previewed] {
      if (rig.Main().OpenPopups() > 0) return false;
      if (app_rig::FileExists(FwUtf8ToWide(seen_base + ".txt"))) {
        seen[i].recorded = true;
        seen[i].path = app_rig::ReadAll(FwUtf8ToWide(seen_base + ".txt"));
        seen[i].bytes = app_rig::ReadAll(FwUtf8ToWide(seen_base + ".bytes"));
        quiet = 0;
        return true;
      }
      if (previewed) return false;
      if (++quiet < 100) return false;
      quiet = 0;
      return true;
    });
  }
  steps.push_back([&] { return rig.Close(); });
  Script script(steps);
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  const std::string folder = FwWideToUtf8(rig.List()->PreviewFolderPath());
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seen[i].recorded, c.previewed);
    if (!c.previewed) {
      EXPECT_EQ(seen[i].box, LoadResStringFor(IDS_CANNOT_PREVIEW, kLangEnglish));
      continue;
    }
    EXPECT_EQ(seen[i].box, L"");
    EXPECT_EQ(seen[i].path, folder + "\\" + c.name);
    std::string expect(c.size, '\0');
    pattern_fill(9, c.offset, reinterpret_cast<uint8_t*>(&expect[0]), expect.size());
    EXPECT_EQ(seen[i].bytes.size(), expect.size());
    EXPECT_TRUE(seen[i].bytes == expect) << "the viewer saw other bytes";
    // A recovery of the file writes what the preview showed.
    const TempDir out;
    uint64_t done = 0;
    ASSERT_TRUE(files[i]->Rebuild(out.path().c_str(), done, c.size));
    EXPECT_TRUE(app_rig::ReadAll(FwUtf8ToWide(out.path() + "/" + c.name)) == seen[i].bytes)
        << "the recovery and the preview differ";
  }
  // The close empties and removes the preview folder.
  EXPECT_FALSE(app_rig::FileExists(FwUtf8ToWide(folder)));
}

// Test that a preview whose progress window is closed early is cancelled,
// and one whose source cannot be read says 3066; neither opens anything nor
// leaves its file in the preview folder.
TEST(Preview, CancelledOrFailedPreviewOpensNothing) {
  TempDir record;
  TestViewer viewer(record.path());
  disk_dev_t* inner = mem_disk_new(uint64_t{64} << 20, 512, "preview");
  mem_disk_fill_pattern(inner, 4, 0, uint64_t{64} << 20);
  std::atomic<bool> slow{false};
  fault_disk_options_t options;
  // The second file's data reads short.
  options.short_start = 0x100000 + 0x20000;
  options.short_end = options.short_start + 512;
  options.before_read = [&slow](uint64_t, uint64_t) {
    if (slow.load()) Sleep(5);  // a slow device: its pace, not a wait
  };
  std::shared_ptr<disk_dev_t> disk = share_disk(fault_disk_new(inner, options));
  const std::vector<std::shared_ptr<CFoundFile>> files = {
      // Large and read in small pieces (blocks out of order, so no two are
      // read together), slowly: the window stays long enough to be closed.
      FoundOutOfOrder(disk, "f0000000.jpg", 0x400000, uint64_t{48} << 20, 0x1000),
      Found(disk, "f0000001.jpg", 0x100000, 0x40000),
  };
  WindowRig rig([] { return disk_list_add(nullptr, mem_disk_new(1 << 20, 512, "empty")); });
  bool closed = false;
  std::wstring box;
  int quiet = 0;
  std::vector<bool> recorded(2, true), left(2, true);
  auto check = [&](size_t i) {
    recorded[i] = app_rig::FileExists(FwUtf8ToWide(record.path() + "/seen_" + files[i]->name + ".txt"));
    left[i] = app_rig::FileExists(rig.List()->PreviewFolderPath() + L"\\" + FwUtf8ToWide(files[i]->name));
  };
  Script script({
      [&] {
        if (!IsWindowVisible(rig.Hwnd())) return false;
        ShowFound(rig, files, false);
        return true;
      },
      [&] {
        slow = true;
        DoubleClickRow(rig, 0);
        return true;
      },
      [&] {
        HWND progress = popup_test::FindPopupWith(rig.Hwnd(), L"disprogress");
        if (!progress) return false;
        closed = popup_test::PostClick(progress, L"btnClose");
        return true;
      },
      [&] {
        if (rig.Main().OpenPopups() > 0 || rig.List()->PreviewBusy()) return false;
        slow = false;
        if (++quiet < 50) return false;
        quiet = 0;
        check(0);
        DoubleClickRow(rig, 1);
        return true;
      },
      [&] {
        HWND b = InfoBox(rig.Main());
        if (!b) return false;
        box = InfoText(b);
        return popup_test::PostClick(b, L"btnOK");
      },
      [&] {
        if (rig.Main().OpenPopups() > 0 || rig.List()->PreviewBusy()) return false;
        if (++quiet < 50) return false;
        check(1);
        return rig.Close();
      },
  });
  rig.Run(script);
  EXPECT_FALSE(script.Abandoned()) << "steps run: " << script.StepsRun();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(recorded[0]) << "a cancelled preview was opened";
  EXPECT_FALSE(left[0]) << "a cancelled preview left its partial file";
  EXPECT_EQ(box, LoadResStringFor(IDS_LOAD_DATA_FAILED, kLangEnglish));
  EXPECT_FALSE(recorded[1]) << "a failed preview was opened";
  EXPECT_FALSE(left[1]);
}

}  // namespace
