// Puts the program's open, save and advanced settings dialogs behind File Open, Import, Save As,
// Export and the split-waveform tool's Advanced Settings.
#pragma once

#include "editor/kit/file_dialog_runners.h"

void InstallFileDialogs();
int RunProgramOpenDialog(OpenDialogRequest& request);
int RunProgramSaveDialog(SaveDialogRequest& request);
