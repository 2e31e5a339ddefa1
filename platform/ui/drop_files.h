// Files dropped from the desktop: WM_DROPFILES and the functions that read a drop.
#pragma once

#include "ui/window_functions.h"

#define WM_DROPFILES 0x0233

struct HDROP__;
using HDROP = HDROP__*;

// Sets or clears WS_EX_ACCEPTFILES: files dropped on the window are posted to it as WM_DROPFILES,
// wParam the drop.
VS_API void DragAcceptFiles(HWND hwnd, BOOL accept);
// 0xFFFFFFFF as `index` answers the number of files; a null buffer the length of a name (UTF-8
// bytes, no terminator); else the name is copied, cut on a whole character, and its length answered.
VS_API UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT bufferSize);
VS_API UINT DragQueryFileA(HDROP drop, UINT index, LPSTR buffer, UINT bufferSize);
// Where the files were dropped, in the window's client coordinates; TRUE inside the client area.
VS_API BOOL DragQueryPoint(HDROP drop, LPPOINT point);
// Frees the drop.
VS_API void DragFinish(HDROP drop);
