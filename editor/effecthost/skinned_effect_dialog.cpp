/*
 * Routes a dialog's messages through its skin first and leaves to CDialog what the skin does not
 * take. The page host and the skin live as long as the dialog object, but both let go of the
 * window at WM_DESTROY.
 */
#include "editor/effecthost/skinned_effect_dialog.h"

#include "ui/controls.h"

BEGIN_MESSAGE_MAP(SkinnedEffectDialog, CDialog)
ON_MESSAGE(WM_DRAWITEM, OnDrawItem)
ON_MESSAGE(WM_DESTROY, OnDestroy)
END_MESSAGE_MAP()

SkinnedEffectDialog::SkinnedEffectDialog(UINT templateId, CWnd* parent) : CDialog(templateId, parent), pages_(this) {}

SkinnedEffectDialog::~SkinnedEffectDialog() = default;

BOOL SkinnedEffectDialog::PreTranslateMessage(MSG* msg) {
  if (skin_.PreTranslate(msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

BOOL SkinnedEffectDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (skin_.NonClient(message, wParam, lParam, result)) return TRUE;
  // The range covers the WM_CTLCOLOR messages for the control kinds; without a skin brush the
  // default handling applies.
  if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
    if (HBRUSH brush = skin_.CtlColor(message, reinterpret_cast<HDC>(wParam))) {
      *result = reinterpret_cast<LRESULT>(brush);
      return TRUE;
    }
  }
  return CDialog::OnWndMsg(message, wParam, lParam, result);
}

LRESULT SkinnedEffectDialog::OnDrawItem(WPARAM, LPARAM lParam) {
  return skin_.DrawItem(this, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)) ? TRUE : FALSE;
}

LRESULT SkinnedEffectDialog::OnDestroy(WPARAM, LPARAM) {
  // Pages are deactivated before the skin is detached, and a derived class's own step comes last.
  pages_.Deactivate();
  skin_.Detach();
  OnDestroyDialog();
  return 0;
}
