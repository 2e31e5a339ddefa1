#include "editor/tools/cd/cd_dialogs_install.h"

#include "editor/shell/main_frame.h"
#include "editor/tools/cd/cd_extract_dialog.h"

void InstallCdDialogs() {
  CdDialogHooks hooks;
  hooks.extract = RunCdExtractDialog;
  SetCdDialogHooks(std::move(hooks));
}
