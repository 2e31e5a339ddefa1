// The VST plug-in dialog over a real document with the test plug-ins: the program list, the
// generic parameter browser with its scrolling, knob and range labels, the last values kept as
// "(UnTitled)", apply and new window, the worker's failures, and the plug-ins it refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"
#include "editor/effecthost/vst_plugin.h"
#include "editor/effecthost/vst_plugin_dialog.h"
#include "editor/document/wave_edit_tool.h"
#include "kernel/modules.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/native_window.h"
#include "ui/tests/ui_test_support.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

// Variant("gain") asks for VsTestVst_gain.so among the test binaries, so a variant's name here
// must match the name its library is built under.
std::string Variant(const std::string& name) { return vs::testing::TestBinary("VsTestVst_" + name + ".so"); }

// The display name doubles as the preset key: the tests below read and write stored values under
// "VsTestVst_gain", so changing the prefix here would separate the dialog from those values.
VstPluginEntry Entry(const std::string& name) {
  VstPluginEntry entry;
  entry.displayName = "VsTestVst_" + name;
  entry.path = Variant(name);
  return entry;
}

// Keeps a variant loaded so that its counters and values can be read after the dialog.
class Probe {
 public:
  // Libraries are reference counted per process, so this load shares the module, and with it the
  // recorded state, with the dialog that opens the same path. Create the probe before running the
  // dialog; otherwise the dialog's own unload could discard what is to be read.
  explicit Probe(const std::string& name) : module_(LoadLibraryA(Variant(name).c_str())) {}
  ~Probe() { FreeLibrary(module_); }
  // T is the full function pointer type of the export. Nothing checks it against the library, so
  // it must match the plug-in's definition exactly.
  template <typename T>
  T Get(const char* symbol) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, symbol)));
  }
  float Param(int index) { return Get<float (*)(int)>("VsTestVstParam")(index); }
  void SetParams(float p0, float p1) { Get<void (*)(float, float)>("VsTestVstSetParams")(p0, p1); }
  // The log is one string of entries, each ended by a semicolon, in the order they happened, so a
  // comparison of the whole string also proves the order. It is copied out of the module's memory.
  std::string Events() { return Get<const char* (*)()>("VsTestVstEvents")(); }
  int Count(const char* symbol) { return Get<int (*)()>(symbol)(); }

 private:
  HMODULE module_;
};

// Drives the real dialog from a script that runs while it is open. The scripts below finish by
// clicking a button, which is what lets Run return.
class ScriptedVst : public Scripted<VstPluginDialog, ScriptedVst> {
 public:
  std::vector<std::string> Programs() const { return ComboItems(kProgramCombo); }
  LRESULT SelectedProgram() const { return ComboSelection(kProgramCombo); }
  // A click in a column of the browser.
  void ClickColumn(int column) {
    VstParameterBrowser* browser = Browser();
    RECT r{};
    ::GetClientRect(browser->m_hWnd, &r);
    // The browser shows three equal columns. In a client area 300 wide, column 2 gives x = 2 * 100
    // + 5 = 205, just inside its left edge. SendMessage returns after the click is handled, so the
    // new selection can be checked at once.
    const int x = column * (r.right / 3) + 5;
    browser->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 20));
  }
};

class VstDialogTest : public EffectDialogTest {
 protected:
  HRESULT RunDialog(ScriptedVst& dialog, const std::string& variant, CQnMultiTrackDoc* doc) {
    // The dialog loads plug-ins only from inside this folder, so it has to be set before Run. The
    // refusal cases further down choose their own folder instead.
    dialog.folder = vs::testing::TestBinaryDir();
    return dialog.Run(Entry(variant), doc, progress_->hwnd);
  }
};

TEST_F(VstDialogTest, ListsTheProgramsAndKeepsTheLastValuesAfterThem) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  Probe probe("gain");
  // One variant with two programs and one with none. Each listed name carries its number counted
  // from 1, and an empty list leaves the combo box without a selection, which reads as CB_ERR.
  const struct {
    const char* variant;
    std::vector<std::string> programs;
  } cases[] = {{"gain", {"Unity (Program 1)", "Silent (Program 2)"}}, {"four", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    ScriptedVst dialog;
    std::vector<std::string> shown;
    // CB_ERR is -1, so starting at -2 keeps a script that never ran from passing as an empty list.
    LRESULT selected = -2;
    dialog.script = [&](ScriptedVst& d) {
      shown = d.Programs();
      selected = d.SelectedProgram();
      d.Click(IDCANCEL);
    };
    EXPECT_EQ(RunDialog(dialog, c.variant, doc), S_OK);
    EXPECT_EQ(shown, c.programs);
    EXPECT_EQ(selected, c.programs.empty() ? CB_ERR : 0);
  }

  // Stored values come back over what program 0 set; a value of another length is ignored.
  const float stored[2] = {0.8f, 0.25f};
  // The stored value is the bare array of floats, one for each parameter, so the gain plug-in's
  // two parameters take 8 bytes.
  ASSERT_EQ(WritePresetValue("VsTestVst_gain", kUntitledPreset, stored, sizeof(stored)), ERROR_SUCCESS);
  float p0 = 0, p1 = 0;
  ScriptedVst restored;
  restored.script = [&](ScriptedVst& d) {
    p0 = d.Plugin()->GetParameter(0);
    p1 = d.Plugin()->GetParameter(1);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(restored, "gain", doc), S_OK);
  EXPECT_FLOAT_EQ(p0, 0.8f);
  EXPECT_FLOAT_EQ(p1, 0.25f);

  // Twelve bytes cannot belong to a plug-in with two parameters. If the length went unchecked,
  // parameter 0 would come back as 0.9.
  const float three[3] = {0.9f, 0.9f, 0.9f};
  ASSERT_EQ(WritePresetValue("VsTestVst_gain", kUntitledPreset, three, sizeof(three)), ERROR_SUCCESS);
  ScriptedVst ignored;
  ignored.script = [&](ScriptedVst& d) {
    p0 = d.Plugin()->GetParameter(0);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(ignored, "gain", doc), S_OK);
  EXPECT_FLOAT_EQ(p0, 0.5f);  // program 0's
}

TEST_F(VstDialogTest, TheBrowserScrollsSelectsAndDrivesTheKnobAndTheRange) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  // Three parameters fit: no bar; a click in the right column selects the last without scrolling.
  ScriptedVst trio;
  trio.script = [](ScriptedVst& d) {
    ASSERT_NE(d.Browser(), nullptr);
    EXPECT_EQ(d.Browser()->ScrollBar(), nullptr);
    d.ClickColumn(2);
    EXPECT_EQ(d.Browser()->Selected(), 2);
    EXPECT_EQ(d.Browser()->First(), 0);
    EXPECT_EQ(d.Browser()->Name(2), "Width");
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(trio, "trio", doc), S_OK);

  // The probe reads parameters straight from the plug-in, so the checks below show that the
  // dialog's changes really arrived there.
  Probe probe("four");
  ScriptedVst four;
  four.script = [&](ScriptedVst& d) {
    VstParameterBrowser* browser = d.Browser();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->ScrollBar(), nullptr);
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    ASSERT_TRUE(::GetScrollInfo(browser->ScrollBar(), SB_CTL, &info));
    EXPECT_EQ(info.nMin, 0);
    EXPECT_EQ(info.nMax, 3);
    // A scroll bar's highest position is nMax - nPage + 1, here 3 - 3 + 1 = 1. Four parameters in
    // three columns therefore have only the positions 0 and 1, which is why the later SB_LINERIGHT
    // leaves First at 1.
    EXPECT_EQ(info.nPage, 3u);
    // The right column scrolls by one, then the last parameter is visible and only selected.
    d.ClickColumn(2);
    EXPECT_EQ(browser->Selected(), 2);
    EXPECT_EQ(browser->First(), 1);
    d.ClickColumn(2);
    EXPECT_EQ(browser->Selected(), 3);
    EXPECT_EQ(browser->First(), 1);
    browser->Scroll(SB_LINERIGHT, 0);
    EXPECT_EQ(browser->First(), 1);
    // With First at 1 the left column holds parameter 1, so the click selects that one and scrolls
    // back by one to uncover parameter 0.
    d.ClickColumn(0);
    EXPECT_EQ(browser->First(), 0);
    EXPECT_EQ(browser->Selected(), 1);
    // The labels show the selected parameter's ends and leave its value as it was.
    EXPECT_EQ(d.Text(VstPluginDialog::kMinValue), "0.000000");
    EXPECT_EQ(d.Text(VstPluginDialog::kMaxValue), "1.000000");
    EXPECT_FLOAT_EQ(probe.Param(1), 0.5f);
    // The knob sets the selected parameter to its value × 0.0001.
    d.Knob().SetValue(2500);
    // The test sends the dialog the scroll message itself after moving the knob. The window handle
    // in lParam tells the dialog which control it comes from.
    d.SendMessage(WM_HSCROLL, MAKEWPARAM(KnobCtrl::kCodeSet, 0), reinterpret_cast<LPARAM>(d.Knob().Window()));
    // (The knob's value lies on its pixels.)
    const float set = static_cast<float>(d.Knob().GetValue() * 0.0001);
    EXPECT_NEAR(set, 0.25f, 0.01f);
    EXPECT_FLOAT_EQ(probe.Param(1), set);
    // std::to_string prints six decimals, the same form as the range labels, so 0.25 would read
    // "0.250000".
    EXPECT_EQ(browser->Display(1), std::to_string(set));
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(four, "four", doc), S_OK);
}

TEST_F(VstDialogTest, OkAppliesAsOneUndoableCommandAndStoresTheValues) {
  // The document is longer than the 15000 frames selected for the effect, which leaves a tail that
  // must stay untouched.
  CQnMultiTrackDoc* doc = ToneDocument(0.5, 15000);
  ASSERT_NE(doc, nullptr);
  Probe probe("gain");
  ScriptedVst dialog;
  dialog.script = [](ScriptedVst& d) {
    d.Plugin()->SetParameter(0, 1.0f);  // gain 2
    d.Plugin()->SetParameter(1, 0.5f);  // no offset
    d.Click(IDOK);
  };
  EXPECT_EQ(RunDialog(dialog, "gain", doc), S_OK);
  EXPECT_TRUE(services->errors.empty());
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(out.size(), in.size());
  // Samples are interleaved stereo, so 15000 frames are 30000 values. The odd step of 97 lands on
  // both channels in turn, and the tolerance of 2 absorbs rounding on the way through float.
  for (size_t i = 0; i < 2 * 15000; i += 97) ASSERT_NEAR(out[i], 2 * in[i], 2) << i;
  for (size_t i = 2 * 15000; i < in.size(); i += 97) ASSERT_EQ(out[i], in[i]) << i;
  EXPECT_TRUE(doc->IsModified());
  // Starting both ends at -1 makes the check fail if the tool reports nothing.
  int64_t start = -1, end = -1;
  ASSERT_NE(doc->GetEditTool(), nullptr);
  doc->GetEditTool()->GetSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 15000);
  float values[2] = {};
  bool read = false;
  DWORD size = 0;
  ReadPresetValue("VsTestVst_gain", kUntitledPreset, values, sizeof(values), &read, &size);
  EXPECT_TRUE(read);
  EXPECT_EQ(size, sizeof(values));
  EXPECT_FLOAT_EQ(values[0], 1.0f);
  EXPECT_FLOAT_EQ(values[1], 0.5f);
  // The plug-in was closed once its dialog had ended.
  EXPECT_NE(probe.Events().find("close;"), std::string::npos);
  // A single undo must bring back the track byte for byte, which also confirms that the apply was
  // recorded as one step.
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(VstDialogTest, NewWindowOpensTheResultInANewDocument) {
  CQnMultiTrackDoc* doc = ToneDocument(0.5, 10000);
  ASSERT_NE(doc, nullptr);
  // Documents may already be open, so the count is compared with this one and not with a fixed
  // number.
  const size_t before = winApp_->m_pDocManager->Templates().front()->Documents().size();
  ScriptedVst dialog;
  dialog.script = [](ScriptedVst& d) {
    d.Plugin()->SetParameter(0, 0.25f);  // gain 0.5
    d.Plugin()->SetParameter(1, 0.5f);
    d.Click(VstPluginDialog::kNewWindow);
  };
  EXPECT_EQ(RunDialog(dialog, "gain", doc), S_OK);
  auto documents = winApp_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), before + 1);
  // The source document gets no undo entry, because the result goes only to the new one.
  EXPECT_TRUE(UndoClasses(doc).empty());
  auto* made = dynamic_cast<CQnMultiTrackDoc*>(documents.back());
  ASSERT_NE(made, nullptr);
  const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(made, 0));
  // Only the 10000 selected frames reach the new document, two values each. The selection begins
  // at frame 0, so indexes in both arrays line up.
  ASSERT_EQ(out.size(), 2u * 10000);
  for (size_t i = 0; i < out.size(); i += 89) ASSERT_NEAR(out[i], in[i] / 2, 2) << i;
}

TEST_F(VstDialogTest, ShowsTheWorkersFailuresAndRefusesWhatItCannotHost) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedVst dialog;
  std::string after;
  dialog.script = [&](ScriptedVst& d) {
    // The failure code travels in lParam, as the graph worker would send it. The first two codes
    // have messages of their own, while E_FAIL gets the general one.
    for (HRESULT code : {static_cast<HRESULT>(0x80040256u), static_cast<HRESULT>(0x8004025Cu), E_FAIL})
      d.SendMessage(kWorkerFailureMessage, 0, code);
    after = d.Text(VstPluginDialog::kPreview);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(dialog, "gain", doc), S_OK);
  ASSERT_EQ(boxes_.size(), 3u);
  // rfind with position 0 tests only the beginning of the text, leaving the rest of the message
  // free.
  EXPECT_EQ(boxes_[0].rfind("Cannot play back the audio stream", 0), 0u);
  EXPECT_EQ(boxes_[1].rfind("Could not open the specified playback device.", 0), 0u);
  EXPECT_EQ(boxes_[2], "Failed to connect to the plugin.");
  EXPECT_EQ(after, "&Preview");
  boxes_.clear();

  const std::string links = vs::testing::TestPath("vst_dialog_links");
  std::filesystem::create_directories(links);
  // A link left by an earlier run would make create_symlink throw.
  std::filesystem::remove(links + "/escape.so");
  // The link lies inside the allowed folder but leads to a library outside it. Refusing it
  // requires comparing the resolved path, not the one given.
  std::filesystem::create_symlink(Variant("gain"), links + "/escape.so");
  const struct {
    std::string path, folder;
    const char* fault;
    const char* message;
  } cases[] = {
      {Variant("three"), vs::testing::TestBinaryDir(), "", "This VST plugin is not supported."},
      {Variant("bad"), vs::testing::TestBinaryDir(), "magic", "This VST plugin is not supported."},
      {Variant("bad"), vs::testing::TestBinaryDir(), "dispatcher", "This VST plugin is not supported."},
      {Variant("gain"), links, "", "Failed to load the plugin(s)."},
      {links + "/escape.so", links, "", "Failed to load the plugin(s)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.fault);
    // The variant takes its fault from the environment, so it is set before Run and removed
    // afterwards to keep it from leaking into the next case.
    setenv("VS_TEST_VST_FAULT", c.fault, 1);
    ScriptedVst refused;
    bool shown = false;
    refused.script = [&](ScriptedVst&) { shown = true; };
    refused.folder = c.folder;
    VstPluginEntry entry;
    entry.displayName = "x";
    entry.path = c.path;
    EXPECT_EQ(refused.Run(entry, doc, progress_->hwnd), E_FAIL);
    unsetenv("VS_TEST_VST_FAULT");
    // A refused plug-in must fail before the dialog appears, so the script never runs.
    EXPECT_FALSE(shown);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), c.message);
  }

  // NaN values and over-long names reach neither the knob nor the panels unbounded.
  setenv("VS_TEST_VST_FAULT", "nan", 1);
  ScriptedVst nan;
  double knob = -1;
  nan.script = [&](ScriptedVst& d) {
    knob = d.Knob().GetValue();
    d.Click(IDCANCEL);
  };
  nan.folder = vs::testing::TestBinaryDir();
  EXPECT_EQ(nan.Run(Entry("bad"), doc, progress_->hwnd), S_OK);
  // The knob's value starts at -1 above, so 0 shows that the script ran and that the NaN was
  // replaced.
  EXPECT_EQ(knob, 0.0);
  setenv("VS_TEST_VST_FAULT", "names", 1);
  ScriptedVst names;
  size_t longest = 0;
  names.script = [&](ScriptedVst& d) {
    for (const std::string& program : d.Programs()) longest = std::max(longest, program.size());
    longest = std::max(longest, d.Browser()->Name(0).size());
    d.Click(IDCANCEL);
  };
  names.folder = vs::testing::TestBinaryDir();
  EXPECT_EQ(names.Run(Entry("bad"), doc, progress_->hwnd), S_OK);
  unsetenv("VS_TEST_VST_FAULT");
  EXPECT_GT(longest, 0u);
  // The 20 extra characters leave room for what the list appends to a program's name; " (Program
  // 1)" takes 12. The check above for more than 0 makes sure that names were read at all.
  EXPECT_LT(longest, kVstTextSize + 20);
}

TEST_F(VstDialogTest, APluginWithItsOwnEditorGetsTheGenericViewOffscreenAndIsClosedInOrder) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  Probe probe("editor");
  ScriptedVst dialog;
  // Both flags start opposite to the expected result, so a script that did not run fails the test.
  bool browser = false, editorShown = true;
  dialog.script = [&](ScriptedVst& d) {
    browser = d.Browser() != nullptr;
    editorShown = d.Visible(VstPluginDialog::kEditorPlace);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(dialog, "editor", doc), S_OK);
  EXPECT_TRUE(browser);
  EXPECT_FALSE(editorShown);
  EXPECT_EQ(probe.Count("VsTestVstEditOpens"), 0);
  // Comparing the whole log shows that the editor was neither opened nor closed on the way.
  EXPECT_EQ(probe.Events(), "close;");
}

// Under Xvfb with the xcb platform: the editor opens in the X11 window of static 5258.
TEST(VstDialogXcb, ThePluginsOwnEditorOpensInTheDialogUnderXvfb) {
  if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "Xvfb is not installed";
  // The display platform is fixed for a process, so the xcb tests run in a child process under
  // Xvfb; its exit status of 0 means that they passed.
  EXPECT_EQ(vs::ui::testing::RunOnXvfb("VstDialogXcbChild.*"), 0);
}

class VstDialogXcbChild : public VstDialogTest {
 protected:
  void SetUp() override {
    if (!std::getenv("VS_XCB_CHILD")) GTEST_SKIP() << "runs inside ThePluginsOwnEditorOpensInTheDialogUnderXvfb";
    VstDialogTest::SetUp();
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after SetUp has skipped. The base SetUp has not run in that
    // case, so its TearDown must not run either.
    if (std::getenv("VS_XCB_CHILD")) VstDialogTest::TearDown();
  }
};

TEST_F(VstDialogXcbChild, TheEditorIsMappedInTheStaticAndClosedBeforeThePlugin) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  Probe probe("editor");
  ScriptedVst dialog;
  bool browser = true, shown = false;
  uintptr_t expected = 0, given = 0;
  int mapped = 0;
  RECT place{};
  dialog.script = [&](ScriptedVst& d) {
    browser = d.Browser() != nullptr;
    shown = d.Visible(VstPluginDialog::kEditorPlace);
    expected = vs::ui::X11WindowOf(d.GetDlgItemHwnd(VstPluginDialog::kEditorPlace));
    given = probe.Get<uintptr_t (*)()>("VsTestVstEditorParent")();
    // The X server reports mapping asynchronously, so events are pumped until the plug-in has seen
    // it, with 200 rounds as the limit so that a missing event fails the test instead of hanging
    // it.
    for (int i = 0; i < 200 && !mapped; ++i) {
      vs::ui::testing::Pump();
      mapped = probe.Count("VsTestVstEditorMapped");
    }
    ::GetClientRect(d.GetDlgItemHwnd(VstPluginDialog::kEditorPlace), &place);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunDialog(dialog, "editor", doc), S_OK);
  EXPECT_FALSE(browser);
  EXPECT_TRUE(shown);
  EXPECT_NE(expected, 0u);
  EXPECT_EQ(given, expected);
  EXPECT_EQ(mapped, 1);
  // The static is resized to the plug-in's 240 by 120 editor plus 4 in each direction, giving 244
  // by 124.
  EXPECT_EQ(place.right, 240 + 4);
  EXPECT_EQ(place.bottom, 120 + 4);
  // The editor has to close while the plug-in is still open, and the exact log fixes that order.
  EXPECT_EQ(probe.Events(), "edit-open;edit-close;close;");
}

}  // namespace
}  // namespace vs::effecthosttest
