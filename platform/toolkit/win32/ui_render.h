// Drawing helpers of the toolkit: colours with alpha, image descriptions
// (source, dest, mask, nine-slice corner, fade), plain text and inline
// markup with links. Any thread, on a DC that thread owns.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

class CPaintManagerUI;

// Fills rc with an 0xAARRGGBB colour: alpha 0 paints nothing, 255 fills,
// anything between blends.
void UiDrawColor(HDC hdc, const RECT& rc, DWORD argb);
void UiDrawRoundColor(HDC hdc, const RECT& rc, SIZE round, DWORD argb);
void UiDrawBorder(HDC hdc, const RECT& rc, int size, SIZE round, DWORD argb);

// Draws an image attribute (bare name or description) relative to the
// control rectangle; false when the image cannot be loaded or parsed.
bool UiDrawImage(HDC hdc, CPaintManagerUI* manager, const RECT& control, const std::wstring& desc);

struct TImageInfo;
// Draws a cached image into dest (whole image, or the source part when
// given), e.g. a thumbnail registered under a file name that an image
// description could not quote.
void UiDrawBitmap(HDC hdc, const TImageInfo& img, const RECT& dest, const RECT* source = nullptr, int fade = 255);

// Text colour alpha is ignored. style: DT_ flags; without DT_SINGLELINE the
// text wraps and DT_VCENTER/DT_BOTTOM still place the block.
void UiDrawText(HDC hdc, CPaintManagerUI* manager, RECT rc, const std::wstring& text, DWORD color, int font,
                UINT style);
SIZE UiMeasureText(HDC hdc, CPaintManagerUI* manager, const std::wstring& text, int font, int max_width,
                   UINT style);

struct UiLinkBox {
  RECT rc;
  int link;
};
// Inline markup (attributes.h). links receives the box of every link piece.
// With measure_only nothing is drawn and the used size is returned.
SIZE UiDrawMarkup(HDC hdc, CPaintManagerUI* manager, RECT rc, const std::wstring& text, DWORD color, int font,
                  UINT style, DWORD link_color, DWORD link_hover_color, int hot_link,
                  std::vector<UiLinkBox>* links, bool measure_only = false);

// A 32-bit top-down DIB section; bits receives its pixels.
HBITMAP UiCreateDib32(int width, int height, uint32_t** bits);
// Decodes PNG, BMP or JPEG bytes into a premultiplied 32-bit DIB; pixels of
// the mask colour become transparent.
HBITMAP UiDecodeImage(const uint8_t* data, size_t size, bool has_mask, DWORD mask, int* width, int* height,
                      bool* alpha);
