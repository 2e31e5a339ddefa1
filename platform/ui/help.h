// Context help: F1 sends WM_HELP with a HELPINFO record to the focused window, whose default
// handling passes it on to the parent, so the control's dialog answers it.
#pragma once

#include "ui/window_functions.h"

#define WM_HELP 0x0053

#define HELPINFO_WINDOW 0x0001
#define HELPINFO_MENUITEM 0x0002

struct HELPINFO {
  UINT cbSize;
  int iContextType;
  int iCtrlId;  // the control's id (HELPINFO_WINDOW) or the menu item's
  HANDLE hItemHandle;  // the control's window or the menu's handle
  DWORD_PTR dwContextId;
  POINT MousePos;  // screen coordinates when the help was asked
};
using LPHELPINFO = HELPINFO*;
