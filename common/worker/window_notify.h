// Posting a worker's notification to a window target.
#pragma once

#include "kernel/types.h"

// Posts the message; a full message queue is retried for a bounded time, a window that no longer
// exists (or a null window) is given up at once. FALSE, with a debug line, when the message was not
// delivered.
BOOL PostNotification(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
