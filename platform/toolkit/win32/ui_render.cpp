/*
 * GDI drawing helpers for skinned controls: colour fills, rounded fills and borders, image
 * decoding, image drawing with nine-grid corners, plain text and inline markup text. Images are
 * decoded by stb_image into premultiplied 32-bit top-down DIBs, and every alpha path draws through
 * AlphaBlend with AC_SRC_ALPHA, which expects that format. The image and markup helpers ask the
 * paint manager for cached images and for fonts by index, so they draw with the window's skin. The
 * helpers select back the fonts, pens and brushes they put into the caller's DC, but leave the
 * background mode changed.
 */
#include "platform/toolkit/win32/ui_render.h"

#include <algorithm>

#include "platform/toolkit/attributes.h"
#include "platform/toolkit/win32/ui_control.h"
#include "platform/toolkit/win32/ui_manager.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>

namespace {

// Drops the alpha byte and reorders 0xAARRGGBB into a COLORREF. For example, 0xFF0000FF becomes
// RGB(0, 0, 255).
COLORREF ToColorRef(DWORD argb) {
  return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// Fills rc with a translucent colour by stretching a single premultiplied pixel over it with
// AlphaBlend. It returns false only when the 1x1 DIB cannot be made; the AlphaBlend result is not
// checked.
bool BlendPixel(HDC hdc, const RECT& rc, DWORD argb) {
  uint32_t* bits = nullptr;
  HBITMAP bmp = UiCreateDib32(1, 1, &bits);
  if (!bmp) return false;
  uint32_t a = argb >> 24;
  // Premultiplies each channel by alpha. For example, red 255 at alpha 128 is stored as
  // 255*128/255 = 128.
  uint32_t r = ((argb >> 16) & 0xFF) * a / 255, g = ((argb >> 8) & 0xFF) * a / 255, b = (argb & 0xFF) * a / 255;
  bits[0] = (a << 24) | (r << 16) | (g << 8) | b;
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, bmp);
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(hdc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, 1, 1, bf);
  SelectObject(mem, old);
  DeleteDC(mem);
  DeleteObject(bmp);
  return true;
}

}  // namespace

// The negative height makes the DIB top-down, so bits[0] is the top-left pixel and rows follow in
// order. bits may be null when the caller needs no pixel access. A width or height of zero or less
// returns null without touching bits.
HBITMAP UiCreateDib32(int width, int height, uint32_t** bits) {
  if (width <= 0 || height <= 0) return nullptr;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = -height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* p = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  if (bits) *bits = static_cast<uint32_t*>(p);
  return bmp;
}

// A fully transparent colour or an empty rect draws nothing. A fully opaque colour uses a plain
// brush fill, and anything in between goes through BlendPixel.
void UiDrawColor(HDC hdc, const RECT& rc, DWORD argb) {
  if ((argb >> 24) == 0 || rc.right <= rc.left || rc.bottom <= rc.top) return;
  if ((argb >> 24) == 0xFF) {
    HBRUSH br = CreateSolidBrush(ToColorRef(argb));
    FillRect(hdc, &rc, br);
    DeleteObject(br);
    return;
  }
  BlendPixel(hdc, rc, argb);
}

void UiDrawRoundColor(HDC hdc, const RECT& rc, SIZE round, DWORD argb) {
  if ((argb >> 24) == 0) return;
  // SaveDC and RestoreDC undo the clip region below, so the caller's clipping is unchanged
  // afterwards.
  int saved = SaveDC(hdc);
  HRGN rgn = CreateRoundRectRgn(rc.left, rc.top, rc.right + 1, rc.bottom + 1, round.cx, round.cy);
  // RGN_AND intersects with any clipping the caller already set. The DC keeps its own copy of the
  // region, which is why the region can be deleted at once.
  ExtSelectClipRgn(hdc, rgn, RGN_AND);
  DeleteObject(rgn);
  UiDrawColor(hdc, rc, argb);
  RestoreDC(hdc, saved);
}

// Only a zero alpha is treated as transparent; any other alpha is drawn as an opaque pen.
// PS_INSIDEFRAME keeps the stroke inside rc, and the null brush leaves the interior unpainted.
void UiDrawBorder(HDC hdc, const RECT& rc, int size, SIZE round, DWORD argb) {
  if ((argb >> 24) == 0 || size <= 0) return;
  HPEN pen = CreatePen(PS_SOLID | PS_INSIDEFRAME, size, ToColorRef(argb));
  HGDIOBJ old_pen = SelectObject(hdc, pen);
  HGDIOBJ old_brush = SelectObject(hdc, GetStockObject(NULL_BRUSH));
  if (round.cx > 0 && round.cy > 0) RoundRect(hdc, rc.left, rc.top, rc.right, rc.bottom, round.cx, round.cy);
  else Rectangle(hdc, rc.left, rc.top, rc.right, rc.bottom);
  SelectObject(hdc, old_brush);
  SelectObject(hdc, old_pen);
  DeleteObject(pen);
}

// Decodes PNG, BMP or JPEG bytes into a premultiplied DIB that the caller then owns. Pixels
// matching the mask colour become fully transparent. It returns null for null, empty or oversized
// input, for a decode failure or for a DIB failure; width, height and alpha are written only on
// success.
HBITMAP UiDecodeImage(const uint8_t* data, size_t size, bool has_mask, DWORD mask, int* width, int* height,
                      bool* alpha) {
  // The size limit exists because stbi_load_from_memory takes its length as an int.
  if (!data || size == 0 || size > 0x7FFFFFFF) return nullptr;
  int w = 0, h = 0, comp = 0;
  stbi_uc* px = stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &comp, 4);
  if (!px) return nullptr;
  uint32_t* bits = nullptr;
  HBITMAP bmp = UiCreateDib32(w, h, &bits);
  if (!bmp) {
    stbi_image_free(px);
    return nullptr;
  }
  bool any_alpha = false;
  // Only the RGB part of the mask is compared; its alpha byte is ignored. For example, a mask of
  // 0xFFFF00FF makes every 255,0,255 pixel transparent.
  uint32_t mask_rgb = mask & 0x00FFFFFF;
  size_t count = static_cast<size_t>(w) * static_cast<size_t>(h);
  for (size_t i = 0; i < count; i++) {
    uint32_t r = px[i * 4], g = px[i * 4 + 1], b = px[i * 4 + 2], a = px[i * 4 + 3];
    if (has_mask && ((r << 16) | (g << 8) | b) == mask_rgb) a = 0;
    if (a < 255) {
      any_alpha = true;
      // Premultiplies the pixel. For example, r = 200 at a = 128 is stored as 100, and a masked
      // pixel (a = 0) becomes black with zero alpha.
      r = r * a / 255;
      g = g * a / 255;
      b = b * a / 255;
    }
    // stb_image returns RGBA bytes, which are repacked here as a 0xAARRGGBB word. On little-endian
    // Windows this is the BGRA byte order the DIB expects.
    bits[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  stbi_image_free(px);
  *width = w;
  *height = h;
  *alpha = any_alpha;
  return bmp;
}

namespace {

// Any empty destination or source skips the draw. Alpha images, or a fade below 255 used as the
// constant alpha, go through AlphaBlend. Otherwise a same-size copy uses BitBlt, and a resize uses
// HALFTONE StretchBlt.
void Blit(HDC hdc, HDC mem, const TImageInfo& img, const RECT& d, const RECT& s, int fade) {
  int dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  if (img.alpha || fade < 255) {
    BLENDFUNCTION bf = {AC_SRC_OVER, 0, static_cast<BYTE>(fade), static_cast<BYTE>(img.alpha ? AC_SRC_ALPHA : 0)};
    AlphaBlend(hdc, d.left, d.top, dw, dh, mem, s.left, s.top, sw, sh, bf);
  } else if (dw == sw && dh == sh) {
    BitBlt(hdc, d.left, d.top, dw, dh, mem, s.left, s.top, SRCCOPY);
  } else {
    int old = SetStretchBltMode(hdc, HALFTONE);
    StretchBlt(hdc, d.left, d.top, dw, dh, mem, s.left, s.top, sw, sh, SRCCOPY);
    SetStretchBltMode(hdc, old);
  }
}

}  // namespace

void UiDrawBitmap(HDC hdc, const TImageInfo& img, const RECT& dest, const RECT* source, int fade) {
  if (!img.bitmap) return;
  // The source defaults to the whole bitmap and is clamped to its bounds. A source lying wholly
  // outside the bitmap becomes empty and Blit then skips it.
  RECT s = source ? *source : RECT{0, 0, img.width, img.height};
  s.left = std::max<LONG>(0, s.left);
  s.top = std::max<LONG>(0, s.top);
  s.right = std::min<LONG>(img.width, s.right);
  s.bottom = std::min<LONG>(img.height, s.bottom);
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, img.bitmap);
  Blit(hdc, mem, img, dest, s, std::max(0, std::min(fade, 255)));
  SelectObject(mem, old);
  DeleteDC(mem);
}

// Parses an image description, fetches its image (a separate cache entry when a mask is given) and
// draws it. dest is an offset from the control's top-left and is cut only at the right and bottom.
// Returns false when the description does not parse, the image is missing or the source is empty.
bool UiDrawImage(HDC hdc, CPaintManagerUI* manager, const RECT& control, const std::wstring& desc_text) {
  ImageDesc desc;
  if (!ParseImageDesc(WideToUtf8(desc_text), &desc)) return false;
  ImagePtr img = manager->GetImageEx(Utf8ToWide(desc.file), desc.has_mask, desc.mask);
  if (!img || !img->bitmap) return false;
  RECT d = control;
  if (desc.has_dest) {
    d = RECT{control.left + desc.dest.left, control.top + desc.dest.top, control.left + desc.dest.right,
             control.top + desc.dest.bottom};
    // A destination reaching past the control is cut to it.
    d.right = std::min(d.right, control.right);
    d.bottom = std::min(d.bottom, control.bottom);
  }
  RECT s = {0, 0, img->width, img->height};
  if (desc.has_source) {
    s = RECT{std::max(0, desc.source.left), std::max(0, desc.source.top), std::min(img->width, desc.source.right),
             std::min(img->height, desc.source.bottom)};
    if (s.right <= s.left || s.bottom <= s.top) return false;
  }
  HDC mem = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(mem, img->bitmap);
  const AttrRect& c = desc.corner;
  int sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  // Corners larger than the source or the destination shrink to fit.
  int cl = std::min(c.left, sw), cr = std::min(c.right, sw - cl);
  int ct = std::min(c.top, sh), cb = std::min(c.bottom, sh - ct);
  int dl = std::min(cl, dw), dr = std::min(cr, dw - dl);
  int dt = std::min(ct, dh), db = std::min(cb, dh - dt);
  // With no corners the whole source is stretched once into the destination.
  if (cl == 0 && cr == 0 && ct == 0 && cb == 0) {
    Blit(hdc, mem, *img, d, s, desc.fade);
  } else {
    // Four x and four y edges cut source and destination into 3x3 cells. Corners keep their source
    // size unless shrunk, edge cells stretch along one axis, and the centre stretches both ways or
    // is skipped when hole is set.
    int sx[4] = {static_cast<int>(s.left), static_cast<int>(s.left) + cl, static_cast<int>(s.right) - cr,
                 static_cast<int>(s.right)};
    int sy[4] = {static_cast<int>(s.top), static_cast<int>(s.top) + ct, static_cast<int>(s.bottom) - cb,
                 static_cast<int>(s.bottom)};
    int dx[4] = {static_cast<int>(d.left), static_cast<int>(d.left) + dl, static_cast<int>(d.right) - dr,
                 static_cast<int>(d.right)};
    int dy[4] = {static_cast<int>(d.top), static_cast<int>(d.top) + dt, static_cast<int>(d.bottom) - db,
                 static_cast<int>(d.bottom)};
    for (int row = 0; row < 3; row++) {
      for (int col = 0; col < 3; col++) {
        if (desc.hole && row == 1 && col == 1) continue;
        RECT pd = {dx[col], dy[row], dx[col + 1], dy[row + 1]};
        RECT ps = {sx[col], sy[row], sx[col + 1], sy[row + 1]};
        Blit(hdc, mem, *img, pd, ps, desc.fade);
      }
    }
  }
  SelectObject(mem, old);
  DeleteDC(mem);
  return true;
}

namespace {

// Height of a wrapped block, for placing it vertically.
int BlockHeight(HDC hdc, const RECT& rc, const std::wstring& text, UINT style) {
  // DT_CALCRECT measures the wrapped height at rc's width without drawing. The vertical flags are
  // removed before measuring so they do not affect the result.
  RECT calc = rc;
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &calc,
            (style & ~(DT_VCENTER | DT_BOTTOM)) | DT_CALCRECT);
  return calc.bottom - calc.top;
}

}  // namespace

// Draws plain text with DT_NOPREFIX, so '&' shows literally. DrawTextW honours DT_VCENTER and
// DT_BOTTOM only for single lines, so for wrapped text the block is measured and rc.top shifted
// here. For example, a 40-pixel block in a 100-pixel rect moves down 30 when centred and 60 when
// bottom-aligned; a block taller than rc is not moved.
void UiDrawText(HDC hdc, CPaintManagerUI* manager, RECT rc, const std::wstring& text, DWORD color, int font,
                UINT style) {
  if (text.empty() || rc.right <= rc.left) return;
  HGDIOBJ old_font = SelectObject(hdc, manager->GetFont(font));
  SetBkMode(hdc, TRANSPARENT);
  SetTextColor(hdc, ToColorRef(color));
  style |= DT_NOPREFIX;
  if (!(style & DT_SINGLELINE)) {
    style |= DT_WORDBREAK | DT_EDITCONTROL;
    if (style & (DT_VCENTER | DT_BOTTOM)) {
      int h = BlockHeight(hdc, rc, text, style);
      int space = rc.bottom - rc.top - h;
      if (space > 0) rc.top += (style & DT_BOTTOM) ? space : space / 2;
      style &= ~(DT_VCENTER | DT_BOTTOM);
    }
  }
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc, style);
  SelectObject(hdc, old_font);
}

SIZE UiMeasureText(HDC hdc, CPaintManagerUI* manager, const std::wstring& text, int font, int max_width,
                   UINT style) {
  HGDIOBJ old_font = SelectObject(hdc, manager->GetFont(font));
  // A max_width of zero or less means effectively unbounded (100000 pixels). Only DT_SINGLELINE
  // from style is honoured.
  RECT rc = {0, 0, max_width > 0 ? max_width : 100000, 0};
  UINT flags = DT_CALCRECT | DT_NOPREFIX | ((style & DT_SINGLELINE) ? DT_SINGLELINE : DT_WORDBREAK | DT_EDITCONTROL);
  DrawTextW(hdc, text.c_str(), static_cast<int>(text.size()), &rc, flags);
  SelectObject(hdc, old_font);
  return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

namespace {

// One unit of markup layout. run points into the local MarkupText, which outlives every piece;
// line-break pieces carry no text or font.
struct Piece {
  std::wstring text;
  const MarkupRun* run;
  int width = 0, height = 0, ascent = 0;
  HFONT font = nullptr;
  bool line_break = false;
};

}  // namespace

// Parses markup, measures its pieces, wraps them greedily into lines, then aligns, draws and
// collects link boxes. It returns the widest line and the summed line heights, whatever rc's
// height is.
SIZE UiDrawMarkup(HDC hdc, CPaintManagerUI* manager, RECT rc, const std::wstring& text, DWORD color, int font,
                  UINT style, DWORD link_color, DWORD link_hover_color, int hot_link, std::vector<UiLinkBox>* links,
                  bool measure_only) {
  if (links) links->clear();
  MarkupText markup = ParseMarkup(text);
  bool wrap = !(style & DT_SINGLELINE);
  int max_w = rc.right - rc.left;
  HGDIOBJ old_font = SelectObject(hdc, manager->GetFont(font));

  // Cut the runs into pieces: words when wrapping (a piece wider than the
  // line is cut further by characters), whole runs otherwise.
  std::vector<Piece> pieces;
  for (const MarkupRun& run : markup.runs) {
    if (run.line_break) {
      Piece p;
      p.run = &run;
      p.line_break = true;
      pieces.push_back(p);
      continue;
    }
    // A run without its own font index (negative) uses the caller's font index. Metrics are read
    // once per run from the selected variant.
    HFONT f = manager->GetFontVariant(run.font >= 0 ? run.font : font, run.bold, run.italic, run.underline,
                                      run.strike);
    SelectObject(hdc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(hdc, &tm);
    std::vector<std::wstring> parts;
    if (wrap) {
      std::wstring cur;
      for (wchar_t ch : run.text) {
        if (ch == L'\n') {
          if (!cur.empty()) parts.push_back(cur);
          cur.clear();
          parts.push_back(L"\n");
          continue;
        }
        cur.push_back(ch);
        // Break after blanks and after every CJK character.
        if (ch == L' ' || ch >= 0x2E80) {
          parts.push_back(cur);
          cur.clear();
        }
      }
      if (!cur.empty()) parts.push_back(cur);
    } else {
      parts.push_back(run.text);
    }
    for (const std::wstring& part : parts) {
      Piece p;
      p.run = &run;
      if (part == L"\n") {
        p.line_break = true;
        pieces.push_back(p);
        continue;
      }
      p.text = part;
      p.font = f;
      SIZE sz = {0, 0};
      GetTextExtentPoint32W(hdc, part.c_str(), static_cast<int>(part.size()), &sz);
      p.width = sz.cx;
      p.height = tm.tmHeight;
      p.ascent = tm.tmAscent;
      pieces.push_back(p);
    }
  }

  // Lines.
  struct Line {
    size_t first, last;  // [first, last)
    int width = 0, height = 0, ascent = 0;
  };
  std::vector<Line> lines;
  Line line{0, 0};
  TEXTMETRICW base_tm;
  SelectObject(hdc, manager->GetFont(font));
  GetTextMetricsW(hdc, &base_tm);
  // An empty line, such as between two breaks, takes the base font's height so blank lines still
  // take up space.
  auto close_line = [&](size_t end) {
    line.last = end;
    if (line.height == 0) {
      line.height = base_tm.tmHeight;
      line.ascent = base_tm.tmAscent;
    }
    lines.push_back(line);
    line = Line{end, end};
  };
  for (size_t i = 0; i < pieces.size(); i++) {
    Piece& p = pieces[i];
    if (p.line_break) {
      close_line(i);
      // The new line starts after the break piece itself.
      line.first = line.last = i + 1;
      continue;
    }
    // Wrapping happens only once the line has content, so a piece wider than max_w sits alone and
    // overflows to be clipped. For example, with max_w = 100, a 30-pixel piece after 80 pixels
    // starts a new line.
    if (wrap && line.width > 0 && line.width + p.width > max_w) close_line(i);
    line.width += p.width;
    line.height = std::max(line.height, p.height);
    line.ascent = std::max(line.ascent, p.ascent);
  }
  // This always adds a final line, so empty text still measures one base-font line high.
  close_line(pieces.size());

  int total_h = 0, total_w = 0;
  for (const Line& l : lines) {
    total_h += l.height;
    total_w = std::max(total_w, l.width);
  }
  // Place every piece (link boxes are wanted for hit-testing even when
  // only measuring), and draw unless measuring.
  int y = rc.top;
  // Content taller than rc starts at rc.top instead of moving up.
  if (style & DT_VCENTER) y += std::max(0, (static_cast<int>(rc.bottom - rc.top) - total_h) / 2);
  else if (style & DT_BOTTOM) y += std::max(0, static_cast<int>(rc.bottom - rc.top) - total_h);
  SetBkMode(hdc, TRANSPARENT);
  // RestoreDC removes the clip and the fonts and text colours chosen in the loop; SetBkMode is
  // called before SaveDC, so it stays in effect.
  int saved = SaveDC(hdc);
  IntersectClipRect(hdc, rc.left, rc.top, rc.right, rc.bottom);
  for (const Line& l : lines) {
    int x = rc.left;
    if (style & DT_CENTER) x += (max_w - l.width) / 2;
    else if (style & DT_RIGHT) x += max_w - l.width;
    for (size_t i = l.first; i < l.last && i < pieces.size(); i++) {
      const Piece& p = pieces[i];
      if (p.line_break) continue;
      if (!measure_only) {
        DWORD c = color;
        // A run's explicit colour beats link colours, and the link whose index equals hot_link
        // gets the hover colour.
        if (p.run->link >= 0) c = p.run->link == hot_link ? link_hover_color : link_color;
        if (p.run->has_color) c = p.run->color;
        SelectObject(hdc, p.font);
        SetTextColor(hdc, ToColorRef(c));
        // Offsetting by the line's ascent minus the piece's ascent puts mixed font sizes on a
        // common baseline.
        TextOutW(hdc, x, y + l.ascent - p.ascent, p.text.c_str(), static_cast<int>(p.text.size()));
      }
      // Each link piece gives its own box spanning the full line height, so a link split into
      // words or lines yields several boxes with the same index.
      if (links && p.run->link >= 0) links->push_back(UiLinkBox{RECT{x, y, x + p.width, y + l.height}, p.run->link});
      x += p.width;
    }
    y += l.height;
  }
  RestoreDC(hdc, saved);
  SelectObject(hdc, old_font);
  return SIZE{total_w, total_h};
}
