// The Plugins menu's VST items and Effect Chain through the document's commands, over the real
// dialogs, the test VST plug-in and the built-in gain: one undo step each, no running-command mark,
// the floating-point mask full again and the view refreshed.
#include <gtest/gtest.h>

#include "common/registry/settings_store.h"
#include "editor/document/tests/document_jobs_fixture.h"
#include "editor/effecthost/effect_chain_dialog.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/effecthost/vst_plugin_dialog.h"
#include "editor/kit/plugin_list.h"
#include "effects/interfaces/gain_params.h"
#include "kernel/float_control.h"
#include "testing/test_support.h"
#include "ui/framework/wnd.h"

namespace vs::documentjobstest {
namespace {

// Finds the gain's row in the effect table, or -1 if it is absent. The row is added to a command
// id below, so a caller must rule out -1 first.
int GainRow() {
  for (int i = 0; i < EffectTable::GetCount(); ++i) {
    if (EffectTable::GetEntry(i)->clsid == CLSID_GainFilter) return i;
  }
  return -1;
}

class PluginCommandsTest : public DocumentJobsTest {
 protected:
  CQnMultiTrackDoc* Document() {
    CQnMultiTrackDoc* doc = MakeDocument(44100, 16);
    if (!doc) return nullptr;
    // Kept in the fixture because the undo check compares the track with it byte for byte. The
    // constant 3000 makes a gain of 2 easy to verify: every sample should come out near 6000.
    source = Constant(2, 11025, 3000);
    AddClipTrack(doc, 2, source);
    // The selected range is empty, yet the checks expect the whole track to be processed.
    Select(doc, {0}, 0, 0);
    return doc;
  }
  // The answer given, then the checks every plug-in command shares.
  void ExpectDoubledInOneStep(CQnMultiTrackDoc* doc) {
    EXPECT_EQ(runningDuring, 0) << "plug-in dialogs set no running command";
    // Calling _controlfp with a zero mask only reads the control word. Each dialog callback
    // unmasks one exception, so a full mask here shows that the command restored it.
    EXPECT_EQ(_controlfp(0, 0) & _MCW_EM, _MCW_EM);
    EXPECT_GE(ViewOf(doc)->log.Count("view:refresh"), 1);
    ASSERT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
    const std::vector<int16_t> out = Samples16(TrackBytes(doc, 0));
    ASSERT_EQ(out.size(), 2u * 11025u);
    // The odd step of 101 alternates between even and odd indexes, so both interleaved channels
    // are sampled.
    for (size_t i = 0; i < out.size(); i += 101) ASSERT_NEAR(out[i], 6000, 2) << i;
    doc->OnEditUndo();
    EXPECT_EQ(TrackBytes(doc, 0), source);
  }
  std::vector<BYTE> source;
  // Starts at -1 so that the expected 0 also proves the dialog callback ran.
  LONG runningDuring = -1;
};

TEST_F(PluginCommandsTest, AVstItemRunsItsDialogOnTheSelectionAsOneUndoStep) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  EffectServices services(progress_->hwnd);
  VstPluginEntry entry;
  entry.displayName = "VsTestVst_gain";
  entry.path = vs::testing::TestBinary("VsTestVst_gain.so");
  WriteSettingString("Settings", "VSTPath", vs::testing::TestBinaryDir().c_str());
  app_->mainFrame.pluginList = 1;
  // The main frame holds a plain pointer to the local entry, which must therefore outlive the
  // command.
  app_->mainFrame.plugin = &entry;
  ViewOf(doc)->log.Clear();
  // Registered before the command, because the dialog runs inside OnPluginCommand. The closing
  // IDOK is posted, not sent, so the callback returns before the dialog handles it.
  WhenDialogRuns([&](HWND dialog) {
    runningDuring = doc->GetRunningCommand();
    auto* vst = dynamic_cast<VstPluginDialog*>(CWnd::FromHandlePermanent(dialog));
    ASSERT_NE(vst, nullptr);
    ASSERT_NE(vst->Plugin(), nullptr);
    vst->Plugin()->SetParameter(0, 1.0f);  // gain 2
    vst->Plugin()->SetParameter(1, 0.5f);  // no offset
    _controlfp(_MCW_EM & ~_EM_ZERODIVIDE, _MCW_EM);
    ::PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  doc->OnPluginCommand(kFirstVstPluginCommand);
  EXPECT_TRUE(services.errors.empty());
  ExpectDoubledInOneStep(doc);
}

TEST_F(PluginCommandsTest, EffectChainRunsTheChainOnTheSelectionAsOneUndoStep) {
  CQnMultiTrackDoc* doc = Document();
  ASSERT_NE(doc, nullptr);
  ASSERT_GE(GainRow(), 0);
  EffectServices services(progress_->hwnd);
  ViewOf(doc)->log.Clear();
  WhenDialogRuns([&](HWND dialog) {
    runningDuring = doc->GetRunningCommand();
    auto* chain = dynamic_cast<EffectChainDialog*>(CWnd::FromHandlePermanent(dialog));
    ASSERT_NE(chain, nullptr);
    ::SendMessage(dialog, WM_COMMAND, EffectChainDialog::kFirstOwnEffectCommand + static_cast<UINT>(GainRow()), 0);
    // The menu command was sent synchronously, so the new entry already exists here.
    ASSERT_EQ(chain->EntryCount(), 1);
    ComPtr<IGainParams> gain;
    ASSERT_EQ(chain->Entry(0)->filter->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf()), S_OK);
    // The gain is a percentage: 200 doubles the samples, matching the VST case and its shared
    // checks.
    gain->SetGain(200.0f);
    _controlfp(_MCW_EM & ~_EM_OVERFLOW, _MCW_EM);
    ::PostMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  doc->OnEffectChain();
  EXPECT_TRUE(services.errors.empty());
  ExpectDoubledInOneStep(doc);
}

}  // namespace
}  // namespace vs::documentjobstest
