/*
 * Runs an in-place edit box for a text part, from Open to the object's own deletion. Key and focus
 * messages get their default handling first and then drive the part: validate, accept, close. Each
 * callback checks the part pointer, which Orphan clears when the part goes before the window.
 */
#include "editor/kit/skin_text_edit.h"

#include <memory>

#include "editor/kit/skin_parts.h"

BEGIN_MESSAGE_MAP(SkinTextEdit, CEdit)
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
END_MESSAGE_MAP()

SkinTextEdit* SkinTextEdit::Open(SkinTextPart* part, HWND owner, const RECT& rect, HFONT font, const char* text) {
  auto edit = std::make_unique<SkinTextEdit>(part);
  if (!edit->CreateEx(0, WC_EDIT, text ? text : "", WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, rect.left,
                      rect.top, rect.right - rect.left, rect.bottom - rect.top, owner, nullptr)) {
    return nullptr;
  }
  edit->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  edit->SetFocus();
  // From here the window owns the object: it goes with PostNcDestroy.
  return edit.release();
}

BOOL SkinTextEdit::PreTranslateMessage(MSG* msg) {
  if (msg->message == WM_KEYDOWN && msg->wParam == VK_TAB) return TRUE;
  return CEdit::PreTranslateMessage(msg);
}

void SkinTextEdit::Close() {
  if (closing_ || !m_hWnd) return;
  // Set before DestroyWindow, because destroying the focused box sends it a focus loss, and
  // OnKillFocus must not call the part then.
  closing_ = true;
  DestroyWindow();
}

void SkinTextEdit::OnKeyDown(UINT key, UINT, UINT) {
  Default();
  if (key == VK_RETURN) {
    if (!part_) {
      Close();
    } else if (part_->ValidateEdit()) {
      part_->AcceptEdit();
      Close();
    } else {
      SetFocus();
    }
  } else if (key == VK_ESCAPE) {
    Close();
  }
}

void SkinTextEdit::OnKillFocus(CWnd*) {
  Default();
  if (part_ && !closing_) part_->OnKillFocus();
}

void SkinTextEdit::PostNcDestroy() {
  if (part_) part_->ForgetEdit(this);
  delete this;
}
