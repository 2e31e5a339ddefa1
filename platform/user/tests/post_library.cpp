// A library that posts to a window it is given, as workers and engines loaded at run time do.
#include "user/messages.h"

VS_EXPORT BOOL PostFromLibrary(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessage(hwnd, message, wParam, lParam);
}
