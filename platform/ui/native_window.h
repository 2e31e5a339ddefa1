// The native window behind a window, for outside code that draws into it itself (a plug-in's editor).
#pragma once

#include <cstdint>

#include "kernel/types.h"

namespace vs::ui {

// The X11 window that shows `hwnd`, made native on the way; 0 when the display is not an X11 one
// (offscreen) or the window is unknown. GUI thread.
VS_PLATFORM_API uintptr_t X11WindowOf(HWND hwnd);

}  // namespace vs::ui
