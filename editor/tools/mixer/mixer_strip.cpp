/*
 * Implements the common behaviour of a mixer strip, which has no window of its own and paints and
 * takes input through the view. The press handlers hit-test first, which records the hot part,
 * then move the focus, hand the event to the part and last call a hook of the derived strip.
 * Drawing lays down the skin picture and leaves the parts to the derived strip. The part list
 * holds plain pointers that this class does not delete.
 */
#include "editor/tools/mixer/mixer_strip.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/kit/skin_images.h"
#include "editor/tools/mixer/mixer_view.h"

namespace {
RECT Moved(RECT r, POINT by) {
  OffsetRect(&r, by.x, by.y);
  return r;
}
}  // namespace

// The document is read from the view once, here, so a strip must be recreated when the view turns
// to another document.
MixerStrip::MixerStrip(MixerView* view, int image)
    : view_(view), document_(view ? view->Document() : nullptr), image_(image) {}

MixerStrip::~MixerStrip() = default;

HWND MixerStrip::Owner() const { return view_ ? view_->m_hWnd : nullptr; }

POINT MixerStrip::ToLocal(int x, int y) {
  const POINT o = GetOrigin();
  return POINT{x - o.x, y - o.y};
}

// The rectangle is grown by 2, so a part that ends one pixel short of the clip still counts as
// met.
bool MixerStrip::Meets(const SkinPart& part, const RECT& clip) {
  RECT r{};
  part.GetRect(&r);
  r = Moved(r, GetOrigin());
  InflateRect(&r, 2, 2);
  RECT common{};
  return IntersectRect(&common, &r, &clip) != FALSE;
}

// The range check matters because focusPart_ is -1 without a focus and, inside FocusEdgePart,
// briefly parts_.size().
bool MixerStrip::IsFocusable(int part) const {
  if (part < 0 || part >= static_cast<int>(parts_.size())) return false;
  return parts_[part]->visible && parts_[part]->tabStop;
}

RECT MixerStrip::FocusArea() const {
  RECT r{};
  if (!IsFocusable(focusPart_)) return r;
  parts_[focusPart_]->GetFocusRect(&r);
  if (IsRectEmpty(&r)) return RECT{};
  InflateRect(&r, 2, 2);
  return r;
}

void MixerStrip::InvalidateFocus() const {
  const RECT r = FocusArea();
  if (!IsRectEmpty(&r) && Owner()) InvalidateRect(Owner(), &r, FALSE);
}

void MixerStrip::InvalidatePart(int part, int grow) const {
  if (part < 0 || part >= static_cast<int>(parts_.size()) || !Owner()) return;
  RECT r{};
  parts_[part]->GetRect(&r);
  r = Moved(r, const_cast<MixerStrip*>(this)->GetOrigin());
  InflateRect(&r, grow, grow);
  InvalidateRect(Owner(), &r, FALSE);
}

bool MixerStrip::DrawFocus(HDC dc) {
  if (!IsFocusable(focusPart_)) return false;
  RECT r{};
  parts_[focusPart_]->GetFocusRect(&r);
  if (IsRectEmpty(&r)) return false;
  DrawFocusRect(dc, &r);
  return true;
}

void MixerStrip::DrawStrip(HDC dc, const RECT& clip) {
  const POINT o = GetOrigin();
  const SIZE size = GetSize();
  RECT strip{o.x, o.y, o.x + size.cx, o.y + size.cy};
  RECT area{};
  if (!IntersectRect(&area, &strip, &clip)) return;
  // The last two arguments are the offset into the picture: with the strip at x 200 and a clip
  // from 230, drawing starts at picture column 30.
  DrawSkinImagePart(dc, image_, area.left, area.top, area.right, area.bottom, area.left - o.x, area.top - o.y);
  DrawContents(dc, area);
}

void MixerStrip::Relayout() {
  const POINT o = GetOrigin();
  for (SkinPart* part : parts_) part->SetOrigin(o.x, o.y);
}

// The first part in list order that reports a hit wins, so the order of parts_ decides between
// overlapping parts. The call also sets hotPart_, even when no part pointer is passed. A miss
// returns -1, not 0.
int MixerStrip::HitTest(POINT point, int* part) {
  const POINT local = ToLocal(point.x, point.y);
  for (int i = 0; i < static_cast<int>(parts_.size()); ++i) {
    const int code = parts_[i]->HitTest(local.x, local.y);
    if (code) {
      hotPart_ = i;
      if (part) *part = i;
      return code;
    }
  }
  hotPart_ = -1;
  if (part) *part = -1;
  return -1;
}

bool MixerStrip::FocusNextPart(bool forward) {
  const int n = static_cast<int>(parts_.size());
  for (int i = focusPart_ + (forward ? 1 : -1); i >= 0 && i < n; i += forward ? 1 : -1) {
    if (IsFocusable(i)) {
      focusPart_ = i;
      return true;
    }
  }
  focusPart_ = -1;
  return false;
}

// Starts just outside the list, so the step in FocusNextPart lands on the first or last part.
bool MixerStrip::FocusEdgePart(bool last) {
  focusPart_ = last ? static_cast<int>(parts_.size()) : -1;
  return FocusNextPart(!last);
}

// The old part's area is invalidated before focusPart_ changes, because InvalidateFocus works from
// that field. A part that is no tab stop can still take the focus and get keys; it just shows no
// frame.
void MixerStrip::MoveFocusTo(int part) {
  if (part < 0 || part == focusPart_) return;
  if (focusPart_ >= 0 && focusPart_ < static_cast<int>(parts_.size())) {
    parts_[focusPart_]->OnKillFocus();
    InvalidateFocus();
  }
  focusPart_ = part;
  if (IsFocusable(part)) InvalidateFocus();
}

int MixerStrip::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  if (key == VK_TAB) {
    if (focusPart_ >= 0 && focusPart_ < static_cast<int>(parts_.size())) {
      parts_[focusPart_]->OnKillFocus();
      InvalidateFocus();
    }
    const bool backward = GetKeyState(VK_SHIFT) < 0;
    // At either end FocusNextPart has already dropped this strip's focus, and the view picks the
    // next strip.
    if (!FocusNextPart(!backward)) {
      if (view_) view_->MoveFocus(backward);
      return 1;
    }
    InvalidateFocus();
    return 1;
  }
  if (focusPart_ < 0 || focusPart_ >= static_cast<int>(parts_.size())) return 0;
  return parts_[focusPart_]->OnKeyDown(key, repeat, flags);
}

int MixerStrip::OnKeyUp(UINT, UINT, UINT) { return 1; }

void MixerStrip::OnMouseMove(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  // The tip is replaced only when the mouse reaches another part, not on each move within one; a
  // string id of 0 means no tip.
  if (view_ && part != tipPart_) {
    view_->ClearToolTips();
    tipPart_ = part;
    const UINT id = part >= 0 ? GetToolTipId(part) : 0;
    if (id) {
      RECT r{};
      parts_[part]->GetRect(&r);
      toolRect_ = Moved(r, GetOrigin());
      view_->AddToolTip(toolRect_, id);
    }
  }
  if (flags & MK_LBUTTON) OnPartDrag(flags, x, y);
}

int MixerStrip::OnMouseWheel(UINT, short, int, int) { return 0; }

void MixerStrip::OnLButtonDown(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  if (part >= 0) MoveFocusTo(part);
  pressedPart_ = hotPart_;
  if (part >= 0) {
    const POINT local = ToLocal(x, y);
    parts_[part]->OnLButtonDown(flags, x, y);
    (void)local;
  }
  OnPartPressed(flags, x, y);
}

void MixerStrip::OnLButtonUp(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  // The release goes to the part that was pressed, even if the mouse has left it. HitTest has just
  // refreshed hotPart_, so OnPartReleased can still use PressedAndHot to see whether the button
  // came up over the same part.
  if (pressedPart_ >= 0) {
    parts_[pressedPart_]->OnLButtonUp(flags, x, y);
    OnPartReleased(flags, x, y);
  }
  pressedPart_ = -1;
}

int MixerStrip::OnLButtonDblClk(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  if (part < 0) return 0;
  MoveFocusTo(part);
  const POINT local = ToLocal(x, y);
  parts_[part]->OnLButtonDblClk(flags, local.x, local.y);
  return 1;
}

void MixerStrip::OnRButtonDown(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  if (part >= 0) MoveFocusTo(part);
  pressedPart_ = hotPart_;
  if (part >= 0) parts_[part]->OnRButtonDown(flags, x, y);
  OnPartRPressed(flags, x, y);
}

void MixerStrip::OnRButtonUp(UINT flags, int x, int y) {
  int part = -1;
  hotCode_ = HitTest(POINT{x, y}, &part);
  if (pressedPart_ >= 0) {
    parts_[pressedPart_]->OnRButtonUp(flags, x, y);
    OnPartRReleased(flags, x, y);
  }
  pressedPart_ = -1;
}

BOOL MixerStrip::OnSetCursor(UINT) { return FALSE; }

SIZE MixerStrip::GetSize() { return GetSkinImageSize(image_); }

RECT MixerStrip::GetRect() {
  const POINT o = GetOrigin();
  const SIZE s = GetSize();
  return RECT{o.x, o.y, o.x + s.cx, o.y + s.cy};
}

void DrawButtonState(HDC dc, SkinButtonPart& button, int background, int state) {
  if (!button.visible) return;
  const SkinImage* picture = GetSkinImage(button.Image());
  const SIZE cell = button.CellSize();
  const int cells = picture && cell.cx > 0 ? picture->GetSize().cx / cell.cx : 1;
  // With more than four cells the state is the cell index itself. For lit and pressed (6), a
  // four-cell picture uses cell 3 and a two-cell picture cell 1, since two cells can show only the
  // pressed bit. A single cell serves for any state.
  int index = state;
  if (cells <= 4) index = (state & 4 ? 2 : 0) + (state & 2 ? 1 : 0);
  if (cells <= 2) index = state & 2 ? 1 : 0;
  if (index >= cells) index = cells - 1;
  button.Draw(dc, background, index < 0 ? 0 : index);
}

void SetupTextPart(SkinTextPart& text, HWND owner, POINT origin, RECT rect, int font, int colour, UINT format,
                   int background) {
  text.Layout(owner, origin.x, origin.y, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  CFont* f = GetStaticGdiObject(font);
  text.SetFont(f ? static_cast<HFONT>(f->GetSafeHandle()) : nullptr);
  text.SetTextColor(GetSkinColor(colour));
  text.SetFormat(format);
  text.SetBackground(background);
}
