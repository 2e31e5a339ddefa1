// The outside plug-ins in the plug-in host dialog: the tests' DirectX filters and DMO registered in
// the test's hive as a user's plug-ins are, found by the enumeration and the DMO list, run through
// Run and RunDmo over a real document, with their pages, their help and their presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "com/activation.h"
#include "dshow/dmo.h"
#include "dshow/dmo_wrapper.h"
#include "editor/effecthost/dx_plugin_enumerator.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/registry_presets.h"
#include "editor/effecthost/tests/plugin_host_test_support.h"
#include "editor/effecthost/tests/test_dx_plugins.h"
#include "kernel/modules.h"
#include "shell/win_help.h"
#include "testing/test_support.h"

namespace vs::effecthosttest {
namespace {

// Fills the record by hand, so a test can run a class without enumerating first, including one
// that does not exist.
DxPluginInfo DirectX(const CLSID& clsid, const char* name) {
  DxPluginInfo info;
  info.name = name;
  info.clsid = clsid;
  return info;
}

DmoPluginEntry MediaGain() {
  DmoPluginEntry entry;
  entry.name = "Test Media Gain";
  entry.clsid = CLSID_TestMediaGainDmo;
  return entry;
}

// Gives a null pointer for a null object or one without the control interface, which callers have
// to test.
ComPtr<ITestGainControl> Control(IUnknown* object) {
  ComPtr<ITestGainControl> control;
  if (object) object->QueryInterface(IID_ITestGainControl, control.ReleaseAndGetVoidAddressOf());
  return control;
}

// -1 means the factor could not be read. No test uses it as a factor, so a missing interface fails
// the comparison.
float FactorOf(IUnknown* object) {
  float factor = -1;
  if (auto control = Control(object)) control->GetFactor(&factor);
  return factor;
}

// The page's side: what a user does on the page.
void ChangeOnPage(const PluginHostDialog& d, float factor) {
  // A failed assertion leaves only this helper; the script that called it carries on.
  ComPtr<ITestPageControl> page;
  ASSERT_NE(d.Pages().Page(0), nullptr);
  ASSERT_EQ(d.Pages().Page(0)->QueryInterface(IID_ITestPageControl, page.ReleaseAndGetVoidAddressOf()), S_OK);
  ASSERT_EQ(page->Change(factor), S_OK);
}

std::string TabText(const ScriptedHost& d, int index) {
  // The zeroed buffer gives an empty string when the tab does not exist.
  char text[128] = {};
  TCITEM item{};
  item.mask = TCIF_TEXT;
  item.pszText = text;
  item.cchTextMax = sizeof text;
  ::SendMessage(d.GetDlgItemHwnd(PluginHostDialog::kTab), TCM_GETITEM, static_cast<WPARAM>(index),
                reinterpret_cast<LPARAM>(&item));
  return text;
}

class DxPluginHostTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    // A child process registers the filters and the DMO, so their module is not loaded into the
    // test process. The check with GetModuleHandle in the first test depends on that.
    ASSERT_EQ(vs::testing::RunChild({vs::testing::ProgramDir() + "/VsRegister", "--hive", std::getenv("VS_REGISTRY_DIR"),
                                     vs::testing::TestBinary("VsTestDxPlugins.so")}),
              0);
  }
  // These variables belong to the whole process and would otherwise change the page title and help
  // of the tests that follow.
  void TearDown() override {
    unsetenv(kTestPageHelpVariable);
    unsetenv(kTestPageTitleVariable);
    PluginHostTest::TearDown();
  }
  // Every sample of the first track against the source scaled by `factor`.
  void ExpectScaled(CQnMultiTrackDoc* doc, float factor) {
    // Compares one sample in 89 to keep the run short, with a tolerance of 1 for rounding: a
    // source sample of 1000 at factor 2 may come out as 1999 to 2001.
    const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(doc, 0));
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); i += 89) ASSERT_NEAR(out[i], in[i] * factor, 1.0) << i;
  }
};

TEST_F(DxPluginHostTest, TheRegisteredFiltersAreListedByNameAndTheDmoInItsOwnList) {
  std::vector<std::unique_ptr<DxPluginInfo>> found;
  ASSERT_EQ(DxPluginEnumerator::Enumerate(&found), S_OK);
  std::vector<std::string> names;
  for (const auto& info : found) names.push_back(info->name);
  // Sorted first, so the test does not depend on the order in which the filters are found.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Test DX Bad Page", "Test DX Gain", "Test DX Plain"}));
  EXPECT_EQ(GetModuleHandle(vs::testing::TestBinary("VsTestDxPlugins.so").c_str()), nullptr)
      << "the enumeration reads names and loads nothing";
  // The DMO must appear here and not among the filters above.
  std::unique_ptr<PluginList> dmos = BuildDmoPluginList();
  ASSERT_EQ(dmos->Count(), 1);
  EXPECT_EQ(dmos->Text(0), "Test Media Gain");
  EXPECT_EQ(dmos->RecordAs<DmoPluginEntry>(0)->clsid, CLSID_TestMediaGainDmo);
}

TEST_F(DxPluginHostTest, ADirectXPluginAppliesWhatItsPageChangedAsOneUndoableCommand) {
  CQnMultiTrackDoc* doc = ToneDocument(0.5);
  ASSERT_NE(doc, nullptr);
  const std::string wide = "A page title far wider than the page itself";
  // Set before Run, as the page takes its title when the dialog creates it.
  setenv(kTestPageTitleVariable, wide.c_str(), 1);
  ScriptedHost dialog;
  dialog.script = [&](ScriptedHost& d) {
    ASSERT_EQ(d.Pages().Count(), 1u);
    EXPECT_EQ(TabText(d, 0), wide);
    // A tab strip wider than the page widens the page area to the strip.
    const SIZE strip = EffectPageHost::TabStripSize(d.GetDlgItemHwnd(PluginHostDialog::kTab));
    // A precondition for the width check: with a strip narrower than the page, the frame would not
    // show which of the two decided its width.
    ASSERT_GT(strip.cx, kTestPageWidth);
    RECT frame{};
    ::GetWindowRect(d.GetDlgItemHwnd(PluginHostDialog::kFrame), &frame);
    EXPECT_EQ(frame.right - frame.left, strip.cx);
    RECT window{}, ok{};
    ::GetWindowRect(d.m_hWnd, &window);
    ::GetWindowRect(d.GetDlgItemHwnd(IDOK), &ok);
    // The gap between the OK button and the window edge shows that the button moved along when the
    // dialog was widened.
    EXPECT_EQ(window.right - ok.right, 16);
    // An outside plug-in's presets are not editable here and it has none of its own.
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kAddPreset));
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kPresetCombo));
    EXPECT_TRUE(d.Enabled(PluginHostDialog::kHelp));
    // The click is recorded as topic 451, which is checked once the dialog has closed.
    d.Click(PluginHostDialog::kHelp);
    // What the page reports is applied to the filter at once.
    EXPECT_FLOAT_EQ(FactorOf(d.Filter()), 0.5f);
    // The factor goes from 0.5 to 2 before OK, so the output checked below can only match if the
    // changed setting was the one applied.
    ChangeOnPage(d, 2.0f);
    EXPECT_FLOAT_EQ(FactorOf(d.Filter()), 2.0f);
    d.Click(IDOK);
  };
  EXPECT_EQ(dialog.Run(DirectX(CLSID_TestDxGain, "Test DX Gain"), doc, progress_->hwnd), S_OK);
  EXPECT_EQ(services->topics, std::vector<DWORD>{451});
  EXPECT_TRUE(services->errors.empty());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  ExpectScaled(doc, 2.0f);
  // The last settings are kept in the filter's own stream form under its class.
  std::vector<BYTE> stored(8, 0xEE);
  bool read = false;
  DWORD size = 0;
  // The buffer has twice the room needed, so a reported size of 4 shows that the value is exactly
  // one float.
  ReadPresetValue(PresetClassText(CLSID_TestDxGain).c_str(), "(UnTitled)", stored.data(), 8, &read, &size);
  ASSERT_TRUE(read);
  EXPECT_EQ(size, 4u);
  float factor = 0;
  std::memcpy(&factor, stored.data(), 4);
  EXPECT_FLOAT_EQ(factor, 2.0f);

  // A single undo must bring back the source bytes exactly, not just within the tolerance of
  // ExpectScaled.
  ASSERT_EQ(doc->GetHistory()->Undo(), S_OK);
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(DxPluginHostTest, APageNamingAHelpFileOpensItsContentsAndOtherTextsOpenNothing) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  const std::string help = vs::testing::TestPath("gain-help.txt");
  vs::testing::WriteFile(help, "help");
  const std::string record = vs::testing::TestPath("help-opened.txt");
  setenv("VS_SHELL_RECORD", record.c_str(), 1);
  // The opener is replaced by a child program that notes in the record file what it was asked to
  // open.
  vs::shell::SetHelpOpener(vs::testing::TestBinary("VsShellChild").c_str());
  // An existing file, a missing one, and digits followed by a letter, which is neither a file nor
  // a plain topic number.
  for (const std::string& text : {help, help + ".missing", std::string("4512x")}) {
    SCOPED_TRACE(text);
    setenv(kTestPageHelpVariable, text.c_str(), 1);
    ScriptedHost dialog;
    dialog.script = [](ScriptedHost& d) {
      d.Click(PluginHostDialog::kHelp);
      d.Click(IDCANCEL);
    };
    EXPECT_EQ(dialog.Run(DirectX(CLSID_TestDxGain, "Test DX Gain"), doc, progress_->hwnd), S_OK);
  }
  // The opener runs in a process of its own, so the record may appear late; the wait ends after
  // about 5 seconds (500 times 10 ms).
  for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(vs::testing::ReadFile(record), help + "\n") << "only the existing file was opened, once";
  EXPECT_TRUE(services->topics.empty());
  vs::shell::SetHelpOpener(nullptr);
  unsetenv("VS_SHELL_RECORD");
}

TEST_F(DxPluginHostTest, APluginWithoutPagesKeepsTheTemplateAndOneWhosePageIsMissingFailsToLoad) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  // A plain dialog made from the same template supplies the reference size, so the test holds no
  // fixed numbers of its own.
  CDialog plain(PluginHostDialog::kTemplate);
  ASSERT_TRUE(plain.Create(PluginHostDialog::kTemplate, nullptr));
  RECT templateRect{};
  ::GetWindowRect(plain.m_hWnd, &templateRect);
  plain.DestroyWindow();

  ScriptedHost noPages;
  noPages.script = [&](ScriptedHost& d) {
    EXPECT_EQ(d.Pages().Count(), 0u);
    EXPECT_EQ(::SendMessage(d.GetDlgItemHwnd(PluginHostDialog::kTab), TCM_GETITEMCOUNT, 0, 0), 0);
    RECT window{};
    ::GetWindowRect(d.m_hWnd, &window);
    EXPECT_EQ(window.right - window.left, templateRect.right - templateRect.left);
    EXPECT_EQ(window.bottom - window.top, templateRect.bottom - templateRect.top);
    EXPECT_TRUE(d.Enabled(PluginHostDialog::kHelp));
    d.Click(PluginHostDialog::kHelp);
    d.Click(IDCANCEL);
  };
  // Cancelling is not a failure: Run returns S_OK here and for the bad page below, where only the
  // message box tells of the problem.
  EXPECT_EQ(noPages.Run(DirectX(CLSID_TestDxPlain, "Test DX Plain"), doc, progress_->hwnd), S_OK);
  EXPECT_TRUE(services->topics.empty());
  EXPECT_TRUE(boxes_.empty());

  ScriptedHost badPage;
  badPage.script = [](ScriptedHost& d) { d.Click(IDCANCEL); };
  EXPECT_EQ(badPage.Run(DirectX(CLSID_TestDxBadPage, "Test DX Bad Page"), doc, progress_->hwnd), S_OK);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Failed to load the plugin(s).");

  // A plug-in whose class is gone is reported before any dialog.
  ScriptedHost missing;
  bool shown = false;
  missing.script = [&](ScriptedHost& d) {
    shown = true;
    d.Click(IDCANCEL);
  };
  // A filter that cannot be created gives a failure code, and the script not having run proves
  // that no dialog came up. The box count is now 2 because the bad page's message is still in the
  // list.
  EXPECT_LT(missing.Run(DirectX(CLSID_TestMissingPage, "Gone"), doc, progress_->hwnd), 0);
  EXPECT_FALSE(shown);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1], "Failed to load the plugin(s).");
  EXPECT_TRUE(UndoClasses(doc).empty());
}

TEST_F(DxPluginHostTest, ADmoRunsInTheWrapperWithItsParametersAsItsPresets) {
  CQnMultiTrackDoc* doc = ToneDocument(0.5);
  ASSERT_NE(doc, nullptr);
  // The last settings of the DMO, in the parameter form under its own class.
  const std::string dmoClass = PresetClassText(CLSID_TestMediaGainDmo);
  // The float 1.5 in little-endian order: 0x3FC00000.
  const BYTE onePointFive[4] = {0x00, 0x00, 0xC0, 0x3F};
  ASSERT_EQ(WritePresetValue(dmoClass.c_str(), "(UnTitled)", onePointFive, 4), ERROR_SUCCESS);
  // With a named preset in the registry, the empty list checked in the script shows that it is
  // left out, not that there was none to list.
  ASSERT_EQ(WritePresetValue(dmoClass.c_str(), "Named", onePointFive, 4), ERROR_SUCCESS);

  ScriptedHost dialog;
  // Editing is allowed on purpose, so the disabled Add button must come from the plug-in being a
  // DMO.
  dialog.presetsEditable = true;
  dialog.script = [&](ScriptedHost& d) {
    EXPECT_FLOAT_EQ(FactorOf(d.Filter()), 1.5f) << "restored from the parameter form";
    // Only the wrapper filter answers to this interface, so success shows that the DMO is hosted
    // in it.
    ComPtr<IDMOWrapperFilter> wrapper;
    EXPECT_EQ(d.Filter()->QueryInterface(IID_IDMOWrapperFilter, wrapper.ReleaseAndGetVoidAddressOf()), S_OK);
    EXPECT_EQ(d.Pages().Count(), 1u) << "the DMO's own page, through the wrapper";
    // Registry presets are not listed for a DMO, and none can be added.
    EXPECT_TRUE(d.Presets().empty());
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kAddPreset));
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kPresetCombo));
    EXPECT_FALSE(d.Visible(PluginHostDialog::kHelp));
    EXPECT_FALSE(d.Enabled(PluginHostDialog::kHelp));
    ChangeOnPage(d, 2.0f);
    d.Click(IDOK);
  };
  EXPECT_EQ(dialog.RunDmo(MediaGain(), doc, progress_->hwnd), S_OK);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  ExpectScaled(doc, 2.0f);
  std::vector<BYTE> stored(4, 0);
  bool read = false;
  ReadPresetValue(dmoClass.c_str(), "(UnTitled)", stored.data(), 4, &read);
  // The changed factor 2.0 as a little-endian float, 0x40000000, has replaced the 1.5 written at
  // the start.
  EXPECT_EQ(stored, (std::vector<BYTE>{0x00, 0x00, 0x00, 0x40}));
  BYTE unused[4] = {};
  // Starts as true, so the check passes only if the read itself reports that nothing was found.
  bool underWrapper = true;
  ReadPresetValue(PresetClassText(CLSID_DMOWrapperFilter).c_str(), "(UnTitled)", unused, 4, &underWrapper);
  EXPECT_FALSE(underWrapper) << "nothing is kept under the wrapper's class";

  // A DMO that cannot be made is returned without a message and without a dialog.
  DmoPluginEntry gone = MediaGain();
  gone.clsid = CLSID_TestMissingPage;
  ScriptedHost missing;
  bool shown = false;
  missing.script = [&](ScriptedHost& d) {
    shown = true;
    d.Click(IDCANCEL);
  };
  // Unlike a DirectX filter that cannot be created, a DMO gives only the failure code, and the
  // list of boxes stays empty.
  EXPECT_LT(missing.RunDmo(gone, doc, progress_->hwnd), 0);
  EXPECT_FALSE(shown);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DxPluginHostTest, ADmoChainEntrysWindowKeysItsLastSettingsByTheDmo) {
  ComPtr<IBaseFilter> wrapper;
  ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             wrapper.ReleaseAndGetVoidAddressOf()),
            S_OK);
  ComPtr<IDMOWrapperFilter> init;
  ASSERT_EQ(wrapper.As(&init), S_OK);
  // The wrapper holds no DMO until Init, so this comes before the window opens and looks for pages
  // and settings.
  ASSERT_EQ(init->Init(CLSID_TestMediaGainDmo, DMOCATEGORY_AUDIO_EFFECT), S_OK);
  // The float 3.0 in little-endian order, 0x40400000. It differs from the factors used elsewhere,
  // so reading it back shows that it came from the registry.
  const BYTE three[4] = {0x00, 0x00, 0x40, 0x40};
  ASSERT_EQ(WritePresetValue(PresetClassText(CLSID_TestMediaGainDmo).c_str(), "(UnTitled)", three, 4), ERROR_SUCCESS);
  ChainEntryView entry;
  entry.filter = wrapper.Get();
  entry.name = "Test Media Gain";
  entry.isDmo = true;
  // The filter's own class is the wrapper's, the same for every DMO, so the entry names the DMO
  // whose class keys the settings.
  entry.dmo = CLSID_TestMediaGainDmo;
  ScriptedHost window;
  // Opened hidden, to show that the last settings are restored without the window ever being
  // visible.
  ASSERT_EQ(window.ShowAsChainProperties(nullptr, &entry, SW_HIDE), S_OK);
  EXPECT_FALSE(::IsWindowVisible(window.m_hWnd));
  EXPECT_FLOAT_EQ(FactorOf(wrapper.Get()), 3.0f);
  EXPECT_EQ(window.Pages().Count(), 1u);
  // The window outlives the call that showed it, so it is closed here, while the wrapper it edits
  // still exists.
  window.DestroyProperties();
}

TEST_F(DxPluginHostTest, APageChangeReachesARunningPreviewWithoutAnyButton) {
  setenv("VS_AUDIO", "null", 1);  // paced: the preview plays while the script runs
  CQnMultiTrackDoc* doc = ToneDocument(30.0, 44100 * 20);
  ASSERT_NE(doc, nullptr);
  ScriptedHost dialog;
  dialog.script = [&](ScriptedHost& d) {
    d.Click(PluginHostDialog::kPreview);
    ASSERT_TRUE(d.IsPreviewing());
    auto control = Control(d.Filter());
    ASSERT_TRUE(control);
    // The filter in the playing graph is the one the page edits.
    const LONG before = control->Processed();
    // Waits up to about 5 seconds for the count to move, because the preview streams while the
    // script runs and may need time to start.
    for (int i = 0; i < 500 && control->Processed() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(control->Processed(), before) << "the preview streams through the filter";
    ChangeOnPage(d, 0.25f);
    EXPECT_FLOAT_EQ(FactorOf(d.Filter()), 0.25f);
    EXPECT_TRUE(d.IsPreviewing()) << "nothing restarted";
    EXPECT_FALSE(d.Worker()->IsStopped());
    // The same button stops the preview, which is checked before the dialog is cancelled.
    d.Click(PluginHostDialog::kPreview);
    EXPECT_FALSE(d.IsPreviewing());
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(dialog.Run(DirectX(CLSID_TestDxGain, "Test DX Gain"), doc, progress_->hwnd), S_OK);
  EXPECT_TRUE(boxes_.empty());
  // Neither the preview nor the change on the page may leave a command behind once the dialog is
  // cancelled.
  EXPECT_TRUE(UndoClasses(doc).empty());
  // Leaves the unpaced output selected for the tests that run later in the same process.
  setenv("VS_AUDIO", "null-fast", 1);
}

}  // namespace
}  // namespace vs::effecthosttest
