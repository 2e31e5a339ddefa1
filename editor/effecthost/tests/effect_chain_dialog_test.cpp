// The effect chain over a real document: an entry of every kind, reordering, the bypass and "OFF"
// while previewing, removing during a preview, applying in one pass against applying one after the
// other, the add menu, the plug-ins it refuses, and its look.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "dshow/tests/registered_ids.h"
#include "editor/effecthost/effect_chain_dialog.h"
#include "editor/effecthost/effect_table.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/effecthost/tests/effect_dialog_fixture.h"
#include "editor/effecthost/tests/tool_pictures.h"
#include "editor/effecthost/vst_plugin.h"
#include "effects/interfaces/gain_params.h"
#include "kernel/modules.h"
#include "kernel/registry.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/list_view_images.h"
#include "ui/window_functions.h"

namespace vs::effecthosttest {
namespace {

// Reads the list through raw list view messages, so a test can compare what the control shows with
// the entries the dialog holds.
class ScriptedChain : public Scripted<EffectChainDialog, ScriptedChain> {
 public:
  // Sends the command as a menu choice would, with 0 in the high word and no control handle.
  // SendMessage returns only after the dialog has handled it, so a script can check the result on
  // its next line.
  void Pick(UINT command) { SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0); }
  // The buffer starts zeroed, so a row that does not exist reads as an empty string.
  std::string ItemText(int index) const {
    char text[256] = {};
    LVITEM item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = text;
    item.cchTextMax = sizeof(text);
    ::SendMessage(GetDlgItemHwnd(kList), LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return text;
  }
  // A failed query leaves the image at 0, which is also a valid image index, so a 0 alone does not
  // prove that the row exists.
  int ItemImage(int index) const {
    LVITEM item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    ::SendMessage(GetDlgItemHwnd(kList), LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int i = 0; i < EntryCount(); ++i) names.push_back(Entry(i)->name);
    return names;
  }
};

// Looks the gain filter up by class id, so the tests do not depend on its place in the table. It
// gives -1 when the table has no such row, and Own() would then yield the command just below the
// first own effect.
int GainRow() {
  for (int i = 0; i < EffectTable::GetCount(); ++i) {
    if (EffectTable::GetEntry(i)->clsid == CLSID_GainFilter) return i;
  }
  return -1;
}

// Supplies one gain effect for each plug-in kind, plus a VST that the dialog must refuse. A
// plug-in is picked by its position in its list, so the order of the Add calls in SetUp decides
// which command reaches which plug-in.
class ChainTest : public EffectDialogTest {
 protected:
  void SetUp() override {
    EffectDialogTest::SetUp();
    // A DirectX plug-in: the gain filter registered under its class id; the test library's DMO.
    const std::string key = "CLSID\\" + vs::com::GuidToString(CLSID_GainFilter) + "\\InprocServer32";
    const std::string gain = vs::testing::ProgramDir() + "/VsFxGain.so";
    ASSERT_EQ(RegSetValue(HKEY_CLASSES_ROOT, key.c_str(), REG_SZ, gain.c_str(), static_cast<DWORD>(gain.size())),
              ERROR_SUCCESS);
    // The library is loaded here only to call its registration export by hand. The handle is kept
    // until TearDown.
    registered_ = LoadLibraryA(vs::testing::TestBinary("VsTestGraphRegistered.so").c_str());
    ASSERT_NE(registered_, nullptr);
    // Casting by way of void* avoids the compiler's warning about converting between unlike
    // function types.
    auto registerServer =
        reinterpret_cast<HRESULT (*)()>(reinterpret_cast<void*>(GetProcAddress(registered_, "DllRegisterServer")));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_EQ(registerServer(), S_OK);

    auto dx = std::make_unique<DxPluginInfo>();
    dx->name = "DX Gain";
    dx->clsid = CLSID_GainFilter;
    directX.Add("DX Gain", std::move(dx));
    auto dmoEntry = std::make_unique<DmoPluginEntry>();
    dmoEntry->name = "Test Gain";
    dmoEntry->clsid = vs::dshow::testing::CLSID_TestGainDmo;
    dmo.Add("Test Gain", std::move(dmoEntry));
    // "gain" becomes the first VST command and "three" the second, which is why the refusal test
    // picks kFirstVstPluginCommand + 1.
    for (const char* variant : {"gain", "three"}) {
      auto entry = std::make_unique<VstPluginEntry>();
      entry->displayName = std::string("VsTestVst_") + variant;
      entry->path = vs::testing::TestBinary(entry->displayName + ".so");
      // The name is copied out first because the entry is moved from in the same call that needs
      // it.
      const std::string name = entry->displayName;
      vst.Add(name, std::move(entry));
    }
    // Stands in for the program's menu bar. It carries 2002 as well as 2000, although the add menu
    // test expects 2002 not to be offered for a chain.
    menu = ::CreateMenu();
    HMENU effects = ::CreatePopupMenu();
    ::AppendMenu(effects, MF_STRING, 2000, "&Gain...");
    ::AppendMenu(effects, MF_STRING, 2002, "&Normalize...");
    ::AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(effects), "&Effects");
  }
  // Destroying the menu bar takes its attached popup with it. The base class comes last because it
  // uninitializes COM.
  void TearDown() override {
    ::DestroyMenu(menu);
    // The handle is still null if SetUp stopped at an assertion before the load, since gtest runs
    // TearDown even then.
    if (registered_) FreeLibrary(registered_);
    EffectDialogTest::TearDown();
  }
  // The dialog borrows the fixture's lists and menu by pointer, so they have to outlive the run.
  // Run returns once the script has closed the dialog, so each script must end with a click on OK
  // or Cancel.
  HRESULT RunChain(ScriptedChain& chain, CQnMultiTrackDoc* doc) {
    chain.directX = &directX;
    chain.dmo = &dmo;
    chain.vst = &vst;
    chain.menuBar = menu;
    chain.vstFolder = vs::testing::TestBinaryDir();
    return chain.Run(doc, progress_->hwnd);
  }
  // Own effects are numbered by table row: a gain filter in row 3 would have the command
  // kFirstOwnEffectCommand + 3.
  static UINT Own() { return EffectChainDialog::kFirstOwnEffectCommand + static_cast<UINT>(GainRow()); }

  PluginList directX, dmo, vst;
  HMENU menu = nullptr;
  HMODULE registered_ = nullptr;
};

TEST_F(ChainTest, TakesAnEntryOfEveryKindInOrderAndMovesThem) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedChain chain;
  chain.script = [&](ScriptedChain& d) {
    // OK stays disabled while the chain is empty and is enabled once it has entries, as checked
    // below.
    EXPECT_FALSE(d.Enabled(IDOK));
    EXPECT_FALSE(d.Enabled(EffectChainDialog::kNewWindow));
    d.Pick(kFirstDirectXPluginCommand);
    d.Pick(kFirstDmoPluginCommand);
    d.Pick(kFirstVstPluginCommand);
    d.Pick(Own());
    ASSERT_EQ(d.EntryCount(), 4);
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"DX Gain", "Test Gain", "VsTestVst_gain", "Gain"}));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(d.ItemText(i), d.Entry(i)->name);
      // The entry's kind doubles as its image index, so the image list has to keep its pictures in
      // the order of the kinds.
      EXPECT_EQ(d.ItemImage(i), d.Entry(i)->kind) << i;
      EXPECT_TRUE(d.Entry(i)->HasProperties()) << i;
    }
    EXPECT_EQ(d.Entry(1)->view.dmo, vs::dshow::testing::CLSID_TestGainDmo);
    EXPECT_EQ(ImageList_GetImageCount(d.ImageList()), 4);
    EXPECT_TRUE(d.Enabled(IDOK));
    // Not past either end.
    d.Select(0);
    d.Click(EffectChainDialog::kUp);
    d.Select(3);
    d.Click(EffectChainDialog::kDown);
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"DX Gain", "Test Gain", "VsTestVst_gain", "Gain"}));
    // Moving row 3 up swaps it with row 2, and the selection follows the moved entry, so Gain is
    // now the selected row 2.
    d.Click(EffectChainDialog::kUp);
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"DX Gain", "Test Gain", "Gain", "VsTestVst_gain"}));
    EXPECT_EQ(d.Selected(), 2);
    EXPECT_EQ(d.ItemText(2), "Gain");
    // Deletes Gain at row 2. The VST slides from row 3 into its place and becomes the selection,
    // so the selected index stays 2.
    d.Click(EffectChainDialog::kDelete);
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"DX Gain", "Test Gain", "VsTestVst_gain"}));
    EXPECT_EQ(d.Selected(), 2);
    d.Click(EffectChainDialog::kHelp);
    d.Click(IDCANCEL);
  };
  // A cancelled dialog also returns S_OK, so the result cannot tell Cancel from OK. The empty undo
  // list and the unchanged samples show that nothing was applied.
  EXPECT_EQ(RunChain(chain, doc), S_OK);
  EXPECT_EQ(services->topics, std::vector<DWORD>{500});
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(ChainTest, TheAddMenuListsTheFourKindsAndLeavesOutTheToolsItCannotChain) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedChain chain;
  chain.script = [&](ScriptedChain& d) {
    HMENU add = d.AddMenu();
    ASSERT_NE(add, nullptr);
    ASSERT_EQ(::GetMenuItemCount(add), 4);
    // The order matters beyond the captions: the code below fetches the VST submenu at position 2
    // and the own effects at position 3.
    const char* titles[] = {"&DirectX", "D&MO", "&VST", "Vel&nor"};
    for (int i = 0; i < 4; ++i) {
      char text[64] = {};
      ::GetMenuString(add, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
      EXPECT_STREQ(text, titles[i]);
    }
    HMENU vstMenu = ::GetSubMenu(add, 2);
    EXPECT_EQ(::GetMenuItemID(vstMenu, 1), kFirstVstPluginCommand + 1);
    HMENU own = ::GetSubMenu(add, 3);
    std::vector<UINT> ids;
    for (int i = 0; i < ::GetMenuItemCount(own); ++i) ids.push_back(::GetMenuItemID(own, i));
    // Checks both directions for each table row: an offered effect must be in the menu, and one
    // that is not offered must be absent.
    for (int row = 0; row < EffectTable::GetCount(); ++row) {
      const DWORD command = EffectTable::GetEntry(row)->commandId;
      // The command comes from the table row and not from the menu position. If row 1 is left out,
      // row 2 still has the first command plus 2.
      const bool listed = std::find(ids.begin(), ids.end(), EffectChainDialog::kFirstOwnEffectCommand + row) != ids.end();
      EXPECT_EQ(listed, EffectChainDialog::OffersOwnEffect(command)) << command;
    }
    // The loop above only compares the menu with OffersOwnEffect and would pass if both were wrong
    // together. These fixed commands pin the answer itself.
    for (DWORD left : {1122u, 1126u, 2001u, 2002u, 2004u, 2019u, 2022u, 2026u, 2031u, 2032u})
      EXPECT_FALSE(EffectChainDialog::OffersOwnEffect(left)) << left;
    char text[64] = {};
    ::GetMenuString(own, Own(), text, sizeof(text), MF_BYCOMMAND);
    // The menu bar spells this item "&Gain...", while the add menu shows it without the ampersand
    // and the dots.
    EXPECT_STREQ(text, "Gain");
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunChain(chain, doc), S_OK);

  // An empty list shows one grey "Not Found".
  ScriptedChain empty;
  empty.script = [](ScriptedChain& d) {
    HMENU directXMenu = ::GetSubMenu(d.AddMenu(), 0);
    ASSERT_EQ(::GetMenuItemCount(directXMenu), 1);
    char text[64] = {};
    ::GetMenuString(directXMenu, 0, text, sizeof(text), MF_BYPOSITION);
    EXPECT_STREQ(text, "Not Found");
    EXPECT_TRUE(::GetMenuState(directXMenu, 0, MF_BYPOSITION) & MF_GRAYED);
    d.Click(IDCANCEL);
  };
  // The fields are filled by hand because RunChain would put the fixture's filled DirectX list
  // into the dialog.
  PluginList none;
  empty.directX = &none;
  empty.dmo = &dmo;
  empty.vst = &vst;
  empty.menuBar = menu;
  EXPECT_EQ(empty.Run(doc, progress_->hwnd), S_OK);
}

TEST_F(ChainTest, PreviewSkipsTheBypassedAndOffPlaysTheSelectionAsItIs) {
  CQnMultiTrackDoc* doc = ToneDocument(2.0);
  ASSERT_NE(doc, nullptr);
  ScriptedChain chain;
  chain.script = [&](ScriptedChain& d) {
    // The chain is Gain at 0, the VST at 1 and the DMO at 2. With entry 1 bypassed, the worker
    // should hold two filters.
    d.Pick(Own());
    d.Pick(kFirstVstPluginCommand);
    d.Pick(kFirstDmoPluginCommand);
    d.Entry(1)->view.bypass = 1;
    d.Click(EffectChainDialog::kPreview);
    ASSERT_TRUE(d.IsPreviewing());
    EXPECT_EQ(d.Worker()->ChainLength(), 2u);
    EXPECT_FALSE(d.Enabled(EffectChainDialog::kAdd));
    ::CheckRadioButton(d.m_hWnd, EffectChainDialog::kOn, EffectChainDialog::kOff, EffectChainDialog::kOff);
    // Click only sends the command to the dialog and does not change the button's check mark as a
    // mouse click would, so the radio state is set just before it.
    d.Click(EffectChainDialog::kOff);
    EXPECT_EQ(d.Worker()->ChainLength(), 0u);
    ::CheckRadioButton(d.m_hWnd, EffectChainDialog::kOn, EffectChainDialog::kOff, EffectChainDialog::kOn);
    d.Click(EffectChainDialog::kOn);
    EXPECT_EQ(d.Worker()->ChainLength(), 2u);
    // Removing an entry while it plays: the graph stops for it and plays on without it.
    d.Select(0);
    // Removes Gain from the playing chain. Two entries remain, but the VST is still bypassed, so
    // the worker's length falls from 2 to 1 and not to 2 entries.
    d.Click(EffectChainDialog::kDelete);
    EXPECT_EQ(d.EntryCount(), 2);
    EXPECT_TRUE(d.IsPreviewing());
    EXPECT_FALSE(d.Worker()->IsStopped());
    EXPECT_EQ(d.Worker()->ChainLength(), 1u);
    d.Click(EffectChainDialog::kPreview);
    EXPECT_FALSE(d.IsPreviewing());
    EXPECT_TRUE(d.Enabled(EffectChainDialog::kAdd));
    // OK applies every entry, the bypassed one too: the DMO halves, the VST keeps the level.
    d.Click(IDOK);
  };
  EXPECT_EQ(RunChain(chain, doc), S_OK);
  EXPECT_TRUE(services->errors.empty());
  // The two remaining entries are applied as a single undo step.
  EXPECT_EQ(UndoClasses(doc), std::vector<std::string>{"effectfile"});
  const std::vector<int16_t> in = Samples16(data), out = Samples16(TrackBytes(doc, 0));
  ASSERT_EQ(out.size(), in.size());
  // With Gain deleted, only the DMO changes the level: a sample of 8000 must come out as 4000,
  // give or take 2. The odd stride of 101 alternates between the two interleaved channels. The
  // whole track is compared, as the selected range 0 to 0 covers all of it here.
  for (size_t i = 0; i < in.size(); i += 101) ASSERT_NEAR(out[i], in[i] / 2, 2) << i;
}

// The links between the filters may carry float samples where the steps one after the other each
// round to 16 bits: the two agree within the last bit.
TEST_F(ChainTest, OnePassAgreesWithTheEffectsOneAfterTheOther) {
  CQnMultiTrackDoc* chained = ToneDocument(0.5);
  ASSERT_NE(chained, nullptr);
  const std::vector<BYTE> original = data;
  // Chooses the settings by the entry's kind, so an effect gets the same values at any position in
  // a chain and when it runs alone. The DMO keeps its defaults.
  const auto configure = [](ScriptedChain& d, int index) {
    if (d.Entry(index)->kind == ChainEntry::kOwn) {
      vs::com::ComPtr<IGainParams> gain;
      ASSERT_EQ(d.Entry(index)->filter->QueryInterface(IID_IGainParams, gain.ReleaseAndGetVoidAddressOf()), S_OK);
      gain->SetGain(50.0f);
    } else if (d.Entry(index)->kind == ChainEntry::kVst) {
      d.Entry(index)->plugin->SetParameter(0, 0.75f);
      d.Entry(index)->plugin->SetParameter(1, 0.5f);
    }
  };
  ScriptedChain both;
  both.script = [&](ScriptedChain& d) {
    d.Pick(kFirstVstPluginCommand);
    d.Pick(Own());
    d.Pick(kFirstDmoPluginCommand);
    for (int i = 0; i < 3; ++i) configure(d, i);
    d.Click(IDOK);
  };
  EXPECT_EQ(RunChain(both, chained), S_OK);

  CQnMultiTrackDoc* stepped = MakeDocument(44100, 16);
  ASSERT_NE(stepped, nullptr);
  AddClipTrack(stepped, 2, original);
  Select(stepped, {0}, 0, 0);
  // Each run works on the result of the one before, so the commands must keep the order used in
  // the chained dialog. Each OK leaves its own undo step, three in all.
  for (UINT command : {kFirstVstPluginCommand, Own(), kFirstDmoPluginCommand}) {
    ScriptedChain one;
    one.script = [&](ScriptedChain& d) {
      d.Pick(command);
      configure(d, 0);
      d.Click(IDOK);
    };
    EXPECT_EQ(RunChain(one, stepped), S_OK);
  }
  EXPECT_EQ(UndoClasses(stepped).size(), 3u);
  const std::vector<BYTE> a = TrackBytes(chained, 0), b = TrackBytes(stepped, 0);
  ASSERT_EQ(a.size(), original.size());
  const std::vector<int16_t> x = Samples16(a), y = Samples16(b);
  int worst = 0;
  for (size_t i = 0; i < x.size(); ++i) worst = std::max(worst, std::abs(x[i] - y[i]));
  // A difference of one 16-bit step is allowed for the intermediate rounding.
  EXPECT_LE(worst, 1);
  // Two documents that no effect had touched would also agree, so this makes sure the chain really
  // changed the samples.
  EXPECT_FALSE(a == original);
}

TEST_F(ChainTest, RefusesWhatItCannotHostAndAnEmptyOkIsACancel) {
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedChain chain;
  std::string previewAfter;
  chain.script = [&](ScriptedChain& d) {
    d.Pick(kFirstVstPluginCommand + 1);  // three inputs
    EXPECT_EQ(d.EntryCount(), 0);
    // The DMO list has one entry, so this command lies past its end. It must be ignored without a
    // message box, as the count of four below confirms: one for the VST and three for the
    // failures.
    d.Pick(kFirstDmoPluginCommand + 5);  // nothing there
    EXPECT_EQ(d.EntryCount(), 0);
    // Feeds the dialog the worker's failure message directly, with the code in lParam, so no real
    // playback failure is needed.
    for (HRESULT code : {static_cast<HRESULT>(0x80040256u), static_cast<HRESULT>(0x8004025Cu), E_FAIL})
      d.SendMessage(kWorkerFailureMessage, 0, code);
    previewAfter = ::GetWindowTextLength(d.GetDlgItemHwnd(EffectChainDialog::kPreview)) ? "text" : "";
    // The click goes to the dialog as a message, so it arrives even though OK is disabled for an
    // empty chain.
    d.Click(IDOK);
  };
  EXPECT_EQ(RunChain(chain, doc), S_OK);
  ASSERT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(boxes_[0], "This VST plugin is not supported.");
  // rfind with position 0 can match only at the start of the text, so this is a prefix test.
  EXPECT_EQ(boxes_[1].rfind("Cannot play back the audio stream", 0), 0u);
  EXPECT_EQ(boxes_[2].rfind("Could not open the specified playback device.", 0), 0u);
  EXPECT_EQ(boxes_[3], "Failed to connect to the plugin.");
  EXPECT_TRUE(UndoClasses(doc).empty());
  EXPECT_TRUE(TrackBytes(doc, 0) == data);
}

TEST_F(ChainTest, TheDialogWithFourEntriesLooksLikeItsReferenceImage) {
  LoadedSkins skins;
  CQnMultiTrackDoc* doc = ToneDocument(0.2);
  ASSERT_NE(doc, nullptr);
  ScriptedChain chain;
  chain.script = [&](ScriptedChain& d) {
    d.Pick(kFirstDirectXPluginCommand);
    d.Pick(kFirstDmoPluginCommand);
    d.Pick(kFirstVstPluginCommand);
    d.Pick(Own());
    d.Select(1);
    // The picture depends on these four entries, their order and the selected row 1. Changing any
    // of them calls for a new reference image.
    vs::ui::testing::CompareWithReference(ClientShot(d.m_hWnd, d.m_hWnd),
                                          QStringLiteral(VS_EFFECTHOST_TEST_DIR "/effect_chain_dialog.png"),
                                          "effect_chain_dialog_actual.png", 0.01);
    d.Click(IDCANCEL);
  };
  EXPECT_EQ(RunChain(chain, doc), S_OK);
}

}  // namespace
}  // namespace vs::effecthosttest
