// The rectangle record of window geometry and of video format blocks.
#pragma once

#include "kernel/types.h"

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;
