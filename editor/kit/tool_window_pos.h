// The saved position of a tool window: eleven integers separated by colons under Settings, the
// window placement's ten fields and an extra value (the rolled-up state, and for the controller its
// mode in bits 4 to 7).
#pragma once

#include <string>

#include "ui/window_functions.h"

// Each value is read as "%i" reads it (decimal, 0x hex, leading-zero octal). False for fewer or more
// than eleven values, a value beyond 32 bits, or a rectangle of negative width or height.
bool ParseToolWindowPos(const std::string& text, WINDOWPLACEMENT* placement, LONG* extra);
std::string FormatToolWindowPos(const WINDOWPLACEMENT& placement, LONG extra);

// The extra value of the controller: its mode in bits 4 to 7, the rolled-up state below.
inline LONG PackControllerExtra(int mode, bool rolledUp) { return ((mode << 4) & 0xF0) | (rolledUp ? 1 : 0); }
