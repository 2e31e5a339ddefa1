// Mouse cursors: the standard shapes and cursors from resources, and the cursor being shown.
#pragma once

#include "ui/window_functions.h"

#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_HAND MAKEINTRESOURCE(32649)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)

// A null instance loads a standard cursor (IDC_*); else the CURSOR resource of the module.
// Cursors live as long as the process; DestroyCursor accepts loaded ones and does nothing more.
VS_API HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);
VS_API HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
VS_API BOOL DestroyCursor(HCURSOR cursor);
// Shows `cursor` over the window that last got WM_SETCURSOR; null hides it. Answers the previous one.
VS_API HCURSOR SetCursor(HCURSOR cursor);
VS_API HCURSOR GetCursor();
// The display counter: the cursor shows while it is 0 or more.
VS_API int ShowCursor(BOOL show);

namespace vs::ui {

// The cursor DefWindowProc shows for a hit-test code: the sizing arrows on borders, else the arrow.
HCURSOR StandardCursorForHit(int hit);

}  // namespace vs::ui
