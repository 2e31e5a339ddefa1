/*
 * Draws scroll bar parts from a process-wide set of bitmaps. LoadScrollBarSkins must fill the set
 * first; DrawSkinScrollBarPart then picks a bitmap by direction, part and state and passes it to
 * the arrow, page or thumb routine. Pages and thumbs are first built at the right length in a
 * temporary bitmap, then stretched onto the target. GDI lets a bitmap be selected into only one
 * context at a time, so the Selected helper's scopes matter throughout.
 */
#include "editor/kit/scroll_bar_skins.h"

#include <array>

#include "editor/kit/skin_images.h"

namespace {

// These are both the skin image numbers and the bounds of the array, where image n sits at index n
// - 105.
constexpr int kFirst = 105, kLast = 118;

// Process-wide for the run; a second load replaces the bitmaps.
std::array<HBITMAP, kLast - kFirst + 1>& Bitmaps() {
  static std::array<HBITMAP, kLast - kFirst + 1> bitmaps{};
  return bitmaps;
}

// A memory context holding a bitmap for the length of a call.
class Selected {
 public:
  Selected(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like)) {
    if (dc_ && bitmap) previous_ = SelectObject(dc_, bitmap);
  }
  ~Selected() {
    // The old bitmap goes back in before the context is deleted, which frees the held bitmap for
    // deletion or another selection.
    if (previous_) SelectObject(dc_, previous_);
    if (dc_) DeleteDC(dc_);
  }
  Selected(const Selected&) = delete;
  Selected& operator=(const Selected&) = delete;
  // Null if either the context or the selection failed, so callers need one test.
  HDC dc() const { return previous_ ? dc_ : nullptr; }

 private:
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
};

void Stretch(HDC dc, const RECT& to, HBITMAP bitmap, int sx, int sy, int sw, int sh) {
  Selected source(dc, bitmap);
  if (!source.dc()) return;
  StretchBlt(dc, to.left, to.top, to.right - to.left, to.bottom - to.top, source.dc(), sx, sy, sw, sh, SRCCOPY);
}

// The bitmap stretched along the bar to `length`, keeping its thickness; the caller deletes it.
HBITMAP Lengthened(HDC dc, HBITMAP bitmap, bool horizontal, int length) {
  const SIZE size = GetBitmapSize(bitmap);
  const int w = horizontal ? length : size.cx, h = horizontal ? size.cy : length;
  if (w <= 0 || h <= 0) return nullptr;
  HBITMAP work = CreateCompatibleBitmap(dc, w, h);
  Selected target(dc, work);
  if (!target.dc()) {
    // Selection failed here, so the bitmap is in no context and can be deleted at once.
    if (work) DeleteObject(work);
    return nullptr;
  }
  Stretch(target.dc(), RECT{0, 0, w, h}, bitmap, 0, 0, size.cx, size.cy);
  return work;
}

void DrawArrow(HDC dc, const RECT& rect, HBITMAP bitmap, UINT state) {
  const SIZE size = GetBitmapSize(bitmap);
  // The bitmap holds four equal cells side by side. At a width of 68 a cell is 17 wide, and the
  // selected state, cell 2, starts at x 34.
  const int cell = size.cx / 4;
  if (cell <= 0) return;
  Stretch(dc, rect, bitmap, skin::ScrollBarCell(state) * cell, 0, cell, size.cy);
}

void DrawPage(HDC dc, const RECT& rect, HBITMAP bitmap, bool horizontal) {
  const int length = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
  HBITMAP work = Lengthened(dc, bitmap, horizontal, length);
  if (!work) return;
  const SIZE size = GetBitmapSize(work);
  Stretch(dc, rect, work, 0, 0, size.cx, size.cy);
  DeleteObject(work);
}

void DrawThumb(HDC dc, const RECT& rect, bool horizontal) {
  HBITMAP start = GetScrollBarSkin(horizontal ? 107 : 114);
  HBITMAP centre = GetScrollBarSkin(horizontal ? 108 : 115);
  HBITMAP end = GetScrollBarSkin(horizontal ? 109 : 116);
  const int length = horizontal ? rect.right - rect.left : rect.bottom - rect.top;
  HBITMAP work = Lengthened(dc, centre, horizontal, length);
  if (!work) return;
  const SIZE size = GetBitmapSize(work);
  {
    // This scope must close before the final Stretch, which selects the same bitmap into another
    // context.
    Selected target(dc, work);
    if (target.dc()) {
      const SIZE s = GetBitmapSize(start), e = GetBitmapSize(end);
      // The caps are copied unscaled over the stretched centre, so they keep their shape at any
      // thumb length: a 5 wide end cap on a 100 wide thumb starts at x 95.
      if (Selected cap(dc, start); cap.dc()) BitBlt(target.dc(), 0, 0, s.cx, s.cy, cap.dc(), 0, 0, SRCCOPY);
      if (Selected cap(dc, end); cap.dc()) {
        if (horizontal) BitBlt(target.dc(), size.cx - e.cx, 0, e.cx, e.cy, cap.dc(), 0, 0, SRCCOPY);
        else BitBlt(target.dc(), 0, size.cy - e.cy, e.cx, e.cy, cap.dc(), 0, 0, SRCCOPY);
      }
    }
  }
  Stretch(dc, rect, work, 0, 0, size.cx, size.cy);
  DeleteObject(work);
}

}  // namespace

namespace skin {
int ScrollBarCell(UINT state) {
  // The order sets the priority: a part both hot and selected shows cell 0, and one both selected
  // and disabled shows cell 2.
  if (state & kStateHot) return 0;
  if (state & kStateSelected) return 2;
  if (state & kStateDisabled) return 1;
  return 0;
}
}  // namespace skin

BOOL LoadScrollBarSkins() {
  for (int n = kFirst; n <= kLast; ++n) {
    HBITMAP& slot = Bitmaps()[static_cast<size_t>(n - kFirst)];
    // Each slot is emptied before its new image is fetched. If image 110 fails, 105 to 109 are
    // new, 110 is null and later slots keep their earlier bitmaps.
    if (slot) DeleteObject(slot);
    slot = nullptr;
    SkinImage* image = GetSkinImage(n);
    if (!image || !image->Image()) return FALSE;
    HBITMAP made = nullptr;
    // GetHBITMAP creates a bitmap that the caller owns, here the table; transparent pixels are
    // blended against opaque black.
    const Gdiplus::Status status = image->Image()->Bitmap()->GetHBITMAP(Gdiplus::Color(0xFF000000), &made);
    if (!image->Image()->Keep(status) || !made) return FALSE;
    slot = made;
  }
  return TRUE;
}

// The table keeps ownership, so callers must not delete the handle, and a reload makes it stale.
HBITMAP GetScrollBarSkin(int n) {
  if (n < kFirst || n > kLast) return nullptr;
  return Bitmaps()[static_cast<size_t>(n - kFirst)];
}

BOOL DrawSkinScrollBarPart(HDC dc, const RECT& rect, UINT bar, UINT part, UINT state) {
  if (!dc || rect.right <= rect.left || rect.bottom <= rect.top) return TRUE;
  if (bar == skin::kBarSizeBox) {
    HBRUSH fill = CreateSolidBrush(0x0000ff);
    FillRect(dc, &rect, fill);
    DeleteObject(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, 0xb3b3b3);
    HGDIOBJ old = SelectObject(dc, pen);
    // Draws the left and top edges only. LineTo leaves out its end point, so the stroke to
    // rect.right stays inside the rectangle.
    MoveToEx(dc, rect.left, rect.bottom - 1, nullptr);
    LineTo(dc, rect.left, rect.top);
    LineTo(dc, rect.right, rect.top);
    // The pen must be out of the context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
    return TRUE;
  }
  if (bar != skin::kBarHorizontal && bar != skin::kBarVertical) return TRUE;
  const bool horizontal = bar == skin::kBarHorizontal;
  switch (part) {
    case skin::kPartLeftUp:
      DrawArrow(dc, rect, GetScrollBarSkin(horizontal ? 105 : 112), state);
      break;
    case skin::kPartRightDown:
      DrawArrow(dc, rect, GetScrollBarSkin(horizontal ? 106 : 113), state);
      break;
    case skin::kPartPageLeftUp:
    case skin::kPartPageRightDown: {
      // For page areas the disabled state selects a different bitmap, not a cell within one as for
      // arrows.
      const bool empty = (state & skin::kStateDisabled) != 0;
      DrawPage(dc, rect, GetScrollBarSkin(horizontal ? (empty ? 111 : 110) : (empty ? 118 : 117)), horizontal);
      break;
    }
    case skin::kPartThumb:
      DrawThumb(dc, rect, horizontal);
      break;
    default:
      break;
  }
  return TRUE;
}
