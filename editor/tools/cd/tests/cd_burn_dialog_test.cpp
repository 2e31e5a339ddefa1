// The Burn CD dialog over the test burn module: its refusals at start, the window-mode list of a
// document's cue points, the file-mode list of examined files, the edits, the drive and speed
// settings with media changes, and the pictures of the dialog and its Advanced Settings.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>
#include <QTreeWidget>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/registry/settings_store.h"
#include "editor/document/qn_multitrack_doc.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_exports.h"
#include "engine/devices/sound_ctrl_interfaces.h"
#include "editor/document/tests/road_fixture.h"
#include "editor/kit/app_settings.h"
#include "editor/kit/program_dll.h"
#include "editor/kit/time_text.h"
#include "editor/tools/cd/cd_burn_advanced_dialog.h"
#include "editor/tools/cd/cd_burn_dialog.h"
#include "editor/tools/cd/cd_burn_ids.h"
#include "editor/tools/cd/cd_burn_module_host.h"
#include "editor/tools/cd/cd_dialogs_install.h"
#include "editor/shell/about_dialog.h"
#include "editor/shell/main_frame.h"
#include "kernel/paths.h"
#include "user/device_change.h"
#include "editor/tools/cd/tests/fake_burn_module.h"
#include "editor/tools/filedialogs/tests/dialog_test_support.h"
#include "editor/document/testing/test_document.h"
#include "editor/shell/about_ids.h"
#include "editor/kit/resource.h"
#include "editor/tools/cd/cd_dialogs_ids.h"
#include "editor/view/multitrack_view.h"
#include "app_test_support.h"
#include "kernel/modules.h"
#include "testing/test_support.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<std::string>>;

// A dialog that operates itself. DoModal does not return until the dialog closes, so a test puts
// its steps in `script` and looks at the results afterwards; a script has to end by closing the
// dialog. ChooseAudioFiles answers with `files` in place of asking the user.
class ScriptedBurn : public CdBurnDialog {
 public:
  using CdBurnDialog::CdBurnDialog;
  std::function<void(ScriptedBurn&)> script;
  std::vector<std::string> files;
  CdBurnAdvancedDialog* Advanced() const { return OpenAdvanced(); }

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = CdBurnDialog::OnInitDialog();
    // The zero timer lets initialization finish first; the script then runs from the dialog's own
    // message loop.
    if (script) QTimer::singleShot(0, [this] { script(*this); });
    return result;
  }
  std::vector<std::string> ChooseAudioFiles() override { return files; }
};

using filedialogs_test::Enabled;
using filedialogs_test::Press;
using filedialogs_test::Pump;
using filedialogs_test::Shot;
using filedialogs_test::Shown;
using filedialogs_test::Text;
using filedialogs_test::WaitFor;

// Returns every cell as text. Window mode gives five texts a row, file mode seven, as the columns
// are counted from the header.
Rows ListRows(HWND dialog) {
  HWND list = GetDlgItem(dialog, IDC_BURN_LIST);
  const auto columns = static_cast<int>(SendMessage(reinterpret_cast<HWND>(SendMessage(list, LVM_GETHEADER, 0, 0)),
                                                    HDM_GETITEMCOUNT, 0, 0));
  Rows rows;
  for (int row = 0; row < SendMessage(list, LVM_GETITEMCOUNT, 0, 0); ++row) {
    std::vector<std::string> texts;
    for (int column = 0; column < columns; ++column) {
      char text[512] = {};
      LVITEM item{};
      item.iSubItem = column;
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      texts.push_back(text);
    }
    rows.push_back(texts);
  }
  return rows;
}

// Replaces the selection by exactly `rows`.
void Select(HWND dialog, const std::vector<int>& rows) {
  HWND list = GetDlgItem(dialog, IDC_BURN_LIST);
  LVITEM item{};
  item.stateMask = LVIS_SELECTED;
  // Row -1 addresses all rows, and with the state still 0 this clears the selection before the
  // wanted rows are set.
  SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED;
  for (int row : rows) SendMessage(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::vector<std::string> ComboItems(HWND dialog, int id) {
  std::vector<std::string> items;
  HWND combo = GetDlgItem(dialog, id);
  for (LRESULT i = 0; i < SendMessage(combo, CB_GETCOUNT, 0, 0); ++i) {
    char text[128] = {};
    SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    items.emplace_back(text);
  }
  return items;
}

// Whether a sound controller of the engine (the master, or the playback controller it hands its
// sinks to when it starts) still holds a sink of `window`.
bool EngineHasSinkOf(HWND window) {
  for (const CLSID& clsid : {CLSID_SoundCtrlMaster, CLSID_PlaybackCtrl}) {
    vs::com::ComPtr<ISoundCtrl> controller;
    vs::com::ComPtr<IWindowSinkList> sinks;
    if (VnCreateSoundCtrl(IID_ISoundCtrl, controller.ReleaseAndGetVoidAddressOf(), clsid) < 0 ||
        controller.As(&sinks) < 0) {
      // The failure is recorded here because the false that follows would satisfy a test expecting
      // that no sink is left.
      ADD_FAILURE() << "no sound controller";
      return false;
    }
    // The walk starts from the first sink, wherever an earlier one stopped.
    sinks->Reset();
    WindowSink sink{};
    while (sinks->Next(&sink) == S_OK) {
      if (sink.window == window) return true;
    }
  }
  return false;
}

// The active dialog when it holds control `id` (a dialog that runs inside another's loop).
HWND FindDialogWith(int id) {
  HWND active = GetActiveWindow();
  // Visibility is required as well, so a dialog that is still being set up is not handed to a step
  // too early.
  return active && IsWindowVisible(active) && GetDlgItem(active, id) ? active : nullptr;
}

// Runs `step` on the dialog holding `id` once it is up, from the loop of whatever runs then.
void WhenShown(int id, std::function<void(HWND)> step) {
  // The function holds a shared pointer to itself, which keeps it alive between timer shots after
  // WhenShown has returned. A miss arms the next shot 10 ms later; a hit runs the step once and
  // arms none. Call it before the press that opens the dialog, because that press returns only
  // when the dialog has closed.
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [id, step, poll] {
    if (HWND found = FindDialogWith(id)) {
      step(found);
      return;
    }
    QTimer::singleShot(10, *poll);
  };
  QTimer::singleShot(0, *poll);
}

// Fills the three speed lists of a drive. They lie one behind the other in cdLists,
// kSpeedListLength entries each, so list 2 starts at 2 * kSpeedListLength.
void PutSpeeds(fake_burn::Drive& drive, std::vector<int32_t> cdr, std::vector<int32_t> cdrw) {
  std::fill(std::begin(drive.cdLists), std::end(drive.cdLists), 0);
  auto put = [&](int list, std::vector<int32_t> values) {
    // -1 ends a list, so an empty argument still writes its end mark.
    values.push_back(-1);
    std::copy(values.begin(), values.end(), drive.cdLists + list * cd_burn::kSpeedListLength);
  };
  put(0, {48, 40});
  put(1, std::move(cdr));
  put(2, std::move(cdrw));
}

// The test burn module as the program's VsCdBurn, in a program folder of the test's own, with a
// CD-R/RW recorder D:, a DVD writer E: and a CD-R recorder F:.
struct FakeBurnProgram {
  // The ASSERT macros need a function returning void and leave only that function when they fail,
  // so callers look at HasFatalFailure before they use `fake`.
  void Load() {
    folder = vs::testing::TestPath("program");
    fs::create_directories(folder);
    const std::string module = vs::kernel::LibraryPath(folder + "/VsCdBurn.dll");
    // Overwriting lets Load run again over a copy left in the folder by an earlier run.
    fs::copy_file(vs::testing::TestBinary("VsCdBurnFake.so"), module, fs::copy_options::overwrite_existing);
    library = LoadLibraryA(module.c_str());
    ASSERT_NE(library, nullptr);
    auto control = reinterpret_cast<fake_burn::ControlProc>(
        reinterpret_cast<void*>(GetProcAddress(library, fake_burn::kControlExport)));
    ASSERT_NE(control, nullptr);
    // The control block belongs to the loaded module, so it is reset to defaults before the drives
    // are described; counters and flags start from there.
    fake = control();
    *fake = fake_burn::Control{};
    fake->driveCount = 3;
    // The leading spaces of the name are deliberate: the Advanced Settings are expected to show
    // "D: VSIM RW 1.0" without them.
    fake->drives[0].entry = fake_burn::DriveEntry('D', "  VSIM RW 1.0", cd_burn::kMaskCdR | cd_burn::kMaskCdRw);
    PutSpeeds(fake->drives[0], {8, 16, 24}, {4, 16});
    fake->drives[1].entry = fake_burn::DriveEntry('E', "VSIM DVD", cd_burn::kMaskDvdR);
    PutSpeeds(fake->drives[1], {}, {});
    fake->drives[2].entry = fake_burn::DriveEntry('F', "VSIM R", cd_burn::kMaskCdR);
    PutSpeeds(fake->drives[2], {}, {});
  }
  ~FakeBurnProgram() {
    if (library) FreeLibrary(library);
  }

  std::string folder;
  HMODULE library = nullptr;
  fake_burn::Control* fake = nullptr;
};

// Puts the fake module's folder in place as the program folder before each test, so the dialog
// loads that module, and clears the setting afterwards. `fake_` points into the loaded module and
// is valid while `program_` lives.
class CdBurnDialogTest : public vs::doctest::RoadTest {
 protected:
  void SetUp() override {
    RoadTest::SetUp();
    program_.Load();
    // Load's ASSERTs end only Load itself; without this check the setup would go on with a null
    // control block.
    if (HasFatalFailure()) return;
    folder_ = program_.folder;
    fake_ = program_.fake;
    SetProgramDllFolder(folder_);
  }
  void TearDown() override {
    SetProgramDllFolder("");
    RoadTest::TearDown();
  }

  // A stereo document of `seconds` at `rate` with cue points at `cues` (its own samples).
  CQnMultiTrackDoc* CueDocument(double seconds, DWORD rate, const std::vector<int64_t>& cues, WORD channels = 2) {
    CQnMultiTrackDoc* doc = NewDocument();
    if (!doc) return nullptr;
    doc->GetMultiTrack()->SetFormat(16, rate);
    AddTrack(doc, channels, static_cast<int64_t>(seconds * rate));
    // With samples as the time unit the list shows plain sample numbers, which the tests can
    // compare with std::to_string.
    doc->Header().Set32(ProjectHeader::kTimeUnit, kTimeUnitSamples);
    for (int64_t at : cues) {
      MarkerRecord cue;
      cue.type = 1;
      cue.track = -1;
      // A cue point is a marker without extent: start and end are the same sample.
      cue.start = cue.end = at;
      doc->Markers().Add(&cue, 0);
    }
    return doc;
  }

  FakeBurnProgram program_;
  std::string folder_;
  fake_burn::Control* fake_ = nullptr;
};

// Each case must end in IDCANCEL with exactly one message box. The arrangement is stepwise: the
// branches on `index` change the fake module before the dialog is opened and prepare it for the
// next case afterwards, so the order of the table matters.
TEST_F(CdBurnDialogTest, ItRefusesToOpenWithoutModuleDriveOrStereoDocument) {
  struct Case {
    const char* name;
    std::function<void(ScriptedBurn&)> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"no module", [this](ScriptedBurn&) {}, "Error while initializing."},
      {"no drive", [](ScriptedBurn&) {}, "No CD-R/RW drive could be found."},
      {"only a DVD writer", [](ScriptedBurn&) {}, "No CD-R/RW drive could be found."},
      {"a 5.1 document", [this](ScriptedBurn& d) {
         CQnMultiTrackDoc* doc = CueDocument(1, 44100, {});
         doc->Header().Set32(ProjectHeader::kChannelMode, 1);
         d.SetActiveView(ViewOf(doc));
       },
       "Audio CDs cannot be burned from multichannel documents."},
  };
  int index = 0;
  for (const Case& c : cases) {
    // The folder named here holds no burn module, so loading fails before any drive is asked for.
    if (index == 0) SetProgramDllFolder(vs::testing::TestPath("nothing"));
    if (index == 1) fake_->driveCount = 0;
    if (index == 2) {
      fake_->driveCount = 2;
      // The DVD writer takes the first place too, which leaves two drives and no CD recorder among
      // them.
      fake_->drives[0] = fake_->drives[1];
    }
    boxes_.clear();
    {
      ScriptedBurn dialog;
      c.arrange(dialog);
      EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.name;
    }
    EXPECT_EQ(boxes_, std::vector<std::string>{c.message}) << c.name;
    if (index == 0) SetProgramDllFolder(folder_);
    if (index == 2) fake_->driveCount = 0;
    if (index == 2) {
      // The 5.1 case needs a drive again.
      fake_->driveCount = 1;
      // One CD recorder is present again, so the refusal that follows can only come from the
      // document.
      fake_->drives[0].entry = fake_burn::DriveEntry('D', "VSIM", cd_burn::kMaskCdR);
    }
    ++index;
  }
  // Counted over all four cases, so a refusal that kept its burn object would show here.
  EXPECT_EQ(fake_->destroyCalls, fake_->createCalls) << "every object made is destroyed";
}

TEST_F(CdBurnDialogTest, WindowModeListsTheCueTracksAndCombinesThem) {
  // Cue points: 1 s + 294 samples (rounds up a frame), 3 s, 3 s again, and one past the end.
  CQnMultiTrackDoc* doc = CueDocument(5, 44100, {44100 + 294, 3 * 44100, 3 * 44100, 6 * 44100});
  ASSERT_TRUE(doc);
  ScriptedBurn dialog;
  dialog.SetActiveView(ViewOf(doc));
  Rows rows, combined;
  std::string total;
  int bar = -1;
  bool addShown = true, preGapOnFirst = true, preGapOnSecond = false, previewOne = false, burn = false;
  std::vector<std::vector<bool>> menuStates;
  std::vector<std::string> menuTexts;
  dialog.script = [&](ScriptedBurn& d) {
    rows = ListRows(d.m_hWnd);
    total = Text(d.m_hWnd, IDC_BURN_TOTAL);
    bar = static_cast<int>(SendDlgItemMessage(d.m_hWnd, IDC_BURN_BAR, PBM_GETPOS, 0, 0));
    addShown = Shown(d.m_hWnd, IDC_BURN_ADD) || Shown(d.m_hWnd, IDC_BURN_DELETE) || Shown(d.m_hWnd, IDC_BURN_UP);
    burn = Enabled(d.m_hWnd, IDOK);
    // The selection decides which buttons are enabled, so each state is read right after its
    // Select.
    Select(d.m_hWnd, {0});
    preGapOnFirst = Enabled(d.m_hWnd, IDC_BURN_PRE_GAP);
    previewOne = Enabled(d.m_hWnd, IDC_BURN_PREVIEW);
    Select(d.m_hWnd, {1});
    preGapOnSecond = Enabled(d.m_hWnd, IDC_BURN_PRE_GAP);
    // The context menu's items: combining needs one row that is not the last.
    HMENU menu = LoadMenu(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDM_CD_BURN_LIST));
    HMENU window = GetSubMenu(menu, 0);
    auto grayed = [&](UINT id) {
      // The dialog grays its items while it handles WM_INITMENUPOPUP, so the message has to go out
      // before each state is read.
      SendMessage(d.m_hWnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(window), 0);
      return (GetMenuState(window, id, MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    menuStates.push_back({grayed(ID_BURN_COMBINE), grayed(ID_BURN_PRE_GAP), grayed(ID_BURN_PREVIEW)});
    Select(d.m_hWnd, {2});
    menuStates.push_back({grayed(ID_BURN_COMBINE), grayed(ID_BURN_PRE_GAP), grayed(ID_BURN_PREVIEW)});
    Select(d.m_hWnd, {0, 1});
    menuStates.push_back({grayed(ID_BURN_COMBINE), grayed(ID_BURN_PRE_GAP), grayed(ID_BURN_PREVIEW)});
    DestroyMenu(menu);
    // Combine as the user does: a right click on row 1, then the menu's first item.
    Select(d.m_hWnd, {1});
    auto* tree = qobject_cast<QTreeWidget*>(vs::ui::WidgetOfWindow(GetDlgItem(d.m_hWnd, IDC_BURN_LIST)));
    ASSERT_NE(tree, nullptr);
    QTimer watch;
    watch.setInterval(10);
    // The right click below returns only once the popup has closed, so this timer, started before
    // the click, works the menu from inside the popup's loop: it notes the texts and confirms the
    // first item.
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!popup || popup->actions().isEmpty()) return;
      for (QAction* action : popup->actions()) menuTexts.push_back(action->text().toStdString());
      popup->setActiveAction(popup->actions().front());
      QTest::keyClick(popup, Qt::Key_Return);
    });
    watch.start();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    watch.stop();
    Pump();
    // Pump has let the chosen command run by now, so this reads the list as it stands after the
    // combining.
    combined = ListRows(d.m_hWnd);
    Press(d.m_hWnd, IDCANCEL);
  };
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  // A CD frame is 44100 / 75 = 588 samples. The first cue lies 75.5 frames in and moves up to
  // frame 76, which is 44100 + 588 = 44688.
  const int64_t first = 44100 + 588;
  // The columns are number, pre-gap in seconds, start, end and length. Track 1 begins with its 2 s
  // pre-gap and ends at 88200 + 44688 = 132888; track 2 lasts 132300 - 44688 = 87612 samples and
  // ends at 220500. The second cue at 3 s adds no empty track, and the cue at 6 s lies behind the
  // end of the 5 s document and is dropped.
  const Rows expected = {
      {"01", "2", "0", std::to_string(2 * 44100 + first), std::to_string(first)},
      {"02", "0", std::to_string(2 * 44100 + first), std::to_string(2 * 44100 + 3 * 44100), std::to_string(3 * 44100 - first)},
      {"03", "0", std::to_string(5 * 44100), std::to_string(7 * 44100), std::to_string(2 * 44100)},
  };
  EXPECT_EQ(rows, expected);
  // 5 s of sound and the 2 s pre-gap of the first track.
  EXPECT_EQ(total, "Total Length: 0m 07s");
  EXPECT_EQ(bar, 7);
  EXPECT_FALSE(addShown) << "window mode has no file buttons";
  EXPECT_TRUE(burn);
  EXPECT_FALSE(preGapOnFirst) << "the first track's pre-gap is fixed";
  EXPECT_TRUE(preGapOnSecond);
  EXPECT_TRUE(previewOne);
  // Grayed: combine, pre-gap, preview; for row 1, the last row 2, and rows 0 and 1.
  EXPECT_EQ(menuStates, (std::vector<std::vector<bool>>{{false, false, false}, {true, false, false}, {true, true, true}}));
  // Row 1 took in the row after it: it keeps its start and pre-gap and gets the end of the old
  // track 3, so its length is 220500 - 44688 = 175812.
  const Rows joined = {
      {"01", "2", "0", std::to_string(2 * 44100 + first), std::to_string(first)},
      {"02", "0", std::to_string(2 * 44100 + first), std::to_string(7 * 44100), std::to_string(5 * 44100 - first)},
  };
  EXPECT_EQ(combined, joined);
  EXPECT_EQ(menuTexts, (std::vector<std::string>{"&Combine tracks...", "Pre-&Gap...", "&Preview"}));
}

TEST_F(CdBurnDialogTest, A48kHzDocumentIsListedIn44100HzAndNoCuesGiveOneTrack) {
  CQnMultiTrackDoc* doc = CueDocument(2, 48000, {48000});
  ASSERT_TRUE(doc);
  CQnMultiTrackDoc* plain = CueDocument(3, 44100, {});
  ASSERT_TRUE(plain);
  for (CQnMultiTrackDoc* d : {doc, plain}) {
    ScriptedBurn dialog;
    dialog.SetActiveView(ViewOf(d));
    dialog.script = [](ScriptedBurn& s) { Press(s.m_hWnd, IDCANCEL); };
    dialog.DoModal();
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const CdBurnTrack& t : dialog.Tracks()) ranges.emplace_back(t.start, t.end);
    if (d == doc) {
      // The cue at 48000 samples is 1 s in and becomes 44100; the end at 96000 becomes 88200.
      EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{{0, 44100}, {44100, 88200}}));
    } else {
      // Without cues the whole document is one track, which gets the pre-gap of a first track.
      EXPECT_EQ(ranges, (std::vector<std::pair<int64_t, int64_t>>{{0, 3 * 44100}}));
      EXPECT_EQ(dialog.Tracks()[0].preGap, 2);
    }
  }
}

TEST_F(CdBurnDialogTest, NinetyNineTracksCanBeBurntAndAHundredCannot) {
  for (int count : {99, 100}) {
    std::vector<int64_t> cues;
    // count - 1 cues, 5 s apart, cut the document into `count` tracks.
    for (int i = 1; i < count; ++i) cues.push_back(int64_t{i} * 44100 * 5);
    CQnMultiTrackDoc* doc = CueDocument(5.0 * count, 44100, cues, 1);
    ASSERT_TRUE(doc);
    ScriptedBurn dialog;
    dialog.SetActiveView(ViewOf(doc));
    bool burn = false;
    int rows = 0;
    dialog.script = [&](ScriptedBurn& d) {
      burn = Enabled(d.m_hWnd, IDOK);
      rows = static_cast<int>(SendDlgItemMessage(d.m_hWnd, IDC_BURN_LIST, LVM_GETITEMCOUNT, 0, 0));
      Press(d.m_hWnd, IDCANCEL);
    };
    dialog.DoModal();
    EXPECT_EQ(rows, count);
    // 99 is the most tracks an audio CD can hold. The list still shows all 100, and only the Burn
    // button is disabled.
    EXPECT_EQ(burn, count == 99) << count;
    // The document of this round is closed before the next and longer one is made.
    doc->OnCloseDocument();
  }
}

// The bar's scale is 80 minutes; a longer document fills it and the total still tells its length.
TEST_F(CdBurnDialogTest, TheLengthBarEndsAtEightyMinutesAndALongerTotalFillsIt) {
  CQnMultiTrackDoc* doc = NewDocument();
  ASSERT_TRUE(doc);
  doc->GetMultiTrack()->SetFormat(16, 44100);
  vs::com::ComPtr<ITrack> track;
  ASSERT_GE(doc->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  // One second of sound that ends 81 minutes and 1 second in.
  vs::editortest::UseStoreFolder();
  vs::com::ComPtr<IStreamInstance> instance = vs::editortest::MakeInstance(44100, 2, 44100, 16);
  ASSERT_TRUE(instance);
  // The clip starts at 4860 s, which is 81 minutes, and the track is silent before it.
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), int64_t{4860} * 44100, 0), 0);
  ScriptedBurn dialog;
  dialog.SetActiveView(ViewOf(doc));
  // Starts with values the bar cannot report, so an unanswered message would fail the checks
  // below.
  PBRANGE range{-1, -1};
  int bar = -1;
  std::string total;
  dialog.script = [&](ScriptedBurn& d) {
    SendDlgItemMessage(d.m_hWnd, IDC_BURN_BAR, PBM_GETRANGE, 0, reinterpret_cast<LPARAM>(&range));
    bar = static_cast<int>(SendDlgItemMessage(d.m_hWnd, IDC_BURN_BAR, PBM_GETPOS, 0, 0));
    total = Text(d.m_hWnd, IDC_BURN_TOTAL);
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 4800);
  // The total is 4861 + 2 = 4863 s, more than the 4800 s of the scale, so the position stops at
  // the upper end.
  EXPECT_EQ(bar, 4800);
  // The minutes take two places, filled with a space: "81m" follows the colon directly where a
  // short total has " 0m".
  EXPECT_EQ(total, "Total Length:81m 03s") << "the 2 s pre-gap counts";
}

TEST_F(CdBurnDialogTest, PreGapsComeFromDialog164AndSkipTheFirstTrack) {
  CQnMultiTrackDoc* doc = CueDocument(6, 44100, {2 * 44100, 4 * 44100});
  ASSERT_TRUE(doc);
  ScriptedBurn dialog;
  dialog.SetActiveView(ViewOf(doc));
  Rows rows;
  dialog.script = [&](ScriptedBurn& d) {
    // The first track is part of the selection on purpose; it must keep its 2 s while row 2
    // changes.
    Select(d.m_hWnd, {0, 2});
    WhenShown(5195 /* the pre-gap list of dialog 164 */, [](HWND pregap) {
      HWND combo = GetDlgItem(pregap, 5195);
      SendMessage(combo, CB_SETCURSEL, 3, 0);
      // CB_SETCURSEL sends no notification to the parent, so the change the user would cause is
      // sent by hand.
      SendMessage(pregap, WM_COMMAND, MAKEWPARAM(5195, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
      Press(pregap, IDOK);
    });
    Press(d.m_hWnd, IDC_BURN_PRE_GAP);
    rows = ListRows(d.m_hWnd);
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][1], "2");
  EXPECT_EQ(rows[1][1], "0");
  EXPECT_EQ(rows[2][1], "3");
  // The 2 s pre-gap of track 1 and 4 s of sound come before it.
  EXPECT_EQ(rows[2][2], std::to_string(6 * 44100));
  // 6 s of start, 3 s of new pre-gap and 2 s of sound make 11 s.
  EXPECT_EQ(rows[2][3], std::to_string((6 + 3 + 2) * 44100)) << "the end counts the track's own pre-gap";
}

TEST_F(CdBurnDialogTest, FileModeExaminesTheFilesAndEditsTheList) {
  const std::string a = MakeSound("a.wav", "-r 44100 -c 2 -b 16", 5);
  const std::string b = MakeSound("b.wav", "-r 48000 -c 1 -b 16", 4);
  const std::string c = MakeSound("c.wav", "-r 44100 -c 2 -b 16", 1);
  const std::string six = MakeSound("six.wav", "-r 44100 -c 6 -b 16", 1);
  ASSERT_FALSE(a.empty() || b.empty() || c.empty() || six.empty());
  const std::string kvr = vs::testing::TestPath("voice.kvr");
  std::ofstream(kvr) << "not looked at";
  const std::string junk = vs::testing::TestPath("junk.wav");
  std::ofstream(junk) << "this is no sound file at all, only text that no reader takes";
  const std::string folder = a.substr(0, a.find_last_of('/') + 1);

  ScriptedBurn dialog;
  // The three files to be refused stand between the good ones, so the result also shows that a, b
  // and c keep their order.
  dialog.files = {a, six, kvr, b, junk, c};
  Rows added, deleted, movedUp, movedDown;
  std::string total;
  bool upFirst = true, downLast = true, deleteNone = true, failedPreview = true, filePreviewStarted = false,
       filePreviewEnded = false;
  dialog.script = [&](ScriptedBurn& d) {
    deleteNone = Enabled(d.m_hWnd, IDC_BURN_DELETE);
    // The refusals come up as message boxes during this press and are collected in `boxes_`, which
    // is checked after the dialog has closed.
    Press(d.m_hWnd, IDC_BURN_ADD);
    added = ListRows(d.m_hWnd);
    total = Text(d.m_hWnd, IDC_BURN_TOTAL);
    // The times show whole: their columns are as wide as their widest text and a margin.
    HWND list = GetDlgItem(d.m_hWnd, IDC_BURN_LIST);
    for (int column : {2, 3, 4}) {
      const int width = static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
      for (const auto& row : added) {
        const int text = static_cast<int>(
            SendMessage(list, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(row[static_cast<size_t>(column)].c_str())));
        // Compared with the width the list itself measures for the text, plus a margin of 12
        // pixels.
        EXPECT_GE(width, text + 12) << column << " " << row[static_cast<size_t>(column)];
      }
    }
    Select(d.m_hWnd, {0});
    upFirst = Enabled(d.m_hWnd, IDC_BURN_UP);
    Select(d.m_hWnd, {static_cast<int>(added.size()) - 1});
    downLast = Enabled(d.m_hWnd, IDC_BURN_DOWN);
    Press(d.m_hWnd, IDC_BURN_UP);
    movedUp = ListRows(d.m_hWnd);
    // No new Select is needed: the selection went up with the moved track, so Down takes the same
    // track back to the end.
    Press(d.m_hWnd, IDC_BURN_DOWN);
    movedDown = ListRows(d.m_hWnd);
    Select(d.m_hWnd, {0});
    Press(d.m_hWnd, IDC_BURN_DELETE);
    deleted = ListRows(d.m_hWnd);
    // The one-second file plays until the helper's events say it has ended.
    Select(d.m_hWnd, {1});
    // After the deletion row 1 is c.wav, the file of one second, so its end comes well within the
    // 8 s allowed.
    Press(d.m_hWnd, IDC_BURN_PREVIEW);
    filePreviewStarted = d.Previewing() && Text(d.m_hWnd, IDC_BURN_PREVIEW) == "Sto&p";
    filePreviewEnded = WaitFor([&] { return !d.Previewing(); }, 8000) && Text(d.m_hWnd, IDC_BURN_PREVIEW) == "&Preview";
    // A file gone since it was added: the preview reports the helper's own failure.
    fs::remove(c);
    Select(d.m_hWnd, {1});
    // The press must leave the dialog without a running preview, and the helper's error is
    // reported exactly once.
    Press(d.m_hWnd, IDC_BURN_PREVIEW);
    failedPreview = d.Previewing();
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_FALSE(deleteNone);
  // Reduces each row to number, pre-gap and file name, which is enough to compare the order after
  // each edit.
  auto name = [](const Rows& rows) {
    std::string out;
    for (const auto& r : rows) out += r[0] + ":" + r[1] + ":" + r[5] + " ";
    return out;
  };
  ASSERT_EQ(added.size(), 3u);
  // The end is the 2 s pre-gap plus 5 s of sound, and the next row starts there: b.wav runs from 7
  // s to 11 s, c.wav to 12 s.
  EXPECT_EQ(added[0], (std::vector<std::string>{"01", "2", "00 : 00 : 00.000", "00 : 00 : 07.000", "00 : 00 : 05.000",
                                                "a.wav", folder}));
  EXPECT_EQ(added[1], (std::vector<std::string>{"02", "0", "00 : 00 : 07.000", "00 : 00 : 11.000", "00 : 00 : 04.000",
                                                "b.wav", folder}));
  EXPECT_EQ(added[2][2], "00 : 00 : 11.000");
  EXPECT_EQ(total, "Total Length: 0m 12s");
  EXPECT_FALSE(upFirst);
  EXPECT_FALSE(downLast);
  // The numbers follow the position and not the file, so c.wav becomes 02 when it moves up.
  EXPECT_EQ(name(movedUp), "01:2:a.wav 02:0:c.wav 03:0:b.wav ");
  EXPECT_EQ(name(movedDown), "01:2:a.wav 02:0:b.wav 03:0:c.wav ");
  EXPECT_EQ(name(deleted), "01:2:b.wav 02:0:c.wav ") << "the new first track gets the 2 s pre-gap";
  // b.wav became the first track when a.wav was deleted; its own rate is kept with the track,
  // although it differs from that of a CD.
  EXPECT_EQ(dialog.Tracks()[0].sourceRate, 48000);
  EXPECT_TRUE(filePreviewStarted);
  EXPECT_TRUE(filePreviewEnded) << "the end of the file stops the preview";
  EXPECT_FALSE(failedPreview);
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_LT(app_->reported[0].first, 0) << "never a success code for a failed preview";
  // Unsupported files are reported ahead of those with too many channels, whatever their order in
  // the choice: six.wav was chosen before both unsupported ones.
  ASSERT_EQ(boxes_.size(), 3u) << "the two lists, then the failed preview's report";
  EXPECT_EQ(boxes_[0], "The following file(s) are in an unsupported format and could not be imported:\n\n" + kvr + "\n" + junk);
  EXPECT_EQ(boxes_[1],
            "The following files have more than two channels and cannot be loaded into the stereo document:\n" + six);
}

// The preview plays the selected track, at the document's own rate, and stops at its end.
TEST_F(CdBurnDialogTest, APreviewPlaysTheTrackAndStopsAtItsEnd) {
  // 19200 samples at 48 kHz are 30 CD frames: the cut stays where the cue is.
  CQnMultiTrackDoc* doc = CueDocument(1, 48000, {19200});
  ASSERT_TRUE(doc);
  ScriptedBurn dialog;
  dialog.SetActiveView(ViewOf(doc));
  std::string playing, after;
  bool ended = false, sinkWhilePlaying = false, sinkAfterEnd = true, playingAtCancel = false;
  int64_t start = -1, end = -1;
  // Kept beyond the life of the dialog; EngineHasSinkOf only compares the handle and does nothing
  // with the window.
  HWND window = nullptr;
  dialog.script = [&](ScriptedBurn& d) {
    window = d.m_hWnd;
    Select(d.m_hWnd, {1});
    Press(d.m_hWnd, IDC_BURN_PREVIEW);
    playing = Text(d.m_hWnd, IDC_BURN_PREVIEW);
    sinkWhilePlaying = EngineHasSinkOf(d.m_hWnd);
    vs::com::ComPtr<IMultiTrackSelection> selection;
    // The selection of the multitrack shows which range is being played.
    if (doc->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()) >= 0) {
      selection->GetSelection(&start, &end);
    }
    ended = WaitFor([&] { return !d.Previewing(); }, 8000);
    after = Text(d.m_hWnd, IDC_BURN_PREVIEW);
    sinkAfterEnd = EngineHasSinkOf(d.m_hWnd);
    // Closed while a preview plays: the master keeps no sink of the window that goes.
    Select(d.m_hWnd, {0});
    Press(d.m_hWnd, IDC_BURN_PREVIEW);
    // Track 0 lasts 19200 / 48000 = 0.4 s. The flag proves that the preview was still running when
    // Cancel was pressed; otherwise the last sink check would show nothing.
    playingAtCancel = d.Previewing();
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_TRUE(app_->reported.empty());
  EXPECT_TRUE(sinkWhilePlaying);
  EXPECT_FALSE(sinkAfterEnd) << "the end of the preview removes its sink";
  EXPECT_TRUE(playingAtCancel);
  EXPECT_FALSE(EngineHasSinkOf(window)) << "closing the dialog removes its sink";
  EXPECT_EQ(playing, "Sto&p");
  // The range is given in the document's own 48 kHz samples, from the cue to the end, and not in
  // CD samples.
  EXPECT_EQ(start, 19200);
  EXPECT_EQ(end, 48000);
  EXPECT_TRUE(ended) << "the end of the data stops the preview";
  EXPECT_EQ(after, "&Preview");
}

TEST_F(CdBurnDialogTest, TheSavedDriveByItsFirstCharacterAndTheAdvancedSettings) {
  // Only the first character counts and its case does not matter: this must pick F:, whatever text
  // follows.
  WriteSettingString(kSettingsSection, "CDWriteDrive", "f: whatever was shown");
  ScriptedBurn dialog;
  std::vector<std::string> devices, speedsF, speedsD;
  std::string chosenDevice;
  bool speedsFEnabled = true, speedsDEnabled = false, eraseF = true;
  dialog.script = [&](ScriptedBurn& d) {
    eraseF = Enabled(d.m_hWnd, IDC_BURN_ERASE);
    WhenShown(IDC_BURN_SPEED, [&](HWND advanced) {
      devices = ComboItems(advanced, IDC_BURN_DEVICE);
      HWND device = GetDlgItem(advanced, IDC_BURN_DEVICE);
      chosenDevice = ComboItems(advanced, IDC_BURN_DEVICE)[static_cast<size_t>(SendMessage(device, CB_GETCURSEL, 0, 0))];
      speedsF = ComboItems(advanced, IDC_BURN_SPEED);
      speedsFEnabled = Enabled(advanced, IDC_BURN_SPEED);
      SendMessage(device, CB_SETCURSEL, 0, 0);
      // As with a user's choice, the notification makes the dialog refill its speed list for D:.
      SendMessage(advanced, WM_COMMAND, MAKEWPARAM(IDC_BURN_DEVICE, CBN_SELCHANGE), reinterpret_cast<LPARAM>(device));
      speedsD = ComboItems(advanced, IDC_BURN_SPEED);
      speedsDEnabled = Enabled(advanced, IDC_BURN_SPEED);
      // Entry 2 is 16x: the list starts with MAX, followed by 24x.
      SendDlgItemMessage(advanced, IDC_BURN_SPEED, CB_SETCURSEL, 2, 0);
      CheckDlgButton(advanced, IDC_BURN_TEST, BST_CHECKED);
      Press(advanced, IDOK);
    });
    Press(d.m_hWnd, IDC_BURN_ADVANCED);
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_FALSE(eraseF) << "the chosen drive writes no CD-RW";
  EXPECT_EQ(devices, (std::vector<std::string>{"D: VSIM RW 1.0", "F: VSIM R"})) << "the DVD writer is left out";
  EXPECT_EQ(chosenDevice, "F: VSIM R");
  // F: has only end marks in its CD-R and CD-RW lists, so MAX is the single entry.
  EXPECT_EQ(speedsF, std::vector<std::string>{"MAX"});
  EXPECT_FALSE(speedsFEnabled) << "nothing to choose but MAX";
  // Both lists are merged from fast to slow: 24 and 8 come from the CD-R list, 4 from the CD-RW
  // list, and 16 stands in both and is shown once.
  EXPECT_EQ(speedsD, (std::vector<std::string>{"MAX", "24x (CD-R)", "16x (CD-R/RW)", "8x (CD-R)", "4x (CD-RW)"}));
  EXPECT_TRUE(speedsDEnabled);
  EXPECT_EQ(dialog.ChosenDrive().letter, 'D');
  EXPECT_EQ(dialog.ChosenDrive().writeSpeed, 16);
  EXPECT_TRUE(dialog.ChosenDrive().testMode);
  std::string saved;
  ReadSettingString(kSettingsSection, "CDWriteDrive", "", saved);
  // The whole text of the entry is saved, although reading it back uses just the drive letter.
  EXPECT_EQ(saved, "D: VSIM RW 1.0");
  EXPECT_EQ(ReadSettingInt(kSettingsSection, "CDWriteTestMode", -1), 1);

  // A drive that is no longer there: the first one.
  WriteSettingString(kSettingsSection, "CDWriteDrive", "Z:");
  ScriptedBurn again;
  again.script = [](ScriptedBurn& d) { Press(d.m_hWnd, IDCANCEL); };
  again.DoModal();
  // Z: matches no listed drive, so the first one is taken. The test mode was saved by the earlier
  // dialog and comes back, unlike the speed.
  EXPECT_EQ(again.ChosenDrive().letter, 'D');
  EXPECT_TRUE(again.ChosenDrive().testMode);
  EXPECT_EQ(again.ChosenDrive().writeSpeed, 0) << "the speed is not kept";
}

// A disc arriving in the chosen drive sets its speed back to MAX; while the drive is not ready its
// speeds are read again from a timer, so the broadcast itself returns at once.
TEST_F(CdBurnDialogTest, AMediaArrivalResetsTheSpeedAndRetriesWithoutBlocking) {
  // Everything here runs inside one dialog, and the reads are counted as differences from the
  // value before each step, because the fake's counter keeps growing.
  ScriptedBurn dialog;
  qint64 arrivalMs = -1;
  int readsAtArrival = -1, readsAfter = -1, readsOtherDrive = -1, broadcastReads = -1;
  size_t speedsWhileNotReady = 99, speedsAfter = 0;
  int speedAfterArrival = -1;
  std::vector<std::string> refilled, whileNotReady;
  bool speedListEnabledWhileNotReady = true;
  dialog.script = [&](ScriptedBurn& d) {
    // Choose 16x through the Advanced Settings.
    WhenShown(IDC_BURN_SPEED, [&](HWND advanced) {
      SendDlgItemMessage(advanced, IDC_BURN_SPEED, CB_SETCURSEL, 2, 0);
      Press(advanced, IDOK);
    });
    Press(d.m_hWnd, IDC_BURN_ADVANCED);
    // Set after the Advanced Settings have closed, so the three refusals are all left for the
    // arrival below.
    fake_->drives[0].notReady = 3;
    const int before = fake_->drives[0].speedReads;
    const int otherBefore = fake_->drives[2].speedReads;
    // D is bit 3 of the unit mask, so the mask is 8.
    DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << ('D' - 'A'), DBTF_MEDIA};
    // Ignored: not media, and a volume of no listed drive.
    DEV_BROADCAST_VOLUME notMedia = volume;
    notMedia.dbcv_flags = 0;
    SendMessage(d.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&notMedia));
    // Without DBTF_MEDIA the message concerns no disc, and the chosen speed stays.
    EXPECT_EQ(d.ChosenDrive().writeSpeed, 16);
    QElapsedTimer clock;
    clock.start();
    // SendMessage returns when the handler has finished, so the clock measures what the dialog
    // does within the broadcast itself.
    SendMessage(d.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    arrivalMs = clock.elapsed();
    readsAtArrival = fake_->drives[0].speedReads - before;
    readsOtherDrive = fake_->drives[2].speedReads - otherBefore;
    speedAfterArrival = d.ChosenDrive().writeSpeed;
    // Read before any timer can run: the first read was refused, and the old speeds must be gone
    // already.
    speedsWhileNotReady = d.Drives()[0].speeds.size();
    // Waiting handles events and so lets the retry timer fire.
    WaitFor([&] { return fake_->drives[0].speedReads - before >= 4 && !d.Drives()[0].speeds.empty(); }, 5000);
    readsAfter = fake_->drives[0].speedReads - before;
    speedsAfter = d.Drives()[0].speeds.size();
    // The layer's own broadcast reaches the dialog too.
    const int broadcastBefore = fake_->drives[0].speedReads;
    // A lower-case letter is passed here. A removal needs just one read, as this drive answers
    // again.
    vs::user::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, 'd', DBTF_MEDIA);
    WaitFor([&] { return fake_->drives[0].speedReads > broadcastBefore; }, 3000);
    broadcastReads = fake_->drives[0].speedReads - broadcastBefore;
    // With the Advanced Settings open on D:, an arrival refills its speed list: only MAX while the
    // drive is not ready, the drive's speeds once a retry reads them.
    WhenShown(IDC_BURN_SPEED, [&](HWND advanced) {
      fake_->drives[0].notReady = 1;
      // The message goes to the burn dialog while the Advanced Settings run on top of it, so the
      // refill has to travel from one dialog to the other.
      SendMessage(d.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
      whileNotReady = ComboItems(advanced, IDC_BURN_SPEED);
      speedListEnabledWhileNotReady = Enabled(advanced, IDC_BURN_SPEED);
      // More than one entry means that a retry has read the drive's speeds; until then the list
      // holds MAX alone.
      WaitFor([&] { return ComboItems(advanced, IDC_BURN_SPEED).size() > 1; }, 3000);
      refilled = ComboItems(advanced, IDC_BURN_SPEED);
      Press(advanced, IDCANCEL);
    });
    Press(d.m_hWnd, IDC_BURN_ADVANCED);
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_LT(arrivalMs, 400) << "the retries do not run in the broadcast";
  EXPECT_EQ(readsAtArrival, 1);
  // The mask names D: alone, so F: must not be asked.
  EXPECT_EQ(readsOtherDrive, 0);
  EXPECT_EQ(speedAfterArrival, 0);
  EXPECT_EQ(speedsWhileNotReady, 0u);
  EXPECT_EQ(readsAfter, 4) << "one read and three retries until the drive answered";
  // 24, 16, 8 and 4: the 16 found in both lists counts once.
  EXPECT_EQ(speedsAfter, 4u);
  EXPECT_EQ(broadcastReads, 1);
  EXPECT_EQ(whileNotReady, std::vector<std::string>{"MAX"});
  EXPECT_FALSE(speedListEnabledWhileNotReady);
  EXPECT_EQ(refilled, (std::vector<std::string>{"MAX", "24x (CD-R)", "16x (CD-R/RW)", "8x (CD-R)", "4x (CD-RW)"}));
}

TEST_F(CdBurnDialogTest, ARemovalReadsOnceAndADriveNeverReadyEndsWithOnlyMax) {
  ScriptedBurn dialog;
  int removalReads = -1, arrivalReads = -1;
  size_t speeds = 99;
  dialog.script = [&](ScriptedBurn& d) {
    DEV_BROADCAST_VOLUME volume{sizeof(DEV_BROADCAST_VOLUME), DBT_DEVTYP_VOLUME, 0, 1u << ('D' - 'A'), DBTF_MEDIA};
    // The drive fails from here on, so what ends the reads is the dialog's own limit.
    fake_->drives[0].failing = 1;
    int before = fake_->drives[0].speedReads;
    SendMessage(d.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, reinterpret_cast<LPARAM>(&volume));
    // A condition that stays false makes this a plain delay during which timers run; a retry after
    // the removal would show in the count.
    WaitFor([] { return false; }, 700);
    removalReads = fake_->drives[0].speedReads - before;
    before = fake_->drives[0].speedReads;
    SendMessage(d.m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&volume));
    WaitFor([&] { return fake_->drives[0].speedReads - before >= 7; }, 6000);
    // Having seen seven reads, it waits on so that an eighth would be noticed.
    WaitFor([] { return false; }, 700);
    arrivalReads = fake_->drives[0].speedReads - before;
    // With no answer from the drive the list of speeds stays empty, which the Advanced Settings
    // show as MAX alone.
    speeds = d.Drives()[0].speeds.size();
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  EXPECT_EQ(removalReads, 1);
  EXPECT_EQ(arrivalReads, 7) << "a read and at most six retries";
  EXPECT_EQ(speeds, 0u);
}

TEST_F(CdBurnDialogTest, ThePicturesOfTheDialogAndItsAdvancedSettings) {
  CQnMultiTrackDoc* doc = CueDocument(6, 44100, {2 * 44100});
  ASSERT_TRUE(doc);
  ScriptedBurn dialog;
  dialog.SetActiveView(ViewOf(doc));
  QImage burn, advanced;
  dialog.script = [&](ScriptedBurn& d) {
    // The selected row is part of the picture.
    Select(d.m_hWnd, {1});
    // Pending paint events are handled first, so the picture shows the finished dialog.
    Pump();
    burn = Shot(d.m_hWnd);
    // The second picture is taken from inside the Advanced Settings' own loop, while that dialog
    // is up.
    WhenShown(IDC_BURN_SPEED, [&](HWND settings) {
      Pump();
      advanced = Shot(settings);
      Press(settings, IDCANCEL);
    });
    Press(d.m_hWnd, IDC_BURN_ADVANCED);
    Press(d.m_hWnd, IDCANCEL);
  };
  dialog.DoModal();
  vs::ui::testing::CompareWithReference(burn, QString(VS_EDITOR_CD_TEST_DIR "/burn_dialog.png"), "burn_dialog_actual.png",
                                        0.02);
  vs::ui::testing::CompareWithReference(advanced, QString(VS_EDITOR_CD_TEST_DIR "/burn_advanced.png"),
                                        "burn_advanced_actual.png", 0.02);
}

// The CD dialogs' registration: the burn hook is there, and the About box's writing engine line
// carries the kit's version as the real burn module reads it.
TEST(CdDialogsInstall, TheBurnHookAndTheWritingEnginesVersion) {
  // Set ahead of the registration and of the loading of the real modules, which are to work on
  // simulated drives.
  setenv("VS_CD", "simulated", 1);
  SetProgramDllFolder(vs::testing::ProgramDir());
  InstallCdDialogs();
  std::string kit;
  ASSERT_TRUE(GetFileVersionText(vs::kernel::LibraryPath(vs::testing::ProgramDir() + "/VsPlatformCd.dll").c_str(), kit));
  // The writer's own version follows in brackets when its library carries one.
  std::string writer;
  // The bracketed part is expected only when the writer library yields a version; otherwise
  // `writer` stays empty.
  if (GetFileVersionText(vs::kernel::LibraryPath(vs::testing::ProgramDir() + "/VsDiscWriter.dll").c_str(), writer)) {
    writer = " (" + writer + ")";
  }
  std::string line;
  GetWritingEngineVersionText(line);
  // The kit's version is cut to its first 15 characters in the line.
  EXPECT_EQ(line, "Writing Engine Version " + kit.substr(0, 15) + writer);
  // The query and the hooks are global, so they are cleared for the tests that follow in the same
  // process.
  SetWritingEngineQuery({});
  SetCdDialogHooks({});
  SetProgramDllFolder("");
}

// The program's frame with its multitrack view and a new document, the CD dialogs registered as
// the program registers them once the test says so.
class CdFrameTest : public shell_test::AppTest {
 protected:
  // InstallCdDialogs is left out here, so a test can look at the commands before and after the
  // registration.
  void SetUp() override {
    AppTest::SetUp();
    setenv("VS_CD", "simulated", 1);
    InstallMultiTrackView();
    ASSERT_TRUE(NewApp().InitInstance());
    app_->NewDocument();
    Pump();
    CMDIChildWnd* child = app_->MainFrame()->MDIGetActive();
    ASSERT_NE(child, nullptr);
    view_ = child->GetActiveView();
    doc_ = view_ ? dynamic_cast<CQnMultiTrackDoc*>(view_->GetDocument()) : nullptr;
    ASSERT_NE(doc_, nullptr);
  }
  void TearDown() override {
    SetCdDialogHooks({});
    SetWritingEngineQuery({});
    // Documents marked as unmodified close without asking whether to save, which would stop the
    // teardown.
    for (CDocument* doc : app_->m_pDocManager->Templates().front()->Documents()) doc->SetModifiedFlag(FALSE);
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
    SetProgramDllFolder("");
  }
  bool Enabled(UINT id) {
    vs::doctest::ProbeCmdUI probe(id);
    // Asks the frame the way a menu does before it opens; TRUE disables a command that has no
    // handler.
    probe.DoUpdate(app_->MainFrame(), TRUE);
    return probe.enabled;
  }
  void Command(UINT id) { app_->MainFrame()->SendMessage(WM_COMMAND, id); }
  // Sends command `id` and runs `step` on the dialog holding control `control` when it is up; false
  // when no such dialog came.
  bool CommandOpens(UINT id, int control, const std::function<void(HWND)>& step) {
    // Command returns only when the dialog it opened has closed, so the timer is started first and
    // finds the dialog from inside its loop. The step has to close the dialog. `shown` is set
    // before the step runs, so further ticks do not run it again while the dialog is still there.
    bool shown = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      if (shown) return;
      if (HWND dialog = FindDialogWith(control)) {
        shown = true;
        step(dialog);
      }
    });
    watch.start();
    Command(id);
    watch.stop();
    return shown;
  }

  CView* view_ = nullptr;
  CQnMultiTrackDoc* doc_ = nullptr;
};

TEST_F(CdFrameTest, TheRegistrationPutsTheDialogsAndTheWritingEngineBehindTheFrame) {
  // The real burn module, which reports the kit's version.
  SetProgramDllFolder(vs::testing::ProgramDir());
  auto aboutEngineLine = [this] {
    // The starting text tells a box that never opened from one with an empty engine line.
    std::string line = "<no About box>";
    CommandOpens(ID_APP_ABOUT_CMD, IDC_ABOUT_WRITING_ENGINE, [&](HWND d) {
      line = Text(d, IDC_ABOUT_WRITING_ENGINE);
      Press(d, IDOK);
    });
    return line;
  };
  // Before the registration both commands that need no document are disabled, so it is the hooks
  // that enable them below.
  EXPECT_FALSE(Enabled(ID_EXTRACT_AUDIO_CD));
  EXPECT_FALSE(Enabled(ID_BURN_CD_FILES));
  EXPECT_EQ(aboutEngineLine(), "") << "no writing engine is asked before the registration";
  InstallCdDialogs();
  EXPECT_TRUE(Enabled(ID_EXTRACT_AUDIO_CD));
  EXPECT_TRUE(Enabled(ID_BURN_CD_FILES));
  EXPECT_FALSE(Enabled(ID_BURN_CD_ACTIVE)) << "the document is empty";
  // The command must bring up the extraction dialog itself, recognized by its track list.
  EXPECT_TRUE(CommandOpens(ID_EXTRACT_AUDIO_CD, IDC_CD_EXTRACT_TRACKS, [](HWND d) { Press(d, IDCANCEL); }));
  std::string kit, writer;
  ASSERT_TRUE(GetFileVersionText(vs::kernel::LibraryPath(vs::testing::ProgramDir() + "/VsPlatformCd.dll").c_str(), kit));
  if (GetFileVersionText(vs::kernel::LibraryPath(vs::testing::ProgramDir() + "/VsDiscWriter.dll").c_str(), writer)) {
    writer = " (" + writer + ")";
  }
  EXPECT_EQ(aboutEngineLine(), "Writing Engine Version " + kit.substr(0, 15) + writer);
}

TEST_F(CdFrameTest, BurningFromTheActiveWindowListsItsCueTracks) {
  // Loaded by the test itself, as this fixture has no burn module of its own; it is declared first
  // and so released after everything else in the test.
  FakeBurnProgram program;
  program.Load();
  // Load may have failed in its own ASSERTs, which do not end the test.
  if (HasFatalFailure()) return;
  SetProgramDllFolder(program.folder);
  // Five seconds of stereo with a cue point at 2 s.
  doc_->GetMultiTrack()->SetFormat(16, 44100);
  vs::com::ComPtr<ITrack> track;
  ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
  vs::editortest::UseStoreFolder();
  vs::com::ComPtr<IStreamInstance> instance = vs::editortest::MakeInstance(5 * 44100, 2, 44100, 16);
  ASSERT_TRUE(instance);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
  doc_->Header().Set32(ProjectHeader::kTimeUnit, kTimeUnitSamples);
  MarkerRecord cue;
  cue.type = 1;
  cue.track = -1;
  cue.start = cue.end = 2 * 44100;
  doc_->Markers().Add(&cue, 0);
  // With sound in the document, the missing hook is all that can disable the command below.
  ASSERT_NE(doc_->GetTotalLength(), 0);

  EXPECT_FALSE(Enabled(ID_BURN_CD_ACTIVE)) << "no burn hook";
  EXPECT_FALSE(Enabled(ID_BURN_CD_FILES)) << "no burn hook";
  InstallCdDialogs();
  EXPECT_TRUE(Enabled(ID_BURN_CD_ACTIVE));
  Rows rows;
  bool fileButtons = true;
  EXPECT_TRUE(CommandOpens(ID_BURN_CD_ACTIVE, IDC_BURN_LIST, [&](HWND d) {
    rows = ListRows(d);
    fileButtons = Shown(d, IDC_BURN_ADD) || Shown(d, IDC_BURN_DELETE);
    Press(d, IDCANCEL);
  }));
  EXPECT_FALSE(fileButtons) << "window mode";
  // The first track is 2 s of pre-gap and 2 s of sound and ends at 4 s; the second adds the
  // remaining 3 s and ends at 7 s.
  const Rows expected = {
      {"01", "2", "0", std::to_string(4 * 44100), std::to_string(2 * 44100)},
      {"02", "0", std::to_string(4 * 44100), std::to_string(7 * 44100), std::to_string(3 * 44100)},
  };
  EXPECT_EQ(rows, expected);
}

}  // namespace
