/*
 * Finds controls by id and changes their place or state, converting screen rectangles to the
 * dialog's client coordinates for moves.
 */
#include "editor/effecthost/dialog_controls.h"

#include "ui/dialogs.h"
#include "ui/window_functions.h"

RECT ClientRectOf(HWND control, HWND parent) {
  RECT r{};
  ::GetWindowRect(control, &r);
  // Both corners are converted separately: with the client origin at screen (100, 200), a control
  // at (110, 220) gets left 10 and top 20.
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ::ScreenToClient(parent, &a);
  ::ScreenToClient(parent, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

RECT ControlRect(HWND dialog, UINT id) { return ClientRectOf(::GetDlgItem(dialog, static_cast<int>(id)), dialog); }

void MoveControls(HWND dialog, std::initializer_list<UINT> ids, int dx, int dy) {
  for (UINT id : ids) {
    HWND control = ::GetDlgItem(dialog, static_cast<int>(id));
    if (!control) continue;
    // MoveWindow expects a child's position in its parent's client coordinates; the size is passed
    // back unchanged.
    const RECT r = ClientRectOf(control, dialog);
    ::MoveWindow(control, r.left + dx, r.top + dy, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

void HideControls(HWND dialog, std::initializer_list<UINT> ids) {
  for (UINT id : ids) {
    HWND control = ::GetDlgItem(dialog, static_cast<int>(id));
    ::ShowWindow(control, SW_HIDE);
    ::EnableWindow(control, FALSE);
  }
}

void EnableControls(HWND dialog, std::initializer_list<UINT> ids, bool enable) {
  for (UINT id : ids) ::EnableWindow(::GetDlgItem(dialog, static_cast<int>(id)), enable ? TRUE : FALSE);
}
