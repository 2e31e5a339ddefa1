// A test that starts the application: the UI around it, and the end the program gives it.
#pragma once

#include <memory>

#include "editor/shell/qn_app.h"
#include "shell_test_support.h"

namespace shell_test {

class AppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
  }
  void TearDown() override {
    EndApp();
    vs::ui::StopUi();
  }
  CQnApp& NewApp(std::vector<std::string> args = {}) {
    app_ = std::make_unique<CQnApp>();
    app_->SetCommandLine(std::move(args));
    return *app_;
  }
  // The frame goes, then the exit.
  void EndApp() {
    if (!app_) return;
    if (app_->m_pMainWnd && app_->m_pMainWnd->m_hWnd) app_->m_pMainWnd->DestroyWindow();
    Pump();
    app_->ExitInstance();
    app_.reset();
  }
  std::unique_ptr<CQnApp> app_;
};

}  // namespace shell_test
