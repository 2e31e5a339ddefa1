// A strip of the mixer window: a windowless panel drawn on the mixer view from its skin picture, with
// an ordered list of skin parts that it hit-tests, hands mouse and key input to, keeps one focused
// part of, shows tool tips for and draws. Part rectangles are strip coordinates; the parts carry the
// strip's origin in the view for drawing.
#pragma once

#include <vector>

#include "editor/kit/skin_parts.h"

class CQnMultiTrackDoc;
class MixerView;

// Strip indices as the view codes them.
inline constexpr int kInputStripIndex = -2;
inline constexpr int kMasterStripIndex = -1;
inline constexpr int kNoStrip = -100;

class MixerStrip : public SkinPartTarget {
 public:
  MixerStrip(MixerView* view, int image);
  ~MixerStrip() override;
  MixerStrip(const MixerStrip&) = delete;
  MixerStrip& operator=(const MixerStrip&) = delete;

  // A text part committed a new text; `code` is the one it was given.
  virtual void OnTextCommand(int code) = 0;
  virtual bool DrawFocus(HDC dc);
  virtual void CreateParts() = 0;
  // The background under `clip` (view coordinates), then the parts.
  virtual void DrawStrip(HDC dc, const RECT& clip);
  // Re-reads every value from the document, the engine and the controller.
  virtual void Update() = 0;
  // The part under the view point (-1 none) and its hit code.
  virtual int HitTest(POINT point, int* part);
  virtual int OnKeyDown(UINT key, UINT repeat, UINT flags);
  virtual int OnKeyUp(UINT key, UINT repeat, UINT flags);
  virtual void OnMouseMove(UINT flags, int x, int y);
  virtual int OnMouseWheel(UINT flags, short delta, int x, int y);
  virtual void OnLButtonDown(UINT flags, int x, int y);
  virtual void OnLButtonUp(UINT flags, int x, int y);
  virtual int OnLButtonDblClk(UINT flags, int x, int y);
  virtual void OnRButtonDown(UINT flags, int x, int y);
  virtual void OnRButtonUp(UINT flags, int x, int y);
  virtual BOOL OnSetCursor(UINT hitTest);
  virtual RECT GetRect();
  virtual SIZE GetSize();
  // Ends a gesture in progress (the view rebuilds).
  virtual void EndDrag() {}
  // The parts that meet `clip` (view coordinates).
  virtual void DrawContents(HDC dc, const RECT& clip) = 0;
  virtual UINT GetToolTipId(int part) = 0;
  virtual POINT GetOrigin() = 0;
  virtual void OnPartDrag(UINT flags, int x, int y) = 0;
  virtual void OnPartPressed(UINT flags, int x, int y) = 0;
  virtual void OnPartReleased(UINT flags, int x, int y) = 0;
  virtual void OnPartRPressed(UINT flags, int x, int y) { OnPartPressed(flags, x, y); }
  virtual void OnPartRReleased(UINT flags, int x, int y) { OnPartReleased(flags, x, y); }

  // One step to the next (or previous) shown tab stop; false, with no focus, off either end.
  bool FocusNextPart(bool forward);
  // The first (or last) shown tab stop becomes the focus; false when there is none.
  bool FocusEdgePart(bool last);
  // Gives every part the strip's origin again (after scrolling or collapsing).
  void Relayout();

  int Image() const { return image_; }
  int FocusPart() const { return focusPart_; }
  void SetFocusPart(int part) { focusPart_ = part; }
  int PressedPart() const { return pressedPart_; }
  int HotPart() const { return hotPart_; }
  bool MetersAtRest() const { return metersAtRest_; }
  const std::vector<SkinPart*>& Parts() const { return parts_; }
  // The focused part's focus rectangle grown by 2 (view coordinates); empty without one.
  RECT FocusArea() const;
  void InvalidateFocus() const;

  void OnNotify(int code) override { OnTextCommand(code); }

 protected:
  bool IsFocusable(int part) const;
  // The view point in strip coordinates.
  POINT ToLocal(int x, int y);
  // Whether a part's rectangle (strip coordinates) meets the view clip.
  bool Meets(const SkinPart& part, const RECT& clip);
  void MoveFocusTo(int part);
  void InvalidatePart(int part, int grow) const;
  HWND Owner() const;
  // The pressed part under the mouse: buttons draw pressed only then.
  bool PressedAndHot(int part) const { return pressedPart_ == part && hotPart_ == part; }

  MixerView* view_;
  CQnMultiTrackDoc* document_;
  RECT toolRect_{};
  bool metersAtRest_ = true;
  int image_;
  int hotPart_ = -1;
  int hotCode_ = 0;
  int focusPart_ = -1;
  int tipPart_ = -1;
  int pressedPart_ = -1;
  std::vector<SkinPart*> parts_;
};

// Draws a button part in one of its states (2 pressed, 4 lit, 1 disabled look) over the strip's
// picture; pictures of four cells hold the pairs normal/pressed and lit/lit-pressed.
void DrawButtonState(HDC dc, SkinButtonPart& button, int background, int state);
// A text part in a skin font and colour, with its text format.
void SetupTextPart(SkinTextPart& text, HWND owner, POINT origin, RECT rect, int font, int colour, UINT format,
                   int background);
