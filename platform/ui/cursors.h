// Mouse cursors: the standard shapes and cursors from resources, and the cursor being shown.
#pragma once

#include "ui/window_functions.h"
#include "user/ui_forwarders.h"  // the IDC_ ids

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
