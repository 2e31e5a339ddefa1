/*
 * Implements the button, slider and text parts that a skinned window lays out, paints and feeds
 * with mouse and key input. A part's rect_ is relative to an origin, which is added to reach the
 * owner's client coordinates; a negative originX_ marks a part that is not placed, and its drawing
 * does nothing. Drawing with a null context borrows the owner's, so a part can repaint itself
 * during input. Buttons and sliders are mostly composed off screen, while text is drawn directly
 * and edited through a separate field or dialog.
 */
#include "editor/kit/skin_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "editor/kit/offscreen_dc.h"
#include "editor/kit/skin_images.h"
#include "editor/kit/skin_text_edit.h"
#include "editor/kit/track_label_dialog.h"

namespace {

// ValidateEdit pulls a typed level back to these two bounds.
constexpr double kLevelCeiling = 3.521825;
constexpr double kLevelFloor = -80;

// Runs `draw` on `dc`, or on the owner's context when it is null.
template <typename F>
void OnContext(HWND owner, HDC dc, F&& draw) {
  if (dc) {
    draw(dc);
    return;
  }
  // The borrowed context is released right after the call, so `draw` must not keep it.
  HDC own = GetDC(owner);
  if (!own) return;
  draw(own);
  ReleaseDC(owner, own);
}

// Paints `paint` into a memory context the size of `rect` and copies it to `rect` + origin.
template <typename F>
void Buffered(HDC dc, const RECT& rect, int originX, int originY, F&& paint) {
  // `paint` works from (0, 0), the top-left corner of `rect`; the origin enters just in the final
  // copy. Without a memory context nothing is painted.
  const int w = rect.right - rect.left, h = rect.bottom - rect.top;
  OffscreenDC offscreen;
  HDC memory = offscreen.Create(dc, RECT{0, 0, w, h});
  if (!memory) return;
  paint(memory);
  BitBlt(dc, rect.left + originX, rect.top + originY, w, h, memory, 0, 0, SRCCOPY);
}

RECT Offset(RECT r, int x, int y) {
  OffsetRect(&r, x, y);
  return r;
}

}  // namespace

// ---- SkinPart ----

int SkinPart::OnKeyDown(UINT, UINT, UINT) { return 0; }
void SkinPart::OnLButtonUp(UINT, int, int) {}
void SkinPart::OnLButtonDown(UINT, int, int) {}
void SkinPart::OnLButtonDblClk(UINT, int, int) {}
void SkinPart::OnMouseMove(UINT, int, int) {}
void SkinPart::OnRButtonDown(UINT, int, int) {}
void SkinPart::OnRButtonUp(UINT, int, int) {}
int SkinPart::HitTest(int x, int y) const { return PtInRect(&rect_, POINT{x, y}) ? 1 : 0; }
void SkinPart::SetNotify(SkinPartTarget* target, int code) {
  target_ = target;
  code_ = code;
}

// ---- SkinButtonPart ----

SkinButtonPart::~SkinButtonPart() = default;

// The size comes from the current cell, so SetImage or LoadImageFile has to run first; a later
// picture change does not resize rect_.
void SkinButtonPart::Layout(HWND owner, int originX, int originY, int x, int y) {
  owner_ = owner;
  SetOrigin(originX, originY);
  rect_ = RECT{x, y, x + cellWidth_, y + cellHeight_};
}

// A picture loaded from a file wins over the numbered one, even if its loading failed and it is
// empty. The numbered one is looked up on every call, so no pointer outlives an unloaded skin.
const SkinImage* SkinButtonPart::Picture() const { return own_ ? own_.get() : GetSkinImage(image_); }

void SkinButtonPart::ComputeCell() {
  const SkinImage* picture = Picture();
  const SIZE size = picture ? picture->GetSize() : SIZE{0, 0};
  // The picture holds 2 * pairs_ cells in a row: 120 wide with 2 pairs gives cells of 120 / 4 =
  // 30. Zero pairs makes the whole picture one cell.
  cellWidth_ = pairs_ > 0 ? size.cx / (2 * pairs_) : size.cx;
  cellHeight_ = size.cy;
}

void SkinButtonPart::SetImage(int image, int pairs) {
  image_ = image;
  pairs_ = pairs;
  ComputeCell();
}

void SkinButtonPart::LoadImageFile(const std::string& path, int pairs) {
  own_ = std::make_unique<SkinImage>(path);
  pairs_ = pairs;
  ComputeCell();
}

void SkinButtonPart::Draw(HDC dc, int background, int cell) {
  if (originX_ < 0) return;
  const SkinImage* picture = Picture();
  OnContext(owner_, dc, [&](HDC target) {
    Buffered(target, rect_, originX_, originY_, [&](HDC memory) {
      const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
      // The background is taken at the part's own position, so it continues the surrounding
      // picture without a seam. It is painted even when the button has no picture.
      DrawSkinImagePart(memory, background, 0, 0, w, h, rect_.left, rect_.top);
      if (picture) picture->DrawRegion(memory, 0, 0, cell * cellWidth_, 0, w, h);
    });
  });
}

// Paints the cell straight over what is on the context, with no background and no buffer, unlike
// Draw.
void SkinButtonPart::DrawState(HDC dc, int cell) {
  if (originX_ < 0) return;
  const SkinImage* picture = Picture();
  if (!picture) return;
  OnContext(owner_, dc, [&](HDC target) {
    picture->DrawRegion(target, rect_.left + originX_, rect_.top + originY_, cell * cellWidth_, 0, cellWidth_,
                        cellHeight_);
  });
}

RECT SkinButtonPart::GetImageRect() const {
  if (originX_ < 0) return RECT{};
  return Offset(RECT{rect_.left, rect_.top, rect_.left + cellWidth_, rect_.top + cellHeight_}, originX_, originY_);
}

void SkinButtonPart::GetFocusRect(RECT* rect) const {
  *rect = GetImageRect();
  // An unplaced part keeps the empty rectangle; shrinking it by 4 would turn it inside out.
  if (originX_ < 0) return;
  // The round buttons' focus ring lies outside them, every other one's inside.
  if (image_ >= 68 && image_ <= 73) InflateRect(rect, 2, 2);
  else InflateRect(rect, -4, -4);
}

void SkinButtonPart::InvalidatePart() {
  const RECT r = Offset(rect_, originX_, originY_);
  InvalidateRect(owner_, &r, TRUE);
}

int SkinButtonPart::OnKeyDown(UINT key, UINT, UINT) {
  if (key != VK_SPACE) return 0;
  InvalidatePart();
  return 1;
}

void SkinButtonPart::OnLButtonDown(UINT, int, int) {
  // Capture brings the button release to the owner even when the pointer has left it by then.
  SetCapture(owner_);
  InvalidatePart();
}

void SkinButtonPart::OnLButtonUp(UINT, int, int) {
  ReleaseCapture();
  InvalidatePart();
}

// ---- SkinSliderPart ----

void SkinSliderPart::Layout(HWND owner, int originX, int originY, int x, int y, int width, int height) {
  owner_ = owner;
  SetOrigin(originX, originY);
  rect_ = RECT{x, y, x + width, y + height};
}

// Also resets the limits to the full range, so SetLimits has to come after it. The current value
// is not touched.
void SkinSliderPart::SetRange(int minimum, int maximum, int defaultValue) {
  minimum_ = lower_ = minimum;
  maximum_ = upper_ = maximum;
  default_ = defaultValue;
}

// Ratio still uses the full range, so narrower limits do not change the scale of the track.
void SkinSliderPart::SetLimits(int lower, int upper) {
  lower_ = lower;
  upper_ = upper;
}

int SkinSliderPart::ResetLimits() {
  lower_ = minimum_;
  upper_ = maximum_;
  return maximum_ - minimum_;
}

// Answers 1 when the stored value changed; it neither redraws nor notifies.
int SkinSliderPart::SetValue(int v) {
  v = Clamped(v);
  if (v == value_) return 0;
  value_ = v;
  return 1;
}

// A negative margin or length keeps the present one; the thumb picture is replaced in any case.
int SkinSliderPart::SetMargins(int thumbImage, int marginX, int marginY, int trackLength) {
  thumbImage_ = thumbImage;
  if (marginX >= 0) marginX_ = marginX;
  if (marginY >= 0) marginY_ = marginY;
  if (trackLength >= 0) length_ = trackLength;
  return 1;
}

double SkinSliderPart::Ratio() const {
  if (maximum_ == minimum_) return 0;
  return static_cast<double>(value_ - minimum_) / (maximum_ - minimum_);
}

SIZE SkinSliderPart::Thumb() const { return GetSkinImageSize(thumbImage_); }

// One step is about one pixel of track: a range of 1000 on 100 pixels gives 10, while a range of
// 50 gives 0 and is raised to 1.
int SkinSliderPart::Step() const {
  if (length_ <= 0) return 1;
  return std::max(1, (maximum_ - minimum_) / length_);
}

// The position excludes margins and rect_. A vertical track has its maximum at the top: length
// 100, ratio 0.25 and a thumb 20 high give a centre at y = 75 and a top edge at 65.
POINT SkinSliderPart::GetThumbPos(BOOL centre) const {
  const SIZE t = Thumb();
  const int along = static_cast<int>(std::trunc(Ratio() * length_));
  if (horizontal_) return POINT{along - (centre ? 0 : t.cx / 2), centre ? t.cy / 2 : 0};
  return POINT{centre ? t.cx / 2 : 0, length_ - along - (centre ? 0 : t.cy / 2)};
}

RECT SkinSliderPart::GetThumbRect() const {
  const POINT p = GetThumbPos(FALSE);
  const SIZE t = Thumb();
  const int x = p.x + rect_.left + marginX_, y = p.y + rect_.top + marginY_;
  return RECT{x, y, x + t.cx, y + t.cy};
}

// The inverse of the centred GetThumbPos, for a point in the owner's client coordinates. Points
// past the ends clamp to them, and fractions are cut: range 0 to 10 at ratio 0.59 gives 5.
void SkinSliderPart::SetValueFromPoint(int x, int y) {
  if (length_ <= 0) return;
  double r = horizontal_ ? static_cast<double>(x - marginX_ - originX_ - rect_.left) / length_
                         : static_cast<double>(marginY_ + originY_ + rect_.top + length_ - y) / length_;
  r = std::clamp(r, 0.0, 1.0);
  value_ = Clamped(static_cast<int>(std::trunc(minimum_ + r * (maximum_ - minimum_))));
}

// 1 is the thumb, 2 the rest of the part, 0 outside; the thumb is tested first because it overlaps
// the part.
int SkinSliderPart::HitTest(int x, int y) const {
  const RECT thumb = GetThumbRect();
  if (PtInRect(&thumb, POINT{x, y})) return 1;
  return PtInRect(&rect_, POINT{x, y}) ? 2 : 0;
}

void SkinSliderPart::OnLButtonDown(UINT, int x, int y) {
  saved_ = value_;
  // The thumb centres are compared in pixels. A shift of up to 2 counts as a grab and restores the
  // value, so pressing slightly off centre does not change it.
  const POINT before = GetThumbPos(TRUE);
  SetValueFromPoint(x, y);
  const POINT after = GetThumbPos(TRUE);
  const int moved = horizontal_ ? std::abs(after.x - before.x) : std::abs(after.y - before.y);
  if (moved > 2) {
    // The click jumped: the pointer follows onto the thumb.
    POINT at{after.x + marginX_ + originX_ + rect_.left, after.y + marginY_ + originY_ + rect_.top};
    ClientToScreen(owner_, &at);
    SetCursorPos(at.x, at.y);
  } else {
    // The click grabbed the thumb where it was.
    value_ = saved_;
  }
  const SIZE t = Thumb();
  RECT clip = horizontal_ ? RECT{rect_.left + t.cx / 2, rect_.top + marginY_, rect_.left + t.cx / 2 + length_ + 2,
                                 rect_.top + marginY_ + t.cy}
                          : RECT{rect_.left + marginX_, rect_.top + t.cy / 2, rect_.left + marginX_ + t.cx,
                                 rect_.top + t.cy / 2 + length_ + 2};
  OffsetRect(&clip, originX_, originY_);
  // ClipCursor expects screen coordinates; the two corners are mapped as two points. The clip
  // confines the pointer until OnLButtonUp or CancelDrag lifts it.
  MapWindowPoints(owner_, nullptr, reinterpret_cast<POINT*>(&clip), 2);
  ClipCursor(&clip);
}

void SkinSliderPart::OnMouseMove(UINT flags, int x, int y) {
  if (flags & MK_LBUTTON) {
    SetValueFromPoint(x, y);
    Draw(nullptr);
  }
  lastHit_ = HitTest(x, y);
}

void SkinSliderPart::OnLButtonUp(UINT, int, int) { ClipCursor(nullptr); }

// Goes back to the value saved at the last button press.
void SkinSliderPart::CancelDrag() {
  ClipCursor(nullptr);
  value_ = saved_;
  Draw(nullptr);
}

void SkinSliderPart::OnRButtonUp(UINT, int, int) {
  value_ = Clamped(default_);
  Draw(nullptr);
}

int SkinSliderPart::OnKeyDown(UINT key, UINT repeat, UINT) {
  // A repeat count of 0 still moves once; with a step of 10, a count of 3 moves by 30.
  const int count = static_cast<int>(std::max(1u, repeat));
  switch (key) {
    case VK_HOME: value_ = default_; break;
    case VK_LEFT: case VK_DOWN: value_ = Clamped(value_ - count * Step()); break;
    case VK_UP: case VK_RIGHT: value_ = Clamped(value_ + count * Step()); break;
    default: return 0;
  }
  Draw(nullptr);
  return 1;
}

void SkinSliderPart::Draw(HDC dc) {
  if (originX_ < 0 || background_ == -1) return;
  OnContext(owner_, dc, [&](HDC target) {
    Buffered(target, rect_, originX_, originY_, [&](HDC memory) {
      DrawSkinImagePart(memory, background_, 0, 0, rect_.right - rect_.left, rect_.bottom - rect_.top, rect_.left,
                        rect_.top);
      // The memory context starts at the corner of rect_, so the margins alone are added here.
      const POINT p = GetThumbPos(FALSE);
      DrawSkinImage(memory, thumbImage_, p.x + marginX_, p.y + marginY_);
    });
  });
}

void SkinSliderPart::GetFocusRect(RECT* rect) const {
  if (originX_ < 0) {
    *rect = RECT{};
    return;
  }
  *rect = Offset(rect_, originX_, originY_);
  InflateRect(rect, 2, 2);
}

// ---- SkinTextPart ----

SkinTextPart::~SkinTextPart() { DestroyEdit(); }

void SkinTextPart::Layout(HWND owner, int originX, int originY, int x, int y, int width, int height) {
  owner_ = owner;
  SetOrigin(originX, originY);
  rect_ = RECT{x, y, x + width, y + height};
}

// Mode 0 edits in a field placed over the text; any other mode opens the label dialog.
void SkinTextPart::SetEditMode(int mode) {
  editMode_ = mode;
  flags = mode == 0 ? 1 : 0;
}

void SkinTextPart::Draw(HDC dc) {
  if (originX_ < 0) return;
  OnContext(owner_, dc, [&](HDC target) {
    RECT r = Offset(rect_, originX_, originY_);
    DrawSkinImagePart(target, background_, r.left, r.top, r.right, r.bottom, rect_.left, rect_.top);
    const int oldMode = SetBkMode(target, TRANSPARENT);
    HGDIOBJ oldFont = font_ ? SelectObject(target, font_) : nullptr;
    const COLORREF oldColor = ::SetTextColor(target, color_);
    if ((format_ & DT_END_ELLIPSIS) && (format_ & DT_MODIFYSTRING)) {
      // The drawing may shorten its copy; the stored text stays whole.
      std::string copy = text_;
      // DT_MODIFYSTRING lets DrawText write an ellipsis beyond the given length, so the copy gets
      // 260 spare bytes while the length passed stays that of the text.
      copy.resize(text_.size() + 260, '\0');
      DrawText(target, copy.data(), static_cast<int>(text_.size()), &r, format_);
    } else {
      DrawText(target, text_.c_str(), -1, &r, format_);
    }
    ::SetTextColor(target, oldColor);
    // The context may belong to the caller, so font, colour and background mode are put back.
    if (oldFont) SelectObject(target, oldFont);
    SetBkMode(target, oldMode);
  });
}

void SkinTextPart::GetFocusRect(RECT* rect) const {
  if (originX_ < 0) {
    *rect = RECT{};
    return;
  }
  *rect = Offset(rect_, originX_, originY_);
  InflateRect(rect, 2, 2);
}

void SkinTextPart::StartEdit() {
  if (editMode_ != 0) {
    TrackLabelDialog dialog;
    dialog.SetText(text_);
    // The target is notified when OK was chosen and the text really differs.
    if (dialog.DoModal() == IDOK && dialog.GetText() != text_) {
      text_ = dialog.GetText();
      Notify();
    }
    return;
  }
  if (edit_ && edit_->m_hWnd) return;
  edit_ = SkinTextEdit::Open(this, owner_, Offset(rect_, originX_, originY_), font_, text_.c_str());
}

int SkinTextPart::OnKeyDown(UINT key, UINT, UINT) {
  if (key != VK_RETURN) return 0;
  // With the field already open, Return is reported as not handled and no second edit starts.
  if (editMode_ == 0 && edit_ && edit_->m_hWnd) return 0;
  StartEdit();
  return 1;
}

void SkinTextPart::OnLButtonDblClk(UINT, int, int) {
  if (!readOnly_) StartEdit();
}

void SkinTextPart::DestroyEdit() {
  SkinTextEdit* edit = edit_;
  // Cleared before closing, so a call to AcceptEdit during the close finds no field and takes no
  // text.
  edit_ = nullptr;
  if (!edit) return;
  edit->Orphan();
  edit->Close();
}

void SkinTextPart::OnKillFocus() { DestroyEdit(); }

void SkinTextPart::AcceptEdit() {
  if (edit_ && target_) {
    char text[1024] = {};
    ::GetWindowText(edit_->m_hWnd, text, sizeof(text));
    text_ = text;
    // Forgets the field before notifying, so the target can already start a new edit. Without a
    // target the typed text is dropped.
    edit_ = nullptr;
    Notify();
    return;
  }
  edit_ = nullptr;
}

int SkinTextPart::ValidateEdit() {
  if (!edit_ || !edit_->m_hWnd) return 1;
  char text[256] = {};
  ::GetWindowText(edit_->m_hWnd, text, sizeof(text));
  // Text that is not a number reads as 0, which lies within the bounds and stays as typed. "5" is
  // replaced by "3.521825" and "-100" by "-80.000000"; the field changes, text_ does not.
  const double level = std::atof(text);
  char limit[64] = {};
  if (level > kLevelCeiling) {
    std::snprintf(limit, sizeof(limit), "%f", kLevelCeiling);
    ::SetWindowText(edit_->m_hWnd, limit);
  } else if (level < kLevelFloor) {
    std::snprintf(limit, sizeof(limit), "%f", kLevelFloor);
    ::SetWindowText(edit_->m_hWnd, limit);
  }
  return 1;
}
