// The main window's saved placement, "Position" of "Settings": flags, show command, minimised x and
// y, maximised x and y, and the normal rectangle, as ten numbers separated by colons.
#pragma once

#include <string>

#include "ui/window_functions.h"

#ifndef WPF_RESTORETOMAXIMIZED
#define WPF_RESTORETOMAXIMIZED 0x0002
#endif

// False unless the text holds exactly ten numbers.
bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& placement);
std::string FormatPlacement(const WINDOWPLACEMENT& placement);

struct StartPlacement {
  bool apply = false;  // whether `placement` is applied to the frame
  WINDOWPLACEMENT placement{};
  int showCommand = 3;  // the program's show command from here on
};

// What start-up does with a stored text (null when missing): a missing or damaged text, show command
// 3, or 2 with the restore-to-maximised flag start maximised over the frame's current placement;
// any other placement is applied with the program's own show command. A normal rectangle that lies
// on no monitor is moved onto the nearest one.
StartPlacement ChooseStartPlacement(const std::string* stored, const WINDOWPLACEMENT& current, int programShow);

// Moves `rect` onto the monitor nearest to it when it touches none (its size kept, cut to the
// monitor's work area).
void KeepOnMonitor(RECT& rect);
