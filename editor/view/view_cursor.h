// The view's own cursors by resource name; the arrow where the resources lack one.
#pragma once

#include "ui/framework/app.h"

inline HCURSOR ViewCursor(const char* name) {
  HCURSOR cursor = ::LoadCursor(AfxGetInstanceHandle(), name);
  return cursor ? cursor : ::LoadCursor(nullptr, IDC_ARROW);
}
