/*
 * Keeps the process's single GDI+ session in a token and a running flag, and turns a picture held
 * in memory into a thumbnail bitmap through GDI+'s flat API. MakeGdiplusThumbnail produces nothing
 * until GdiplusStart has succeeded, and GdiplusStop ends the session and clears the token.
 */
#include "ui/thumbs/gdiplus_thumbnail.h"

#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <climits>

namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include "ui/thumbs/thumbnail_image.h"

namespace {

ULONG_PTR g_gdiplusToken = 0;
std::atomic<bool> g_gdiplusRunning{false};

// White, as the row's background behind a picture with transparent parts.
constexpr Gdiplus::ARGB kThumbBackground = 0xFFFFFFFF;

}  // namespace

bool GdiplusStart() {
  // A second start returns at once, so the token from the first startup stays the one that
  // shutdown uses.
  if (g_gdiplusRunning.load()) return true;
  Gdiplus::GdiplusStartupInput input;
  if (Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr) != Gdiplus::Ok) return false;
  g_gdiplusRunning = true;
  return true;
}

void GdiplusStop() {
  // The exchange lets only the first stop after a start shut GDI+ down; later calls find false and
  // return.
  if (!g_gdiplusRunning.exchange(false)) return;
  Gdiplus::GdiplusShutdown(g_gdiplusToken);
  g_gdiplusToken = 0;
}

bool GdiplusRunning() { return g_gdiplusRunning.load(); }

bool MakeGdiplusThumbnail(const uint8_t* data, size_t size, HBITMAP* bitmap) {
  using namespace Gdiplus::DllExports;
  *bitmap = nullptr;
  // The stream's Write takes a ULONG count, so a size above ULONG_MAX is refused rather than cut
  // short.
  if (!GdiplusRunning() || data == nullptr || size == 0 || size > ULONG_MAX) return false;
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) || stream == nullptr) return false;
  ULONG written = 0;
  bool ok = SUCCEEDED(stream->Write(data, static_cast<ULONG>(size), &written)) && written == size;
  if (ok) {
    LARGE_INTEGER start = {};
    // Write leaves the stream's position at its end, so it is rewound before GDI+ reads the
    // picture from it.
    ok = SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr));
  }
  Gdiplus::GpBitmap* picture = nullptr;
  if (ok) ok = GdipCreateBitmapFromStream(stream, &picture) == Gdiplus::Ok && picture != nullptr;
  Gdiplus::GpImage* thumb = nullptr;
  if (ok)
    ok = GdipGetImageThumbnail(picture, kThumbSize, kThumbSize, &thumb, nullptr, nullptr) == Gdiplus::Ok &&
         thumb != nullptr;
  HBITMAP out = nullptr;
  if (ok)
    ok = GdipCreateHBITMAPFromBitmap(static_cast<Gdiplus::GpBitmap*>(thumb), &out, kThumbBackground) ==
             Gdiplus::Ok &&
         out != nullptr;
  // Every path reaches this cleanup, so whatever the failed step, each object made so far is
  // released and the stream too.
  if (thumb) GdipDisposeImage(thumb);
  if (picture) GdipDisposeImage(picture);
  stream->Release();
  if (!ok) {
    if (out) DeleteObject(out);
    return false;
  }
  *bitmap = out;
  return true;
}
