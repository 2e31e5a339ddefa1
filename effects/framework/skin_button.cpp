/*
 * Paints an owner-drawn button in the order background, face, caption, focus frame, with the
 * caption colour taken from the disabled state and put back at the end.
 */
#include "effects/framework/skin_button.h"

#include "effects/skin/skin_images.h"
#include "ui/geometry.h"

namespace vs::fx {

namespace {

constexpr COLORREF kDisabledText = RGB(192, 192, 192);

}  // namespace

SkinButton::SkinButton() : up_(LoadSkinImage(SKIN_BUTTON_UP)), down_(LoadSkinImage(SKIN_BUTTON_DOWN)) {}

void SkinButton::DrawItem(HWND dialog, int, const DRAWITEMSTRUCT* item, HBITMAP background) {
  if (!item || !item->hDC) return;
  HDC dc = item->hDC;
  const COLORREF oldText = SetTextColor(dc, (item->itemState & ODS_DISABLED) ? kDisabledText : RGB(0, 0, 0));
  RECT r = item->rcItem;
  if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    // A press or release swaps one face for the other, so the page is copied in first; otherwise
    // the old face would remain wherever the new one is transparent.
    if ((item->itemAction & ODA_SELECT) && background) {
      POINT at{r.left, r.top};
      MapWindowPoints(item->hwndItem, dialog, &at, 1);
      HDC source = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(source, background);
      BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, at.x, at.y, SRCCOPY);
      SelectObject(source, old);
      DeleteDC(source);
    }
    DrawImageStretched(dc, (item->itemState & ODS_SELECTED) ? down_.get() : up_.get(), r.left, r.top, r.right,
                       r.bottom);
    char text[257] = {};
    GetWindowText(item->hwndItem, text, sizeof text);
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
    SetBkMode(dc, oldMode);
  }
  if ((item->itemAction & ODA_FOCUS) || (item->itemState & ODS_FOCUS)) {
    r = item->rcItem;
    r.right -= 2;
    r.bottom -= 2;
    // A button of 80 x 24 gets its frame from (3, 3) to (75, 19): two pixels off the right and
    // bottom, then three off each side.
    InflateRect(&r, -3, -3);
    DrawFocusRect(dc, &r);
  }
  SetTextColor(dc, oldText);
}

}  // namespace vs::fx
