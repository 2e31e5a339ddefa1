// The turn of a modal mouse drag: waits for the next pointer move, the button's release, Esc or the
// loss of the capture, dispatching every other message meanwhile.
#pragma once

#include "ui/window_functions.h"
#include "user/messages.h"

enum class DragEvent { kMoved, kReleased, kEscaped, kCaptureLost };

DragEvent NextDragEvent(HWND capture);
