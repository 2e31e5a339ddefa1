// What the open, save and advanced settings dialogs share: their texts, their warning boxes and
// their help topics.
#pragma once

#include <functional>
#include <string>

#include "kernel/types.h"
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
