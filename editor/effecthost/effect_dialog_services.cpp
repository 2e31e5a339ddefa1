#include "editor/effecthost/effect_dialog_services.h"

#include "editor/shell/kit/help_launcher.h"
#include "editor/shell/kit/progress_dialog.h"
#include "editor/shell/qn_app.h"
#include "ui/framework/app.h"

namespace {

class ApplicationServices final : public EffectDialogServices {
 public:
  HWND OpenProgress(CWnd* owner) override {
    CQnApp* app = QnApp();
    if (!app || !app->OpenProgressDialog(owner)) return nullptr;
    ProgressDialog* progress = app->GetProgressWnd();
    return progress ? progress->m_hWnd : nullptr;
  }
  void CloseProgress() override {
    if (CQnApp* app = QnApp()) app->CloseProgressDialog();
  }
  int ReportError(HRESULT code, const char* caption, UINT type) override {
    CQnApp* app = QnApp();
    return app ? app->ReportError(code, caption, nullptr, type) : 0;
  }
  BOOL OpenHelpTopic(DWORD topic) override { return HelpLauncher().OpenHelpTopic(topic) != 0; }
  void UpdateMainWindow() override {
    if (CWnd* main = AfxGetMainWnd()) main->UpdateWindow();
  }
};

EffectDialogServices* installed = nullptr;

}  // namespace

EffectDialogServices& EffectServices() {
  static ApplicationServices application;
  return installed ? *installed : application;
}

void SetEffectServices(EffectDialogServices* services) { installed = services; }
