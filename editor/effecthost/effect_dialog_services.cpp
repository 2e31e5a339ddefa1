/*
 * Picks the object that answers the effect dialogs' requests from two global pointers and a
 * built-in fallback, so callers get a reference and need no null test.
 */
#include "editor/effecthost/effect_dialog_services.h"

#include "editor/kit/help_launcher.h"
#include "ui/framework/app.h"

namespace {

// Without an application: no progress dialog and no error boxes.
class BareServices final : public EffectDialogServices {
 public:
  HWND OpenProgress(CWnd*) override { return nullptr; }
  void CloseProgress() override {}
  int ReportError(HRESULT, const char*, UINT) override { return 0; }
  BOOL OpenHelpTopic(DWORD topic) override { return HelpLauncher().OpenHelpTopic(topic) != 0; }
  void UpdateMainWindow() override {
    if (CWnd* main = AfxGetMainWnd()) main->UpdateWindow();
  }
};

EffectDialogServices* installed = nullptr;
EffectDialogServices* application = nullptr;

}  // namespace

// Chosen afresh at each call, so a setter takes effect at the next one. Neither pointer is owned:
// clear it before its object dies.
EffectDialogServices& EffectServices() {
  static BareServices bare;
  return installed ? *installed : application ? *application : bare;
}

void SetEffectServices(EffectDialogServices* services) { installed = services; }
void SetApplicationEffectServices(EffectDialogServices* services) { application = services; }
