#include "editor/tools/cd/cd_dialogs_install.h"

#include "editor/shell/main_frame.h"

void InstallCdDialogs() {
  CdDialogHooks hooks;
  SetCdDialogHooks(std::move(hooks));
}
