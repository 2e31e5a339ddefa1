// Moving, hiding and enabling a dialog's controls by id, in the dialog's client coordinates: what
// the effect dialogs do to their button columns when a role or a page changes their layout.
#pragma once

#include <initializer_list>

#include "ui/geometry.h"
#include "user/windows.h"

// `control`'s window rectangle in `parent`'s client coordinates.
RECT ClientRectOf(HWND control, HWND parent);
RECT ControlRect(HWND dialog, UINT id);
// Controls that don't exist are passed over.
void MoveControls(HWND dialog, std::initializer_list<UINT> ids, int dx, int dy);
// Hidden and disabled: what a dialog leaves out of its role.
void HideControls(HWND dialog, std::initializer_list<UINT> ids);
void EnableControls(HWND dialog, std::initializer_list<UINT> ids, bool enable);
