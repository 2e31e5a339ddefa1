/*
 * Builds and keeps one background bitmap and a pattern brush made from it, and replaces both
 * together when the client rectangle asked about is no longer the remembered one.
 */
#include "effects/framework/skin_background.h"

#include "effects/skin/skin_images.h"
#include "ui/geometry.h"

namespace vs::fx {

namespace {

// The client rectangle the bitmap was built for, one per plug-in.
RECT gBuiltFor{0, 0, 0, 0};

}  // namespace

SkinBackground::SkinBackground() : top_(LoadSkinImage(SKIN_SHEET_TOP)), bottom_(LoadSkinImage(SKIN_SHEET_BOTTOM)) {}

SkinBackground::~SkinBackground() { Free(); }

void SkinBackground::Free() {
  if (brush_) DeleteObject(brush_);
  if (bitmap_) DeleteObject(bitmap_);
  brush_ = nullptr;
  bitmap_ = nullptr;
}

HBITMAP SkinBackground::GetBitmap(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  if ((bitmap_ && EqualRect(&client, &gBuiltFor)) || IsRectEmpty(&client)) return bitmap_;
  gBuiltFor = client;
  Free();
  bitmap_ = CreateBackgroundBitmap(nullptr, top_.get(), bottom_.get(), client.right - client.left,
                                   client.bottom - client.top);
  // Free has already cleared both handles, so after a failed build the null bitmap makes the next
  // call try again.
  if (!bitmap_) return nullptr;
  brush_ = CreatePatternBrush(bitmap_);
  return bitmap_;
}

}  // namespace vs::fx
