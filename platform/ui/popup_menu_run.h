// The modal run of a pop-up menu shared by TrackPopupMenu and the menu bar.
#pragma once

#include <QPoint>

#include "ui/menus.h"

namespace vs::ui {

// How a run ended: with a command (0 for none), or by the keyboard asking for the bar's next item.
struct PopupResult {
  UINT command = 0;
  int step = 0;  // -1 or +1 when Left or Right left a top pop-up of the bar
};

// Runs `menu` at the screen point (aligned by the TPM_ flags); with `notify` the window hears
// WM_INITMENUPOPUP with `index` as each pop-up opens. With `fromBar` Left and Right end the run.
PopupResult RunPopupMenu(HMENU menu, int index, QPoint at, UINT flags, HWND hwnd, bool notify, bool fromBar);

}  // namespace vs::ui
