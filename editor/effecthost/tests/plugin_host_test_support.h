// What the plug-in host dialog's tests share: a scripted host dialog with its presets, the rows of
// the effect table, and a fixture over a real document.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"
#include "effects/interfaces/gain_params.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {

// The host dialog with its preset list read and the preset name dialog answered by the script.
class ScriptedHost : public Scripted<PluginHostDialog, ScriptedHost> {
 public:
  std::vector<std::string> Presets() const { return ComboItems(kPresetCombo); }
  LRESULT Selected() const { return ComboSelection(kPresetCombo); }
  // The names the preset name dialog answers with, in turn.
  std::deque<std::string> names;

 protected:
  bool AskPresetName(std::string& name) override {
    if (names.empty()) return false;
    name = names.front();
    names.pop_front();
    return true;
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

class PluginHostTest : public EffectDialogTest {
 protected:
  static void SetGain(PluginHostDialog& d, float percent) {
    ComPtr<IGainParams> gain;
    ASSERT_EQ(d.Filter()->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf()), S_OK);
    ASSERT_EQ(gain->SetGain(percent), S_OK);
  }
};

}  // namespace vs::effecthosttest
