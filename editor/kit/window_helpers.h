// Helpers dialogs use for their controls and their own place: enabling every descendant that lies
// wholly inside a screen rectangle, and moving a window to the mouse cursor inside the work area.
#pragma once

#include "ui/window_functions.h"

class EnumChildHelper {
 public:
  // Enables or disables every descendant of `parent` whose window rectangle lies inside the
  // rectangle (screen coordinates; the right and bottom edges count as inside). An empty
  // rectangle stands for the parent's whole window. Not reentrant.
  static void Enable(HWND parent, BOOL enable, int left = 0, int top = 0, int right = 0, int bottom = 0);
  // The same, leaving the standard dialog buttons (ids 1 to 9) alone.
  static void EnableExceptIds(HWND parent, BOOL enable, int left = 0, int top = 0, int right = 0, int bottom = 0);

  // Whether the four corners of `window` lie in `area` (which already holds the 1-pixel margin),
  // the right and bottom edges excluded.
  static bool Contains(const RECT& area, const RECT& window);
};

// The work area of the monitor nearest to a screen point.
RECT WorkAreaAt(POINT point);
// Moves `hwnd`'s top-left corner to the cursor, pulled back inside the work area, and to the top.
BOOL PlaceWindowAtCursor(HWND hwnd);
// The top-left corner that puts a w x h window at `cursor` inside `work`: the right and bottom
// edges are pulled in first, then the left and top edges win.
POINT PlaceInside(POINT cursor, int w, int h, const RECT& work);
