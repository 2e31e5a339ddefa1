// The control classes and what their implementations share (inside the layer only).
#pragma once

#include <string>

#include "user/windows.h"

namespace vs::ui {

void RegisterButtonClass();
void RegisterStaticClass();
void RegisterEditClass();
void RegisterComboBoxClass();
void RegisterListBoxClass();
void RegisterScrollBarClass();
void RegisterUpDownClass();
void RegisterProgressClass();
void RegisterTrackBarClass();
void RegisterListViewClass();
void RegisterTabClass();
void RegisterToolTipClass();
void RegisterToolBarClass();
void RegisterStatusBarClass();
void RegisterDialogClass();

// The text a window was created with or last given, without asking its procedure.
std::string WindowTextOf(HWND hwnd);
// Gives an icon or bitmap static the image a dialog template names.
void LoadStaticImage(HWND hwnd, HINSTANCE instance, LPCSTR name);

}  // namespace vs::ui
