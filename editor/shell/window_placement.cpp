/*
 * Turns a window placement into colon-separated text and back, and decides from such a text how
 * the main window opens. ChooseStartPlacement hands the stored text to ParsePlacement, and a plain
 * placement then passes through KeepOnMonitor before it is returned. No state is shared, but
 * FormatPlacement writes the fields in the order ParsePlacement reads them, so the two must change
 * together.
 */
#include "editor/shell/window_placement.h"

#include <algorithm>
#include <cstdio>

#include "ui/monitors.h"

bool ParsePlacement(const std::string& text, WINDOWPLACEMENT& p) {
  if (text.size() >= MAX_PATH) return false;
  int v[10];
  int consumed = 0;
  // %n does not count towards the result, so a full match gives 10. The consumed length must then
  // equal the text's length, which refuses anything left over after the tenth number.
  if (std::sscanf(text.c_str(), "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i%n", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                  &v[7], &v[8], &v[9], &consumed) != 10 ||
      static_cast<size_t>(consumed) != text.size()) {
    return false;
  }
  // The caller's placement is touched only once the whole text has passed.
  p = WINDOWPLACEMENT{};
  p.length = sizeof(WINDOWPLACEMENT);
  p.flags = static_cast<UINT>(v[0]);
  p.showCmd = static_cast<UINT>(v[1]);
  p.ptMinPosition = {v[2], v[3]};
  p.ptMaxPosition = {v[4], v[5]};
  p.rcNormalPosition = {v[6], v[7], v[8], v[9]};
  return true;
}

std::string FormatPlacement(const WINDOWPLACEMENT& p) {
  char text[160];
  std::snprintf(text, sizeof(text), "%i:%i:%i:%i:%i:%i:%i:%i:%i:%i", static_cast<int>(p.flags), static_cast<int>(p.showCmd),
                static_cast<int>(p.ptMinPosition.x), static_cast<int>(p.ptMinPosition.y),
                static_cast<int>(p.ptMaxPosition.x), static_cast<int>(p.ptMaxPosition.y),
                static_cast<int>(p.rcNormalPosition.left), static_cast<int>(p.rcNormalPosition.top),
                static_cast<int>(p.rcNormalPosition.right), static_cast<int>(p.rcNormalPosition.bottom));
  return text;
}

void KeepOnMonitor(RECT& rect) {
  if (MonitorFromRect(&rect, MONITOR_DEFAULTTONULL)) return;
  HMONITOR nearest = MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!nearest || !GetMonitorInfo(nearest, &info)) return;
  const RECT& work = info.rcWork;
  // Cutting the size first keeps the upper bound of each clamp from falling below the lower one,
  // which std::clamp does not allow. With a work area from 0 to 1920, a window from 3000 to 3800
  // keeps its width of 800 and moves to 1120.
  const int width = std::min(rect.right - rect.left, work.right - work.left);
  const int height = std::min(rect.bottom - rect.top, work.bottom - work.top);
  const int left = std::clamp(static_cast<int>(rect.left), static_cast<int>(work.left), static_cast<int>(work.right) - width);
  const int top = std::clamp(static_cast<int>(rect.top), static_cast<int>(work.top), static_cast<int>(work.bottom) - height);
  rect = {left, top, left + width, top + height};
}

StartPlacement ChooseStartPlacement(const std::string* stored, const WINDOWPLACEMENT& current, int programShow) {
  StartPlacement start;
  WINDOWPLACEMENT p{};
  if (!stored || !ParsePlacement(*stored, p)) {
    start.apply = true;
    start.placement = current;
    start.placement.showCmd = SW_SHOWMAXIMIZED;
    start.showCommand = SW_SHOWMAXIMIZED;
    return start;
  }
  // apply stays false on this path: the frame keeps its placement and only the show command
  // carries the maximised state.
  if (p.showCmd == SW_SHOWMAXIMIZED || (p.showCmd == SW_SHOWMINIMIZED && (p.flags & WPF_RESTORETOMAXIMIZED))) {
    start.showCommand = SW_SHOWMAXIMIZED;
    return start;
  }
  KeepOnMonitor(p.rcNormalPosition);
  p.showCmd = static_cast<UINT>(programShow);
  start.apply = true;
  start.placement = p;
  start.showCommand = programShow;
  return start;
}
