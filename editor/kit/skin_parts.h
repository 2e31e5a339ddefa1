// Skin parts: buttons, sliders and text fields painted from skin pictures onto a window they do
// not own (a mixer strip, the surround panner). The owner keeps them, paints them, finds the part
// under the mouse and hands it the events. Mouse points are owner coordinates without the origin;
// drawing adds the origin, which the owner moves when it scrolls a group of parts.
#pragma once

#include <memory>
#include <string>

#include "editor/kit/skin_image.h"
#include "ui/window_functions.h"

class SkinTextEdit;

// What a part tells when the user changed it.
class SkinPartTarget {
 public:
  virtual ~SkinPartTarget() = default;
  virtual void OnNotify(int code) = 0;
};

class SkinPart {
 public:
  SkinPart() = default;
  virtual ~SkinPart() = default;
  SkinPart(const SkinPart&) = delete;
  SkinPart& operator=(const SkinPart&) = delete;

  virtual void GetFocusRect(RECT* rect) const = 0;
  virtual void SetOrigin(int x, int y) = 0;
  virtual void GetRect(RECT* rect) const { *rect = rect_; }
  virtual int OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual void OnLButtonUp(UINT flags, int x, int y);
  virtual void OnLButtonDown(UINT flags, int x, int y);
  virtual void OnLButtonDblClk(UINT flags, int x, int y);
  virtual void OnMouseMove(UINT flags, int x, int y);
  virtual void OnRButtonDown(UINT flags, int x, int y);
  virtual void OnRButtonUp(UINT flags, int x, int y);
  virtual void OnKillFocus() {}
  virtual int HitTest(int x, int y) const;
  virtual void SetNotify(SkinPartTarget* target, int code);

  int visible = 1;
  // The owner moves the focus only to visible tab stops.
  int tabStop = 1;
  // Read by the owner: 1 for a text part that edits in place.
  int flags = 0;

 protected:
  void Notify() {
    if (target_) target_->OnNotify(code_);
  }
  RECT rect_{};
  int code_ = 0;
  SkinPartTarget* target_ = nullptr;
};

class SkinButtonPart : public SkinPart {
 public:
  ~SkinButtonPart() override;
  void Layout(HWND owner, int originX, int originY, int x, int y);
  // The picture holds 2 x `pairs` cells side by side (a single cell for 0 pairs).
  void SetImage(int image, int pairs);
  // A picture of its own, loaded from `path` + ".png" or ".bmp".
  void LoadImageFile(const std::string& pathWithoutExtension, int pairs);
  // Background region of picture `background` under the part, then cell `cell`. A null context
  // draws on the owner's.
  void Draw(HDC dc, int background, int cell);
  void DrawState(HDC dc, int cell);
  RECT GetImageRect() const;

  void GetFocusRect(RECT* rect) const override;
  void SetOrigin(int x, int y) override {
    originX_ = x;
    originY_ = y;
  }
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnLButtonDown(UINT flags, int x, int y) override;
  void OnLButtonUp(UINT flags, int x, int y) override;

  SIZE CellSize() const { return SIZE{cellWidth_, cellHeight_}; }
  int Image() const { return image_; }

 private:
  void ComputeCell();
  const SkinImage* Picture() const;
  void InvalidatePart();

  HWND owner_ = nullptr;
  int originX_ = 0, originY_ = 0;
  int image_ = -1;
  int pairs_ = 0;
  int cellWidth_ = 0, cellHeight_ = 0;
  std::unique_ptr<SkinImage> own_;
};

class SkinSliderPart : public SkinPart {
 public:
  void Layout(HWND owner, int originX, int originY, int x, int y, int width, int height);
  // 0 vertical (the maximum at the top), nonzero horizontal.
  void SetOrientation(int horizontal) { horizontal_ = horizontal; }
  void SetBackground(int image) { background_ = image; }
  void SetRange(int minimum, int maximum, int defaultValue);
  void SetLimits(int lower, int upper);
  int ResetLimits();
  // 1 when the value changed; clamped to the limits.
  int SetValue(int v);
  // Every value but the thumb picture only when 0 or more.
  int SetMargins(int thumbImage, int marginX, int marginY, int trackLength);
  void Draw(HDC dc);
  POINT GetThumbPos(BOOL centre) const;
  RECT GetThumbRect() const;
  void SetValueFromPoint(int x, int y);
  void CancelDrag();

  void GetFocusRect(RECT* rect) const override;
  void SetOrigin(int x, int y) override {
    originX_ = x;
    originY_ = y;
  }
  int HitTest(int x, int y) const override;
  void OnLButtonDown(UINT flags, int x, int y) override;
  void OnMouseMove(UINT flags, int x, int y) override;
  void OnLButtonUp(UINT flags, int x, int y) override;
  void OnRButtonUp(UINT flags, int x, int y) override;
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;

  int Value() const { return value_; }
  int LastHit() const { return lastHit_; }
  int Step() const;

 private:
  double Ratio() const;
  SIZE Thumb() const;
  int Clamped(int v) const { return v > upper_ ? upper_ : v < lower_ ? lower_ : v; }

  int horizontal_ = 0;
  int default_ = 0;
  int minimum_ = 0, maximum_ = 100;
  int value_ = 0;
  int saved_ = 0;
  int lower_ = 0, upper_ = 100;
  int originX_ = 0, originY_ = 0;
  int background_ = -1;
  int thumbImage_ = 0;
  int marginX_ = 0, marginY_ = 0;
  int length_ = 0;
  HWND owner_ = nullptr;
  int lastHit_ = 0;
};

class SkinTextPart : public SkinPart {
 public:
  ~SkinTextPart() override;
  void Layout(HWND owner, int originX, int originY, int x, int y, int width, int height);
  void SetText(const std::string& text) { text_ = text; }
  const std::string& Text() const { return text_; }
  void SetFormat(UINT format) { format_ = format; }
  void SetBackground(int image) { background_ = image; }
  void SetFont(HFONT font) { font_ = font; }
  void SetTextColor(COLORREF color) { color_ = color; }
  // 0 edits in an edit box over the part, anything else in the "Set Track Label" dialog.
  void SetEditMode(int mode);
  void SetReadOnly(int readOnly) { readOnly_ = readOnly; }
  void Draw(HDC dc);
  // Called by the in-place edit once Enter was accepted.
  void AcceptEdit();
  // May rewrite the edit's text; nonzero accepts it. Here: a level in dB, at most 3.521825 and at
  // least -80.
  virtual int ValidateEdit();
  void StartEdit();

  void GetFocusRect(RECT* rect) const override;
  void SetOrigin(int x, int y) override {
    originX_ = x;
    originY_ = y;
  }
  int OnKeyDown(UINT key, UINT repeat, UINT flags) override;
  void OnLButtonDblClk(UINT flags, int x, int y) override;
  void OnKillFocus() override;

  SkinTextEdit* Edit() const { return edit_; }
  // The edit clears it when its window goes.
  void ForgetEdit(SkinTextEdit* edit) {
    if (edit_ == edit) edit_ = nullptr;
  }

 private:
  void DestroyEdit();

  std::string text_;
  UINT format_ = 5;
  int background_ = 0;
  HWND owner_ = nullptr;
  int originX_ = 0, originY_ = 0;
  HFONT font_ = nullptr;
  COLORREF color_ = 0;
  int editMode_ = 0;
  int readOnly_ = 0;
  SkinTextEdit* edit_ = nullptr;
};
