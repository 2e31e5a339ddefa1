// What the plug-in host dialog's tests share: the application's side of the dialogs recorded, a
// host dialog that runs a script once its modal loop runs, and a fixture over a real document.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "effects/interfaces/gain_params.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {

inline constexpr UINT kHostScriptMessage = WM_APP + 77;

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

// Runs `script` once the modal loop is running.
class ScriptedHost : public PluginHostDialog {
 public:
  std::function<void(ScriptedHost&)> script;
  std::string Text(UINT id) const {
    char text[256] = {};
    ::GetWindowText(GetDlgItemHwnd(static_cast<int>(id)), text, sizeof(text));
    return text;
  }
  bool Enabled(UINT id) const { return ::IsWindowEnabled(GetDlgItemHwnd(static_cast<int>(id))) != FALSE; }
  bool Visible(UINT id) const { return ::IsWindowVisible(GetDlgItemHwnd(static_cast<int>(id))) != FALSE; }
  void Click(UINT id) { SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  std::vector<std::string> Presets() const {
    std::vector<std::string> names;
    HWND combo = GetDlgItemHwnd(kPresetCombo);
    for (LRESULT i = 0; i < ::SendMessage(combo, CB_GETCOUNT, 0, 0); ++i) {
      char text[256] = {};
      ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      names.push_back(text);
    }
    return names;
  }
  LRESULT Selected() const { return ::SendMessage(GetDlgItemHwnd(kPresetCombo), CB_GETCURSEL, 0, 0); }
  // The names the preset name dialog answers with, in turn.
  std::deque<std::string> names;

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = PluginHostDialog::OnInitDialog();
    PostMessage(kHostScriptMessage, 0, 0);
    return result;
  }
  bool AskPresetName(std::string& name) override {
    if (names.empty()) return false;
    name = names.front();
    names.pop_front();
    return true;
  }
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
    if (message == kHostScriptMessage) {
      if (script) script(*this);
      *result = 0;
      return TRUE;
    }
    return PluginHostDialog::OnWndMsg(message, wParam, lParam, result);
  }
};

inline DxPluginInfo Row(int index) {
  const EffectTableEntry* entry = EffectTable::GetEntry(index);
  DxPluginInfo info(entry->dll, entry->clsid);
  info.name = "Test Effect";
  return info;
}

inline DxPluginInfo GainRow() {
  for (int i = 0; i < EffectTable::GetCount(); ++i) {
    if (EffectTable::GetEntry(i)->clsid == CLSID_GainFilter) return Row(i);
  }
  return {};
}

class PluginHostTest : public EffectHostTest {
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
  CQnMultiTrackDoc* GainDocument(double seconds, int64_t selectEnd = 0) {
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    if (!doc) return nullptr;
    data = Sox("sine 440 gain -12", 2, 44100, seconds);
    AddClipTrack(doc, 2, data);
    Select(doc, {0}, 0, selectEnd);
    return doc;
  }
  static void SetGain(PluginHostDialog& d, float percent) {
    ComPtr<IGainParams> gain;
    ASSERT_EQ(d.Filter()->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(gain->SetGain(percent), S_OK);
  }

  std::unique_ptr<TestServices> services;
  std::vector<BYTE> data;
};

}  // namespace vs::effecthosttest
