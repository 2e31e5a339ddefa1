// The plug-in host dialog over a real document and the program's own effects: apply, new window
// and cancel, preview with its limits and the bypass, the preset list and its add and delete, the
// set-up that depends on the effect, the worker's failures and the help of the page.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <fstream>
#include <functional>

#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/plugin_host_dialog.h"
#include "editor/effecthost/preset_name_dialog.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/tests/effect_host_fixture.h"
#include "editor/effecthost/tests/plugin_host_test_support.h"
#include "editor/effecthost/tests/tool_pictures.h"
#include "editor/kit/program_dll.h"
#include "effects/interfaces/dc_offset_params.h"
#include "effects/interfaces/gain_params.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

// Runs PluginHostDialog over tone documents with a script in the user's place: ScriptedHost calls
// it with the open dialog, and it edits the filter, clicks buttons and ends with the click that
// closes the dialog. After Run the tests look at the track bytes, the undo classes, the message
// boxes and the services. Settings stored by one dialog come back in the next, so several tests
// open a second one to read them. The later tests cover the window a chain entry uses, which stays
// open beside the caller, the preset name dialog and the sorting of help texts.
TEST_F(PluginHostTest, OkAppliesTheEffectAsOneUndoableCommandAndKeepsItsSettings) {
  CQnMultiTrackDoc* doc = ToneDocument(0.5);
  ASSERT_NE(doc, nullptr);
  ScriptedHost dialog;
  dialog.ownEffectCaption = dialog.presetsEditable = true;
  dialog.script = [](ScriptedHost& d) {
    SetGain(d, 200.0f);
    d.Click(IDOK);
  };
  EXPECT_EQ(dialog.Run(GainRow(), doc, progress_->hwnd), S_OK);
  // The whole apply is a single history entry, so the one Undo at the end has to bring everything
  // back.
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(out.size(), in.size());
  // A gain of 200 percent doubles each sample, give or take rounding. The step is odd, so it
  // visits both channels of the interleaved stereo data.
  for (size_t i = 0; i < in.size(); i += 97) ASSERT_NEAR(out[i], 2 * in[i], 2) << i;
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(services->opened, 1);
  EXPECT_TRUE(services->errors.empty());

  // The last settings come back the next time.
  ScriptedHost again;
  float percent = 0;
  // This script sets nothing itself, so the value it reads was loaded by the dialog when it
  // opened.
  again.script = [&](ScriptedHost& d) {
    ComPtr<IGainParams> gain;
    d.Filter()->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf());
    gain->GetGain(&percent);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(again.Run(GainRow(), doc, progress_->hwnd), S_OK);
  EXPECT_FLOAT_EQ(percent, 200.0f);

  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  // Compared byte for byte: undo must bring back the old audio itself, not a recalculated one with
  // rounding.
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(PluginHostTest, CancelChangesNothingAndNewWindowOpensTheResultElsewhere) {
  CQnMultiTrackDoc* doc = ToneDocument(0.5, 10000);
  ASSERT_NE(doc, nullptr);
  ScriptedHost cancelled;
  cancelled.script = [](ScriptedHost& d) {
    SetGain(d, 50.0f);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(cancelled.Run(GainRow(), doc, progress_->hwnd), S_OK);
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_TRUE(TrackBytes(doc, 0) == data);

  // New Window adds its document to the first template's list, so the count before it shows
  // whether exactly one was added.
  const size_t before = winApp_->m_pDocManager->Templates().front()->Documents().size();
  ScriptedHost rendered;
  rendered.script = [](ScriptedHost& d) {
    SetGain(d, 50.0f);
    d.Click(PluginHostDialog::kNewWindow);
  };
  EXPECT_EQ(rendered.Run(GainRow(), doc, progress_->hwnd), S_OK);
  auto documents = winApp_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), before + 1);
  auto* fresh = dynamic_cast<CQnMultiTrackDoc*>(documents.back());
  ASSERT_NE(fresh, nullptr);
  const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(fresh, 0));
  // 10000 selected frames of two channels make 20000 samples; nothing outside the selection is
  // rendered.
  ASSERT_EQ(out.size(), 2u * 10000);
  // 50 percent halves each sample, and the tolerance of 1 covers odd values such as 7, which has
  // no exact half.
  for (size_t i = 0; i < out.size(); i += 101) ASSERT_NEAR(out[i], in[i] / 2, 1) << i;
  EXPECT_TRUE(UndoClasses(doc).empty()) << "the source document is left as it was";
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(PluginHostTest, PreviewNeedsMoreThan8128SamplesAndTheBypassRestartsIt) {
  setenv("VS_AUDIO", "null", 1);  // paced: the preview still plays while the script runs
  // Exactly 8128 samples are selected, and that is still refused: the limit itself is not enough.
  CQnMultiTrackDoc* doc = ToneDocument(30.0, 8128);
  ASSERT_NE(doc, nullptr);
  ScriptedHost shortRange;
  shortRange.script = [](ScriptedHost& d) {
    d.Click(PluginHostDialog::kPreview);
    EXPECT_FALSE(d.IsPreviewing());
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(shortRange.Run(GainRow(), doc, progress_->hwnd), S_OK);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "There are not enough samples required for preview.");

  // 20 seconds, or 882000 samples, is well over the limit and long enough for the script to act
  // while the preview plays.
  Select(doc, {0}, 0, 44100 * 20);
  ScriptedHost longRange;
  longRange.script = [](ScriptedHost& d) {
    d.Click(PluginHostDialog::kPreview);
    ASSERT_TRUE(d.IsPreviewing());
    EXPECT_EQ(d.Text(PluginHostDialog::kPreview), "Sto&p");
    EXPECT_FALSE(d.Enabled(IDOK));
    EXPECT_EQ(d.Worker()->ChainLength(), 1u);
    ::CheckRadioButton(d.m_hWnd, PluginHostDialog::kOn, PluginHostDialog::kOff, PluginHostDialog::kOff);
    // Off is already checked when this command arrives, as it would be after a real click, so the
    // dialog can read the choice from the buttons.
    d.Click(PluginHostDialog::kOff);
    EXPECT_EQ(d.Worker()->ChainLength(), 0u) << "the preview plays without the effect";
    // An empty chain on a running worker: the preview was restarted without the effect and not
    // just stopped.
    EXPECT_FALSE(d.Worker()->IsStopped());
    ::CheckRadioButton(d.m_hWnd, PluginHostDialog::kOn, PluginHostDialog::kOff, PluginHostDialog::kOn);
    d.Click(PluginHostDialog::kOn);
    EXPECT_EQ(d.Worker()->ChainLength(), 1u);
    EXPECT_FALSE(d.Worker()->IsStopped());
    d.Click(PluginHostDialog::kPreview);
    EXPECT_FALSE(d.IsPreviewing());
    EXPECT_TRUE(d.Worker()->IsStopped());
    EXPECT_TRUE(d.Enabled(IDOK));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(longRange.Run(GainRow(), doc, progress_->hwnd), S_OK);
  // The one box is still that of the short range; the long preview raised none.
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(UndoClasses(doc).empty());
  // The environment outlives the test, so the paced output must not stay set for the tests that
  // follow.
  setenv("VS_AUDIO", "null-fast", 1);
}

TEST_F(PluginHostTest, PresetsListBuiltInsFirstAndAddAndDeleteKeepTheRegistryInStep) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  const std::string classText = PresetClassText(CLSID_GainFilter);
  ScriptedHost dialog;
  dialog.presetsEditable = true;
  float percent = 0;
  // Also stores the value in percent, which outlives the dialog and can be checked once Run has
  // returned.
  auto gain = [&](ScriptedHost& d) {
    ComPtr<IGainParams> params;
    d.Filter()->QueryInterface(IID_IGainParams, params.ReleaseAndGetVoidAddressOf());
    params->GetGain(&percent);
    return percent;
  };
  // The name is queued before the click, because handling the click is what asks for it. The gain
  // is set first, so the preset stores percentNow.
  auto add = [&](ScriptedHost& d, const char* name, float percentNow) {
    SetGain(d, percentNow);
    d.names.push_back(name);
    d.Click(PluginHostDialog::kAddPreset);
  };
  dialog.script = [&](ScriptedHost& d) {
    std::vector<std::string> presets = d.Presets();
    // The six built-in presets take the places 0 to 5; what the user adds comes after them.
    ASSERT_EQ(presets.size(), 6u);
    EXPECT_EQ(presets[0], "Default");
    EXPECT_EQ(d.Selected(), 0);
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kDeletePreset)) << "built-in presets exist";

    add(d, "default", 300.0f);  // a built-in name in other letters
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_.back(), "Cannot overwrite default presets.");
    add(d, "Loud", 300.0f);
    EXPECT_EQ(d.Presets().size(), 7u);
    // The new preset is the seventh entry and is selected, which also turns Delete on, since it is
    // not built in.
    EXPECT_EQ(d.Selected(), 6);
    EXPECT_TRUE(d.Enabled(PluginHostDialog::kDeletePreset));
    // The answer has to be waiting before the click, as the question comes up while the click is
    // handled.
    answers_ = {IDNO};
    add(d, "loud", 400.0f);
    EXPECT_EQ(boxes_.back(), "A preset with the same name already exists.\nOverwrite it?");
    // add had already put 400 on the filter, so its present gain says nothing about the store.
    // Loading the preset again shows that it still holds 300.
    EXPECT_EQ(LoadStreamPreset(d.Filter(), "Loud"), S_OK);
    EXPECT_FLOAT_EQ(gain(d), 300.0f) << "No keeps the stored preset";
    answers_ = {IDYES};
    add(d, "LOUD", 400.0f);
    // The name matches in other letters, so the preset is overwritten in place and the count stays
    // at 7.
    EXPECT_EQ(d.Presets().size(), 7u);
    add(d, "(UnTitled)", 123.0f);
    EXPECT_EQ(d.Presets().size(), 7u) << "the last settings are never listed";

    // A value that no preset in this test uses, so the 400 read below must come from the selected
    // entry.
    SetGain(d, 1.0f);
    ::SendMessage(d.GetDlgItemHwnd(PluginHostDialog::kPresetCombo), CB_SETCURSEL, 6, 0);
    // CB_SETCURSEL changes the selection without notifying the parent, so the notification is sent
    // by hand.
    d.SendMessage(WM_COMMAND, MAKEWPARAM(PluginHostDialog::kPresetCombo, CBN_SELCHANGE),
                  reinterpret_cast<LPARAM>(d.GetDlgItemHwnd(PluginHostDialog::kPresetCombo)));
    EXPECT_FLOAT_EQ(gain(d), 400.0f);

    answers_ = {IDYES};
    d.Click(PluginHostDialog::kDeletePreset);
    EXPECT_EQ(boxes_.back(), "Delete preset?");
    EXPECT_EQ(d.Presets().size(), 6u);
    EXPECT_EQ(d.Selected(), 0);
    // The selection fell back to the built-in entry 0, which may not be deleted.
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kDeletePreset));
    EXPECT_FLOAT_EQ(gain(d), 100.0f) << "entry 0 is applied";
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(GainRow(), doc, progress_->hwnd), S_OK);
  // The one listed preset was deleted, and the last settings, though stored, are not part of this
  // list.
  EXPECT_EQ(ListRegistryPresets(classText.c_str()), std::vector<std::string>{});

  // "(UnTitled)" as typed became the last settings.
  ScriptedHost again;
  again.script = [&](ScriptedHost& d) {
    // Called for what it stores in percent; the returned value is not needed.
    gain(d);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(again.Run(GainRow(), doc, progress_->hwnd), S_OK);
  // Deleting put 100 on the filter, but the dialog was then cancelled, so the 123 stored under
  // that name was not replaced.
  EXPECT_FLOAT_EQ(percent, 123.0f);

  // Where presets are not editable, add and delete are off.
  ScriptedHost fixed;
  // presetsEditable is left unset here. Choosing a preset still works; just changing the list is
  // off.
  fixed.script = [&](ScriptedHost& d) {
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kAddPreset));
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kDeletePreset));
    EXPECT_TRUE(d.Enabled(PluginHostDialog::kPresetCombo));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(fixed.Run(GainRow(), doc, progress_->hwnd), S_OK);
}

TEST_F(PluginHostTest, ConvertsTheStoredDcOffsetToTheDocumentsDepth) {
  // From 8 to 16 bits the offset is multiplied by 256: 10 becomes 2560. The 32-bit values fit a
  // scale of 10000 against 32768 at 16 bits: 1000 becomes 1000 * 10000 / 32768 = 305.2, stored as
  // 305, and the other way 3276.8 becomes 3276. Fractions are cut off, not rounded. 24 bits gives
  // the same result as 32, and equal depths leave the value alone.
  const struct {
    int offset, from, to, expected;
  } cases[] = {{10, 8, 16, 2560},   {10, 8, 32, 781},   {2560, 16, 8, 10}, {1000, 16, 32, 305},
               {1000, 32, 8, 12},   {1000, 32, 16, 3276}, {1000, 24, 16, 3276}, {77, 16, 16, 77}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.offset << " " << c.from << "->" << c.to);
    EXPECT_EQ(PluginHostDialog::ConvertDcOffset(c.offset, c.from, c.to), c.expected);
  }
}

TEST_F(PluginHostTest, ADcOffsetLastSetAtSixteenBitsOpensOnAnEightBitDocumentDividedBy256) {
  CQnMultiTrackDoc* doc = MakeDocument(44100, 8);
  ASSERT_NE(doc, nullptr);
  AddClipTrack(doc, 1, Sox("sine 440 gain -12", 1, 44100, 0.2, 8));
  Select(doc, {0}, 0, 0);
  DxPluginInfo row;
  for (int i = 0; i < EffectTable::GetCount(); ++i) {
    // The row is found by its class id, so the test does not depend on the order of the table.
    // Without a match the assertion below ends the test.
    if (EffectTable::GetEntry(i)->clsid == CLSID_DcOffsetFilter) row = Row(i);
  }
  ASSERT_EQ(row.clsid, CLSID_DcOffsetFilter);
  // The last settings, made on a 16-bit document: OK there stores them with their depth.
  CQnMultiTrackDoc* sixteen = ToneDocument(0.2);
  ASSERT_NE(sixteen, nullptr);
  ScriptedHost first;
  first.script = [](ScriptedHost& d) {
    ComPtr<IDcOffsetParams> dc;
    ASSERT_EQ(d.Filter()->QueryInterface(IID_IDcOffsetParams, dc.ReleaseAndGetVoidAddressOf()), S_OK);
    dc->SetMode(1);
    // 2560 at 16 bits is 2560 / 256 = 10 at 8 bits, the value expected at the end.
    dc->SetOffset(2560);
    d.Click(IDOK);
  };
  EXPECT_EQ(first.Run(row, sixteen, progress_->hwnd), S_OK);
  // Makes sure that the first dialog really applied the effect, since it is OK that stores the
  // settings the second one loads.
  ASSERT_EQ(UndoClasses(sixteen), std::vector<std::string>{"effectfile"});
  ScriptedHost dialog;
  int offset = 0;
  short bits = 0;
  dialog.script = [&](ScriptedHost& d) {
    ComPtr<IDcOffsetParams> dc;
    ASSERT_EQ(d.Filter()->QueryInterface(IID_IDcOffsetParams, dc.ReleaseAndGetVoidAddressOf()), S_OK);
    dc->GetOffset(&offset);
    dc->GetBitsPerSample(&bits);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(row, doc, progress_->hwnd), S_OK);
  // The filter must report the depth of the open document, 8, and not the 16 that was stored with
  // the settings.
  EXPECT_EQ(bits, 8);
  EXPECT_EQ(offset, 10);
}

TEST_F(PluginHostTest, TheSetUpFollowsTheEffectAndTheButtonColumnKeepsToTheRightEdge) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedHost gain;
  gain.script = [&](ScriptedHost& d) {
    EXPECT_EQ(d.Pages().Count(), 1u);
    RECT window{}, ok{};
    ::GetWindowRect(d.m_hWnd, &window);
    ::GetWindowRect(d.GetDlgItemHwnd(IDOK), &ok);
    EXPECT_EQ(window.right - ok.right, 16);
    // The page is at least as wide as the tab strip.
    RECT frame{};
    ::GetWindowRect(d.GetDlgItemHwnd(PluginHostDialog::kFrame), &frame);
    EXPECT_GE(frame.right - frame.left, EffectPageHost::TabStripSize(d.GetDlgItemHwnd(PluginHostDialog::kTab)).cx);
    EXPECT_TRUE(d.Visible(PluginHostDialog::kPreview));
    EXPECT_EQ(::IsDlgButtonChecked(d.m_hWnd, PluginHostDialog::kOn), static_cast<UINT>(BST_CHECKED));
    // The page's help text "400" is a topic.
    d.Click(PluginHostDialog::kHelp);
    // The worker's failures, in the owner's words.
    for (HRESULT code : {static_cast<HRESULT>(0x80040256u), static_cast<HRESULT>(0x80004005u)})
      d.SendMessage(kWorkerFailureMessage, 0, code);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(gain.Run(GainRow(), doc, progress_->hwnd), S_OK);
  EXPECT_EQ(services->topics, std::vector<DWORD>{400});
  // One box for each failure message, in the order they were sent; the help click added none.
  ASSERT_EQ(boxes_.size(), 2u);
  // rfind with position 0 can match only at the start, so this checks how the text begins and
  // leaves the rest open.
  EXPECT_EQ(boxes_[0].rfind("Cannot play back the audio stream", 0), 0u);
  EXPECT_EQ(boxes_[1], "Failed to connect to the plugin.");

  ScriptedHost learn;
  learn.script = [](ScriptedHost& d) {
    // Noise Learn has nothing to preview or render, so these controls go. They must be disabled as
    // well as hidden, because a hidden button that is still enabled can be reached by its
    // mnemonic.
    for (UINT id : {static_cast<UINT>(PluginHostDialog::kPreview), static_cast<UINT>(PluginHostDialog::kNewWindow),
                    static_cast<UINT>(PluginHostDialog::kOn), static_cast<UINT>(PluginHostDialog::kOff)}) {
      EXPECT_FALSE(d.Visible(id)) << id;
      EXPECT_FALSE(d.Enabled(id)) << id;
    }
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(learn.Run(Row(kEffectRowNoiseLearn), doc, progress_->hwnd), S_OK);
}

// The title bar, and the name a window list shows, carry the effect's name.
TEST_F(PluginHostTest, TheDialogIsTitledWithTheEffectsName) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  for (auto [row, name] : {std::pair{GainRow(), "Gain"}, std::pair{Row(kEffectRowNoiseLearn), "Noise Learn"}}) {
    // The binding holds a copy of the row, so the new name stays within this pass.
    row.name = name;
    ScriptedHost dialog;
    // The name is copied into the lambda by an init-capture, since C++17 does not let a lambda
    // capture a structured binding directly.
    dialog.script = [name = std::string(name)](ScriptedHost& d) {
      ExpectTitled(d.m_hWnd, name);
      d.Click(IDCANCEL);
    };
    EXPECT_EQ(dialog.Run(row, doc, progress_->hwnd), S_OK);
  }
}

TEST_F(PluginHostTest, TheDialogWithTheGainPageLooksLikeItsReferenceImage) {
  LoadedSkins skins;
  ASSERT_TRUE(skins.Loaded());
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedHost dialog;
  dialog.ownEffectCaption = dialog.presetsEditable = true;
  dialog.script = [](ScriptedHost& d) {
    ::SetFocus(nullptr);
    // The focus was dropped just before, so no focus mark or caret can make the picture differ
    // from one run to the next.
    vs::ui::testing::CompareWithReference(ClientShot(d.m_hWnd, d.m_hWnd),
                                          QStringLiteral(VS_EFFECTHOST_TEST_DIR "/host_dialog_gain.png"),
                                          "host_dialog_gain_actual.png", 0.01);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(GainRow(), doc, progress_->hwnd), S_OK);
}

// The chain dialog's side of a properties window: how often it was asked to restart its preview.
class TestChain final : public ChainPropertiesOwner {
 public:
  void RestartPreviewIfRunning() override { ++restarts; }
  int restarts = 0;
};

// Release returns the count that is left, so after an AddRef it gives the present number of
// references. It is used to compare two moments, not as a value with a meaning of its own.
ULONG References(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

TEST_F(PluginHostTest, AsAChainEntrysPropertiesWindowItOnlyEditsTheFilterAndTellsTheChainOfTheBypass) {
  ComPtr<IBaseFilter> gain;
  HMODULE module = nullptr;
  ASSERT_EQ(CreateProgramDllObject("VsFxGain.dll", CLSID_GainFilter, IID_IBaseFilter, gain.ReleaseAndGetVoidAddressOf(),
                                   &module),
            S_OK);
  // The last settings of the effect come back in its properties window too.
  ComPtr<IGainParams> params;
  ASSERT_EQ(gain.As(&params), S_OK);
  ASSERT_EQ(params->SetGain(250.0f), S_OK);
  ASSERT_EQ(SaveStreamPreset(gain.Get(), "(UnTitled)"), S_OK);
  // 250 is now stored as the last settings while the filter is back at 100, so the 250 read
  // further down must have been loaded by the window.
  ASSERT_EQ(params->SetGain(100.0f), S_OK);
  // gain and params are both held until the end of the test, so any difference later is due to the
  // window.
  const ULONG before = References(gain.Get());

  TestChain chain;
  ChainEntryView entry;
  entry.filter = gain.Get();
  entry.module = module;
  entry.name = "Gain";
  // Kept in a unique_ptr because the moment of deletion is part of the test: the references are
  // counted after it.
  auto owned = std::make_unique<ScriptedHost>();
  ScriptedHost& window = *owned;
  window.presetsEditable = true;
  // Unlike Run, this returns with the window still open, so the checks follow here and not in a
  // script.
  ASSERT_EQ(window.ShowAsChainProperties(&chain, &entry, SW_SHOW), S_OK);
  ASSERT_TRUE(::IsWindow(window.m_hWnd));
  EXPECT_TRUE(::IsWindowVisible(window.m_hWnd)) << "shown with the show command";
  for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(PluginHostDialog::kPreview),
                  static_cast<UINT>(PluginHostDialog::kNewWindow)}) {
    EXPECT_FALSE(window.Visible(id)) << id;
    EXPECT_FALSE(window.Enabled(id)) << id;
  }
  EXPECT_EQ(window.Text(IDCANCEL), "Close");
  char caption[64] = {};
  ::GetWindowText(window.m_hWnd, caption, sizeof caption);
  EXPECT_STREQ(caption, "Gain");
  EXPECT_EQ(window.Pages().Count(), 1u);
  EXPECT_EQ(window.Presets().size(), 6u);
  EXPECT_TRUE(window.Enabled(PluginHostDialog::kAddPreset));
  float percent = 0;
  params->GetGain(&percent);
  EXPECT_FLOAT_EQ(percent, 250.0f);

  // The bypass is the entry's; the chain restarts its preview for it.
  ::CheckRadioButton(window.m_hWnd, PluginHostDialog::kOn, PluginHostDialog::kOff, PluginHostDialog::kOff);
  window.Click(PluginHostDialog::kOff);
  // The window writes into the entry it was given, so the entry has to live as long as the window;
  // here it is declared first.
  EXPECT_EQ(entry.bypass, 1);
  EXPECT_EQ(chain.restarts, 1);
  ::CheckRadioButton(window.m_hWnd, PluginHostDialog::kOn, PluginHostDialog::kOff, PluginHostDialog::kOn);
  window.Click(PluginHostDialog::kOn);
  EXPECT_EQ(entry.bypass, 0);
  // Turning the effect back on changes the sound as much as turning it off, so each switch asks
  // for a restart.
  EXPECT_EQ(chain.restarts, 2);
  // OK, Preview and New Window do nothing here; Close only hides the window.
  window.Click(IDOK);
  window.Click(PluginHostDialog::kPreview);
  window.Click(IDCANCEL);
  EXPECT_TRUE(::IsWindow(window.m_hWnd));
  EXPECT_FALSE(::IsWindowVisible(window.m_hWnd));
  // Preview did not even raise its box about too few samples, so the click was ignored altogether.
  EXPECT_TRUE(boxes_.empty());
  ::ShowWindow(window.m_hWnd, SW_SHOW);
  EXPECT_TRUE(::IsWindowVisible(window.m_hWnd));

  // A null entry is refused with E_POINTER; the window opened by the first call is still there and
  // is taken down below.
  EXPECT_EQ(window.ShowAsChainProperties(&chain, nullptr, SW_SHOW), E_POINTER);
  // The chain destroys the window and then deletes it, which lets go of its pages.
  window.DestroyProperties();
  EXPECT_FALSE(::IsWindow(window.m_hWnd));
  owned.reset();
  EXPECT_EQ(References(gain.Get()), before) << "the window gave back the references it took";
  params->GetGain(&percent);
  EXPECT_FLOAT_EQ(percent, 250.0f) << "the entry's filter keeps what was edited";
}

// The name dialog shows the proposed name and gives back what was typed.
class TypedName : public PresetNameDialog {
 public:
  std::string shown;
 protected:
  BOOL OnInitDialog() override {
    // The base class fills the edit field, so it must run before the text is read and replaced.
    const BOOL result = PresetNameDialog::OnInitDialog();
    char text[128] = {};
    ::GetWindowText(GetDlgItemHwnd(kNameEdit), text, sizeof(text));
    shown = text;
    ::SetWindowText(GetDlgItemHwnd(kNameEdit), " Soft ");
    // Posted and not sent, so that OK is handled after the set-up has finished; sent, it would end
    // the dialog while it is still being initialised.
    PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return result;
  }
};

TEST_F(PluginHostTest, ThePresetNameDialogProposesANameAndTakesItAsTyped) {
  TypedName dialog;
  dialog.name = "Default";
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.shown, "Default");
  // The spaces at both ends survive: the dialog does not trim the name.
  EXPECT_EQ(dialog.name, " Soft ");
}

TEST(EffectPageHelp, ATextOfDigitsWithALeading4IsATopicAndOtherwiseAnExistingFile) {
  // The file is written before the table is checked, because the same path with and without an
  // existing file must give different kinds.
  const std::string file = vs::testing::TestPath("page-help.txt");
  { std::ofstream(file) << "help"; }
  // A topic needs digits throughout: "4x1" and "451; rm -rf" start like one but are refused whole
  // and not read up to the first other character. The topic number is the text's value, so "451"
  // gives 451.
  const struct {
    std::string text;
    EffectPageHost::HelpKind kind;
    DWORD topic;
  } cases[] = {{"451", EffectPageHost::HelpKind::kTopic, 451},
               {"400", EffectPageHost::HelpKind::kTopic, 400},
               {"4x1", EffectPageHost::HelpKind::kNone, 0},
               {"451; rm -rf", EffectPageHost::HelpKind::kNone, 0},
               {"", EffectPageHost::HelpKind::kNone, 0},
               {file, EffectPageHost::HelpKind::kFile, 0},
               {file + ".missing", EffectPageHost::HelpKind::kNone, 0},
               {vs::testing::TestPath(""), EffectPageHost::HelpKind::kNone, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts at 0, which is also what the rows without a topic expect, so a number stored for a
    // refused text or a file would show.
    DWORD topic = 0;
    EXPECT_EQ(EffectPageHost::ClassifyHelp(c.text, &topic), c.kind);
    EXPECT_EQ(topic, c.topic);
  }
}

}  // namespace
}  // namespace vs::effecthosttest
