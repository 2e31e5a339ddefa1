// What the effect dialogs' tests share: the application's side of the dialogs recorded, a dialog
// that runs a script once its modal loop runs, and a fixture that puts the recorder in place.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {

inline constexpr UINT kScriptMessage = WM_APP + 77;

// Records what the dialogs ask of the application.
class TestServices final : public EffectDialogServices {
 public:
  explicit TestServices(HWND progress) : progress_(progress) {}
  HWND OpenProgress(CWnd*) override {
    ++opened;
    return progress_;
  }
  void CloseProgress() override { ++closed; }
  int ReportError(HRESULT code, const char*, UINT) override {
    errors.push_back(code);
    return IDOK;
  }
  BOOL OpenHelpTopic(DWORD topic) override {
    topics.push_back(topic);
    return TRUE;
  }
  int opened = 0, closed = 0;
  std::vector<HRESULT> errors;
  std::vector<DWORD> topics;

 private:
  HWND progress_;
};

// `Dialog` that runs `script` on itself (as `Self`, the test's own class) once the modal loop runs,
// with the readings and presses the scripts use.
template <class Dialog, class Self>
class Scripted : public Dialog {
 public:
  std::function<void(Self&)> script;
  std::string Text(UINT id) const {
    char text[256] = {};
    ::GetWindowText(this->GetDlgItemHwnd(static_cast<int>(id)), text, sizeof(text));
    return text;
  }
  bool Enabled(UINT id) const { return ::IsWindowEnabled(this->GetDlgItemHwnd(static_cast<int>(id))) != FALSE; }
  bool Visible(UINT id) const { return ::IsWindowVisible(this->GetDlgItemHwnd(static_cast<int>(id))) != FALSE; }
  void Click(UINT id) { this->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::vector<std::string> ComboItems(UINT id) const {
    std::vector<std::string> items;
    HWND combo = this->GetDlgItemHwnd(static_cast<int>(id));
    for (LRESULT i = 0; i < ::SendMessage(combo, CB_GETCOUNT, 0, 0); ++i) {
      char text[512] = {};
      ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  LRESULT ComboSelection(UINT id) const { return ::SendMessage(this->GetDlgItemHwnd(static_cast<int>(id)), CB_GETCURSEL, 0, 0); }

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = Dialog::OnInitDialog();
    this->PostMessage(kScriptMessage, 0, 0);
    return result;
  }
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kScriptMessage) {
      if (script) script(static_cast<Self&>(*this));
      *result = 0;
      return TRUE;
    }
    return Dialog::OnWndMsg(message, wParam, lParam, result);
  }
};

// The effect host's fixture with the recorder as the dialogs' services, and a document of a tone.
class EffectDialogTest : public EffectHostTest {
 protected:
  void SetUp() override {
    EffectHostTest::SetUp();
    services = std::make_unique<TestServices>(progress_->hwnd);
    SetEffectServices(services.get());
  }
  void TearDown() override {
    SetEffectServices(nullptr);
    services.reset();
    EffectHostTest::TearDown();
  }
  // A 44.1 kHz 16-bit document with one stereo track of a 440 Hz tone (kept in `data`), the track
  // and the range up to `selectEnd` selected.
  CQnMultiTrackDoc* ToneDocument(double seconds, int64_t selectEnd = 0) {
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    if (!doc) return nullptr;
    data = Sox("sine 440 gain -12", 2, 44100, seconds);
    AddClipTrack(doc, 2, data);
    Select(doc, {0}, 0, selectEnd);
    return doc;
  }

  std::unique_ptr<TestServices> services;
  std::vector<BYTE> data;
};

// The dialog's title bar, and the name a window list shows, carry `name`.
inline void ExpectTitled(HWND dialog, const std::string& name) {
  char title[64] = {};
  ::GetWindowText(dialog, title, sizeof title);
  EXPECT_EQ(title, name);
  QWidget* top = vs::ui::testing::TopLevelWidget(dialog);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->windowTitle().toStdString(), name);
}

}  // namespace vs::effecthosttest
