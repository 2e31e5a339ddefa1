/*
 * Paints the effect dialogs' background, buttons and tabs from skin pictures and passes frame
 * messages on to the caption object. Attach creates one background brush, which CtlColor hands out
 * and DrawItem paints with, so controls and dialog match. Attach also decides whether the caption
 * is live; before it, and after Detach, NonClient and PreTranslate decline everything.
 */
#include "editor/effecthost/effect_dialog_skin.h"

#include "editor/kit/caption_skin.h"
#include "editor/kit/skin_images.h"
#include "ui/dialogs.h"
#include "ui/framework/wnd.h"
#include "ui/window_functions.h"

namespace {

constexpr int kBackgroundPicture = 122;
constexpr int kSolidColour = 55;
constexpr int kTextColour = 16;
constexpr int kDisabledTextColour = 18;

// Copies the background bitmap's pixels under the control into `dc`.
void FillFromBackground(HDC dc, HBITMAP bitmap, HBRUSH brush, HWND control, const RECT& rect) {
  if (bitmap) {
    // The control's own origin in its parent's client coordinates. A button at (40, 200) with a
    // rectangle starting at (0, 0) copies from (40, 200) of the bitmap, so the picture runs on
    // under it without a seam.
    POINT origin{0, 0};
    ::MapWindowPoints(control, ::GetParent(control), &origin, 1);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, bitmap);
    BitBlt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, source, origin.x + rect.left,
           origin.y + rect.top, SRCCOPY);
    // The bitmap must leave the device context before that is deleted; GDI refuses to delete a
    // bitmap that is still selected, which Detach does later.
    SelectObject(source, old);
    DeleteDC(source);
  } else if (brush) {
    FillRect(dc, &rect, brush);
  }
}

}  // namespace

EffectDialogSkin::EffectDialogSkin() : caption_(std::make_unique<CaptionSkin>()) { caption_->Attach("frame", 1); }

EffectDialogSkin::~EffectDialogSkin() { Detach(); }

// The window must exist and have its final size, because the bitmap is made for the client area as
// it is now. The handles are overwritten, so call Detach before attaching again.
void EffectDialogSkin::Attach(CWnd* dialog, bool picture) {
  RECT client{};
  ::GetClientRect(dialog->m_hWnd, &client);
  if (picture) bitmap_ = CreateSkinTileBitmap(nullptr, kBackgroundPicture, client.right, client.bottom);
  brush_ = bitmap_ ? CreatePatternBrush(bitmap_) : CreateSolidBrush(GetSkinColor(kSolidColour));
  // The frame is skinned only when the skin has its frame pictures.
  captionLive_ = caption_ && caption_->PartImage(CaptionSkin::kCaptionPart) != nullptr;
  if (captionLive_) caption_->SetOwner(dialog);
}

// Nulls the handles, so the destructor's call after an earlier Detach finds nothing left to
// delete.
void EffectDialogSkin::Detach() {
  if (caption_) caption_->SetOwner(nullptr);
  captionLive_ = false;
  if (brush_) DeleteObject(brush_);
  if (bitmap_) DeleteObject(bitmap_);
  brush_ = nullptr;
  bitmap_ = nullptr;
}

HBRUSH EffectDialogSkin::CtlColor(UINT message, HDC dc) const {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      if (!brush_) return nullptr;
      // Without this, text would be drawn on a solid box over the background. The returned brush
      // stays owned by this object; the caller must not delete it.
      SetBkMode(dc, TRANSPARENT);
      return brush_;
    default:
      return nullptr;
  }
}

// Disabled wins over pushed for the two preset buttons. Other buttons have no disabled picture: a
// disabled one that is not pushed gets 123, and only its text colour shows the state.
int EffectDialogSkin::ButtonPicture(UINT id, bool disabled, bool pushed) {
  if (id == kDeletePresetButton) return disabled ? 130 : (pushed ? 129 : 128);
  if (id == kAddPresetButton) return disabled ? 127 : (pushed ? 126 : 125);
  return pushed ? 124 : 123;
}

bool EffectDialogSkin::DrawItem(CWnd* dialog, const DRAWITEMSTRUCT* item) const {
  if (!item) return false;
  HDC dc = item->hDC;
  RECT rect = item->rcItem;
  if (item->CtlType == ODT_TAB) {
    if (item->itemAction & ODA_DRAWENTIRE) {
      if (brush_) FillRect(dc, &rect, brush_);
      char text[129] = {};
      TCITEM tab{};
      tab.mask = TCIF_TEXT;
      tab.pszText = text;
      // One less than the buffer, so the last of the 129 zeroed bytes always ends the text.
      tab.cchTextMax = sizeof(text) - 1;
      ::SendMessage(item->hwndItem, TCM_GETITEM, item->itemID, reinterpret_cast<LPARAM>(&tab));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSkinColor(kTextColour));
      DrawText(dc, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    // DrawFocusRect inverts pixels, so drawing the same rectangle twice removes it. A pass for
    // ODA_FOCUS alone, after the tab has lost the focus, thus takes the old frame off.
    if ((item->itemAction & ODA_FOCUS) || (item->itemState & ODS_FOCUS)) {
      RECT focus = rect;
      InflateRect(&focus, -4, -4);
      DrawFocusRect(dc, &focus);
    }
    return true;
  }
  if (item->CtlType != ODT_BUTTON) return false;
  const bool disabled = (item->itemState & ODS_DISABLED) != 0;
  const bool pushed = (item->itemState & ODS_SELECTED) != 0;
  if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    // The background goes down first, so whatever the button picture leaves uncovered shows the
    // dialog's picture or colour.
    FillFromBackground(dc, bitmap_, brush_, item->hwndItem, rect);
    const int picture = ButtonPicture(item->CtlID, disabled, pushed);
    DrawSkinImageStretched(dc, picture, rect.left, rect.top, rect.right, rect.bottom);
    char text[256] = {};
    ::GetWindowText(item->hwndItem, text, sizeof(text));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSkinColor(disabled ? kDisabledTextColour : kTextColour));
    DrawText(dc, text, -1, &rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  }
  if ((item->itemAction & ODA_FOCUS) || (item->itemState & ODS_FOCUS)) {
    HWND window = dialog->m_hWnd;
    if (item->itemState & ODS_FOCUS) {
      RECT focus = rect;
      // Keeps the frame inside the button's edge: a face from (0, 0) to (80, 24) gets a focus
      // rectangle from (4, 4) to (74, 18).
      focus.right -= 2;
      focus.bottom -= 2;
      InflateRect(&focus, -4, -4);
      DrawFocusRect(dc, &focus);
      ::SendMessage(window, DM_SETDEFID, item->CtlID, 0);
    } else {
      // The default button follows the focus, so Enter presses the focused button. When the focus
      // leaves, the default returns to OK, or to Cancel if OK is missing or disabled.
      HWND ok = ::GetDlgItem(window, IDOK);
      ::SendMessage(window, DM_SETDEFID, ok && ::IsWindowEnabled(ok) ? IDOK : IDCANCEL, 0);
    }
  }
  return true;
}

// The result is written only when true is returned; after false the caller must supply its own.
bool EffectDialogSkin::NonClient(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (!captionLive_) return false;
  switch (message) {
    case WM_NCPAINT:
      caption_->Paint(caption_->HotPart());
      *result = 0;
      return true;
    case WM_NCACTIVATE:
      *result = caption_->OnNcActivate(static_cast<BOOL>(wParam));
      return true;
    case WM_NCCALCSIZE:
      caption_->OnNcCalcSize(static_cast<BOOL>(wParam), reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam));
      *result = 0;
      return true;
    // These macros keep the sign, which matters on a monitor left of or above the primary one: a
    // low word of 0xFFF6 is x = -10, not 65526.
    case WM_NCHITTEST:
      *result = caption_->OnNcHitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return true;
    default:
      return false;
  }
}

bool EffectDialogSkin::PreTranslate(MSG* msg) { return captionLive_ && caption_->PreTranslateMessage(msg); }
