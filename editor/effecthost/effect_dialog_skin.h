// The skinned look of the effect dialogs: a background brush (the tiled background picture, or a
// solid skin colour), owner-drawn push buttons and tabs on it, transparent control colours, and the
// skinned caption when the skin's frame pictures are there.
#pragma once

#include <memory>

#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/owner_drawn_tabs.h"

class CaptionSkin;
class CWnd;

class EffectDialogSkin {
 public:
  EffectDialogSkin();
  ~EffectDialogSkin();
  EffectDialogSkin(const EffectDialogSkin&) = delete;
  EffectDialogSkin& operator=(const EffectDialogSkin&) = delete;

  // Background of the client's size from skin picture 122 (pattern), or of skin colour 55 (solid)
  // when `picture` is false or the picture is missing; binds the caption skin to the window.
  void Attach(CWnd* dialog, bool picture);
  // Lets go of the brush, the bitmap and the caption skin (WM_DESTROY).
  void Detach();

  // WM_CTLCOLOR*: the brush for message boxes, buttons, the dialog, scroll bars and statics (with a
  // transparent text background); null for edits and list boxes, which keep the defaults.
  HBRUSH CtlColor(UINT message, HDC dc) const;
  // WM_DRAWITEM of an owner-drawn push button or tab; false for anything else.
  bool DrawItem(CWnd* dialog, const DRAWITEMSTRUCT* item) const;
  // The skin picture of a button face: the preset buttons have their own.
  static int ButtonPicture(UINT id, bool disabled, bool pushed);
  // The non-client messages, when the caption skin draws the frame; false leaves them to the
  // default handling.
  bool NonClient(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
  bool PreTranslate(MSG* msg);
  HBRUSH Brush() const { return brush_; }

  static constexpr UINT kDeletePresetButton = 5262;
  static constexpr UINT kAddPresetButton = 5266;

 private:
  std::unique_ptr<CaptionSkin> caption_;
  bool captionLive_ = false;
  HBITMAP bitmap_ = nullptr;
  HBRUSH brush_ = nullptr;
};
