// What the open, save and advanced settings dialogs share: their texts, their warning boxes and
// their help topics.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>

#include "kernel/types.h"
#include "ui/geometry.h"
#include "user/ui_forwarders.h"

// Opens a help topic: non-zero when it was opened. The program's help by default; tests record.
using FileDialogHelpOpener = std::function<int(DWORD topic)>;
void SetFileDialogHelpOpener(FileDialogHelpOpener opener);
int OpenFileDialogHelp(DWORD topic);

std::string FileDialogText(UINT id);
// The text of a result code, as the program words it.
std::string FileDialogErrorText(HRESULT code);
// A message box over `owner` with the text of string `id` (or of `text`), warning icon unless
// `type` names another.
int FileDialogWarning(HWND owner, UINT id, UINT type = MB_OK | MB_ICONWARNING);
int FileDialogWarningText(HWND owner, const std::string& text, UINT type = MB_OK | MB_ICONWARNING);

// A control's rectangle in the client coordinates of `window`.
RECT RectIn(HWND window, HWND control);
// The layout of a template below the standard file dialog: the controls `stretched` reach the right
// edge of the file-type list, the controls `moved` line up with the left edge of OK.
void LayOutBelowStandard(HWND child, HWND standard, std::initializer_list<int> stretched,
                         std::initializer_list<int> moved);
