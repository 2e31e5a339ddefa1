// What the dialog functions share (inside the layer only).
#pragma once

#include <cstdlib>
#include <string>

#include "kernel/resource_format.h"
#include "ui/dialogs.h"

namespace vs::ui {

// a * b / c rounded to the nearest, as dialog units are converted.
inline int Scale(int a, int b, int c) {
  if (c == 0) return -1;
  const long long product = static_cast<long long>(a) * b;
  const long long half = (product < 0) != (c < 0) ? -(std::abs(c) / 2) : std::abs(c) / 2;
  return static_cast<int>((product + half) / c);
}

struct DialogState {
  HFONT font = nullptr;
  bool ownFont = false;
  int baseX = 0, baseY = 0;
  WORD defId = IDOK;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HWND lastFocus = nullptr;
  // Answers WM_CTLCOLOR* with the brush and colours of a message box.
  bool messageBox = false;
};

// The state of a dialog window, or null for another window.
DialogState* DialogStateOf(HWND hwnd);
// The template of a module's dialog resource; false with the last error.
bool LoadDialogTemplate(HINSTANCE module, LPCSTR name, kernel::rsrc::DialogTemplate& dialog);
// Creates a dialog from a template: its window, its font, its controls, then WM_INITDIALOG.
// A modal dialog stays hidden until its loop shows it. Null with the last error.
HWND CreateDialogFromTemplate(HINSTANCE module, const kernel::rsrc::DialogTemplate& dialog, HWND parent,
                              DLGPROC proc, LPARAM param, bool modal);
// Runs a modal dialog's loop until EndDialog, then destroys it; its owner is disabled meanwhile.
INT_PTR RunModalDialog(HWND dialog, HWND owner);
// The base units of the dialog font of `pointSize` points.
void DialogBaseUnits(int pointSize, int weight, bool italic, int* x, int* y);

}  // namespace vs::ui
