#include "editor/tools/cd/cd_dialogs_install.h"

#include "editor/kit/cd_tool_hooks.h"
#include "editor/tools/cd/cd_burn_dialog.h"
#include "editor/tools/cd/cd_burn_module_host.h"
#include "editor/tools/cd/cd_extract_dialog.h"

void InstallCdDialogs() {
  CdDialogHooks hooks;
  hooks.extract = RunCdExtractDialog;
  // The burn dialog writes the active view's document, or files when there is no view.
  hooks.burn = [](CWnd*, CView* activeView) {
    CdBurnDialog dialog;
    dialog.SetActiveView(activeView);
    dialog.DoModal();
  };
  SetCdDialogHooks(std::move(hooks));
  // The About box's writing-engine line asks the burn module.
  SetWritingEngineQuery([](char version[16]) { return QueryWritingEngineVersion(version); });
}
