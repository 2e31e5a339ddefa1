// The Extract Audio from CD dialog over simulated drives, the real file helper and the CD track
// reader: its rows and check boxes, its buttons, disc changes, the imports and the preview.
#include <gtest/gtest.h>

#include <QCursor>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "audio/null_devices.h"
#include "com/apartment.h"
#include "cd/cd_simulation.h"
#include "cd/tests/sim_fixture.h"
#include "kernel/sync.h"
#include "kernel/waits.h"
#include "common/format/temp_files.h"
#include "common/registry/settings_store.h"
#include "editor/document/tests/road_fixture.h"
#include "editor/kit/progress_request.h"
#include "editor/kit/resource_text.h"
#include "editor/tools/cd/cd_dialogs_ids.h"
#include "editor/tools/cd/cd_extract_dialog.h"
#include "ui/controls.h"
#include "ui/tests/ui_test_support.h"

namespace {

namespace cdt = vs::cd::testing;

// Runs a test body inside the real modal dialog. The helpers act on the controls through window
// messages and Qt mouse events, so the dialog's own handlers do the work, and they only make sense
// while DoModal is running.
class ScriptedExtract : public CdExtractDialog {
 public:
  using CdExtractDialog::CdExtractDialog;
  // Runs once per dialog. An ASSERT in it leaves just the script, not the test around it, so the
  // dialog still has to be closed afterwards.
  std::function<void(ScriptedExtract&)> script;

  HWND Item(int id) { return GetDlgItemHwnd(id); }
  bool Enabled(int id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
  std::string Label(int id) {
    char text[128] = {};
    ::GetWindowText(Item(id), text, sizeof text);
    return text;
  }
  // Sends the command straight to the dialog, so a disabled button is handled too. Tests use this
  // to reach handlers that a user's click could not. The handler has finished when this returns.
  void Press(int id) { ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id))); }
  // Sets the state without a BN_CLICKED command, so the dialog sees the tick when it next reads
  // the box, as it does on an import.
  void Tick(int id) {
    ::CheckDlgButton(m_hWnd, id, BST_CHECKED);
  }
  std::vector<std::string> Drives() {
    std::vector<std::string> items;
    HWND combo = Item(IDC_CD_EXTRACT_DRIVES);
    for (int i = 0, n = static_cast<int>(::SendMessage(combo, CB_GETCOUNT, 0, 0)); i < n; ++i) {
      char text[128] = {};
      ::SendMessage(combo, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    return items;
  }
  void ChooseDrive(int index) {
    // CB_SETCURSEL sends no notification to the parent. The CBN_SELCHANGE that a user's choice
    // would cause is therefore sent by hand; without it the track list would keep the old drive's
    // rows.
    HWND combo = Item(IDC_CD_EXTRACT_DRIVES);
    ::SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    ::SendMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_CD_EXTRACT_DRIVES, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
  }
  // Each row's three texts.
  std::vector<std::vector<std::string>> Rows() {
    std::vector<std::vector<std::string>> rows;
    HWND list = Item(IDC_CD_EXTRACT_TRACKS);
    for (int row = 0, n = List().GetItemCount(); row < n; ++row) {
      std::vector<std::string> texts;
      for (int column = 0; column < 3; ++column) {
        // A fresh zeroed buffer for each cell, so text from the previous cell can't show up in an
        // empty one.
        char text[64] = {};
        LVITEM item{};
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        ::SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        texts.push_back(text);
      }
      rows.push_back(texts);
    }
    return rows;
  }
  void Select(int row) {
    LVITEM item{};
    // The mask names just these two bits, so the row's other state is left as it was.
    item.state = item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessage(Item(IDC_CD_EXTRACT_TRACKS), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    vs::ui::testing::Pump();
  }
  // A mouse click on the row's check box, as the user makes it.
  void ClickBox(int row) {
    HWND list = Item(IDC_CD_EXTRACT_TRACKS);
    auto* tree = qobject_cast<QTreeWidget*>(vs::ui::WidgetOfWindow(list));
    ASSERT_NE(tree, nullptr);
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    // Finds the box by probing instead of assuming its place: it starts one pixel inside the row
    // and steps right, up to 39 pixels from the left edge, until the list's own hit test names
    // this row.
    QPoint at(rect.left() + 1, rect.center().y());
    LVHITTESTINFO hit{};
    for (; at.x() < rect.left() + 40; at.rx()++) {
      hit = LVHITTESTINFO{{at.x(), at.y()}, 0, -1, 0};
      // An owner-drawn list's hit test names the whole item: the box is the row's first pixels.
      if (::SendMessage(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
          (hit.flags == LVHT_ONITEMSTATEICON || hit.flags == LVHT_ONITEM))
        break;
    }
    // Guards against a scan that ran out without finding a box, in which case the click below
    // would land on something else.
    ASSERT_TRUE(hit.flags == LVHT_ONITEMSTATEICON || hit.flags == LVHT_ONITEM) << hit.flags;
    // Moves from the first pixel that matched to a point within the box.
    at.rx() += 4;
    QWidget* viewport = tree->viewport();
    // QTest delivers the event to the widget directly. The real cursor is moved to the same point
    // so that code asking for the cursor position agrees with the click.
    QCursor::setPos(viewport->mapToGlobal(at));
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    vs::ui::testing::Pump();
  }
  // A click on the row's text: no box changes.
  void ClickText(int row) {
    auto* tree = qobject_cast<QTreeWidget*>(vs::ui::WidgetOfWindow(Item(IDC_CD_EXTRACT_TRACKS)));
    ASSERT_NE(tree, nullptr);
    const QRect rect = tree->visualItemRect(tree->topLevelItem(row));
    // 60 pixels in lies beyond the 40 that ClickBox searches, so this click selects the row
    // without reaching its box.
    const QPoint at(rect.left() + 60, rect.center().y());
    QCursor::setPos(tree->viewport()->mapToGlobal(at));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    vs::ui::testing::Pump();
  }
  std::vector<bool> Checks() {
    std::vector<bool> checks;
    for (int row = 0, n = List().GetItemCount(); row < n; ++row) checks.push_back(List().IsChecked(row));
    return checks;
  }

 protected:
  BOOL OnInitDialog() override {
    const BOOL result = CdExtractDialog::OnInitDialog();
    // The zero timer fires from the message loop after this method has returned, so the script
    // meets a fully set up dialog. The closing IDCANCEL is posted, not sent, so that the callback
    // ends before the dialog does; it is skipped if the script's import has already destroyed the
    // window.
    QTimer::singleShot(0, [this] {
      if (script) script(*this);
      // A script that stopped early still ends the dialog.
      if (::IsWindow(m_hWnd)) ::PostMessage(m_hWnd, WM_COMMAND, IDCANCEL, 0);
    });
    return result;
  }
};

// Gives each test simulated drives, a null audio device and the editor application of the base
// fixture. Tests add discs, run a script in the dialog, then look at the documents and reported
// errors it left.
class CdExtractTest : public vs::doctest::RoadTest {
 protected:
  void SetUp() override {
    // The simulation and the audio device are chosen before the base fixture starts the
    // application, so that nothing there can pick real hardware first.
    cdt::SimulatedOnly();
    setenv("VS_AUDIO", "null-fast", 1);
    vs::cd::sim::Reset();
    RoadTest::SetUp();
    CoInitialize(nullptr);
  }
  void TearDown() override {
    RoadTest::TearDown();
    CoUninitialize();
    // Drops this test's drives, so the next one starts with none.
    vs::cd::sim::Reset();
  }

  // What a test needs to find a disc again: its drive's index and letter, and the image whose
  // track starts locate the samples and the sectors to spoil.
  struct Disc {
    int drive = -1;
    char letter = 0;
    cdt::DiscImage image;
  };
  // A drive holding a disc of audio tracks of these lengths in blocks, with a data track second
  // when `data` is set.
  Disc AddDisc(const std::string& name, std::vector<int> blocks, bool data = false) {
    std::vector<cdt::TrackSpec> tracks;
    for (size_t i = 0; i < blocks.size(); ++i) {
      tracks.push_back({.blocks = blocks[i]});
      // The data track follows the first audio track and shifts the later numbers by one. Lengths
      // {75, 90, 60} give audio on tracks 1, 3 and 4, with 150 blocks of data as track 2.
      if (data && i == 0) tracks.push_back({.mode = "MODE1/2352", .blocks = 150});
    }
    Disc disc;
    // The image comes first because the drive's description names its cue file.
    disc.image = cdt::MakeImage(name, tracks);
    disc.drive = cdt::AddDrive(name, "vendor = VSTEST\nproduct = " + name + "\ncue = " + disc.image.cue + "\n");
    disc.letter = vs::cd::sim::LetterOf(disc.drive);
    return disc;
  }
  // The 16-bit samples of a disc track as the BIN holds them.
  static std::vector<int16_t> BinSamples(const Disc& disc, int track, int blocks) {
    // One block is 588 stereo sample frames, so 75 blocks give 75 * 588 * 2 = 88200 values.
    std::vector<int16_t> samples(static_cast<size_t>(blocks) * 588 * 2);
    // Track numbers start at 1 and the starts at 0. A block takes 2352 bytes in the image for
    // audio and for MODE1/2352 data alike, so one factor gives the offset even behind a data
    // track.
    const uint64_t base = static_cast<uint64_t>(disc.image.starts[static_cast<size_t>(track - 1)]) * 2352;
    // Joins two bytes, low one first: sample 1 comes from the bytes at base + 2 and base + 3.
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<int16_t>(cdt::PatternByte(base + 2 * i) | cdt::PatternByte(base + 2 * i + 1) << 8);
    return samples;
  }
  // The first blocks of a track's samples (the track reads to the document's end).
  static std::vector<int16_t> Head(std::vector<int16_t> samples, int blocks) {
    // The minimum keeps resize from growing the vector. A track that is too short then fails the
    // comparison instead of being padded with zeros.
    samples.resize(std::min(samples.size(), static_cast<size_t>(blocks) * 588 * 2));
    return samples;
  }
  // Blocks until the dialog has closed, so a script may capture the test's locals by reference.
  // The last Pump handles messages still queued from the close.
  void Run(const std::function<void(ScriptedExtract&)>& script) {
    ScriptedExtract dialog;
    dialog.script = script;
    dialog.DoModal();
    Pump();
  }
  // Lists the open documents of the first template, in the order the template holds them; the
  // tests rely on that being the order of import.
  std::vector<CQnMultiTrackDoc*> Documents() {
    std::vector<CQnMultiTrackDoc*> documents;
    for (CDocument* document : winApp_->m_pDocManager->Templates().front()->Documents())
      if (auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document)) documents.push_back(multiTrack);
    return documents;
  }
  // Pumps messages until the condition holds, because disc changes reach the dialog through its
  // message loop. The condition is tested before the clock, so one that already holds returns true
  // without pumping at all.
  static bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
      if (clock.elapsed() > ms) return false;
      vs::ui::testing::Pump();
      QThread::msleep(5);
    }
    return true;
  }
};

TEST_F(CdExtractTest, RowsForAudioTracksOnlyWithCheckBoxesThatSetTheButtons) {
  const Disc disc = AddDisc("mixed", {75, 90, 60}, true);
  Run([&](ScriptedExtract& d) {
    // The name pads the vendor to 8 characters and the product to 16, with a space after each. The
    // revision is the simulation's own, as AddDisc gives none.
    EXPECT_EQ(d.Drives(), std::vector<std::string>{std::string(1, disc.letter) + ": VSTEST   mixed            1.00"});
    // The data track has no row, and the others keep their disc numbers. Lengths are cut to whole
    // seconds at 75 blocks each: 90 blocks are 1.2 s and show 0:01, 60 are 0.8 s and show 0:00.
    const std::vector<std::vector<std::string>> rows = {
        {"01", "Track01", "0:01"}, {"03", "Track03", "0:01"}, {"04", "Track04", "0:00"}};
    EXPECT_EQ(d.Rows(), rows);
    for (int id : {IDC_CD_EXTRACT_NEW_WINDOW, IDC_CD_EXTRACT_ACTIVE_WINDOW, IDC_CD_EXTRACT_AS_ONE_TRACK,
                   IDC_CD_EXTRACT_PREVIEW, IDC_CD_EXTRACT_CANCEL})
      EXPECT_FALSE(d.Enabled(id)) << id;
    // Preview follows the selected row, the import buttons follow the checks: selecting alone
    // enables just the first.
    d.ClickText(0);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(d.Enabled(IDC_CD_EXTRACT_PREVIEW));
    d.ClickBox(0);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(d.Enabled(IDC_CD_EXTRACT_NEW_WINDOW));
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_ACTIVE_WINDOW));  // no document is open
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_AS_ONE_TRACK));
    // Joining needs at least two checked tracks, so the second check enables the box and taking
    // one away disables it again.
    d.ClickBox(2);
    EXPECT_TRUE(d.Enabled(IDC_CD_EXTRACT_AS_ONE_TRACK));
    d.ClickBox(0);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_AS_ONE_TRACK));
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{true, true, true}));
    d.Press(IDC_CD_EXTRACT_DESELECT_ALL);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_NEW_WINDOW));
    // An import with nothing checked does nothing and leaves the dialog open.
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
    // The button is disabled here, but Press reaches its handler anyway.
    EXPECT_TRUE(::IsWindowVisible(d.m_hWnd));
  });
  EXPECT_TRUE(Documents().empty());
}

TEST_F(CdExtractTest, ADiscChangeRefreshesTheListOnlyForTheSelectedDrive) {
  const Disc first = AddDisc("first", {75, 75, 75});
  const Disc second = AddDisc("second", {75});
  const auto other = cdt::MakeImage("other", {{.blocks = 75}, {.blocks = 75}});
  Run([&](ScriptedExtract& d) {
    ASSERT_EQ(d.Drives().size(), 2u);
    EXPECT_EQ(d.Rows().size(), 3u);
    // This check is the witness: a refresh of the list would clear it.
    d.ClickBox(1);
    // The other drive's disc comes and goes: the list and its checks stay.
    ASSERT_TRUE(vs::cd::sim::EjectDisc(second.drive));
    ASSERT_TRUE(vs::cd::sim::InsertDisc(second.drive, {vs::cd::sim::DiscSpec::kCue, other.cue}));
    // The condition never holds, so this simply pumps for 100 ms, giving a wrong refresh time to
    // happen. The false result is expected and ignored.
    WaitFor([] { return false; }, 100);
    EXPECT_EQ(d.Checks(), (std::vector<bool>{false, true, false}));
    // The selected drive's disc goes: no rows; another comes: its rows.
    ASSERT_TRUE(vs::cd::sim::EjectDisc(first.drive));
    EXPECT_TRUE(WaitFor([&] { return d.Rows().empty(); }));
    ASSERT_TRUE(vs::cd::sim::InsertDisc(first.drive, {vs::cd::sim::DiscSpec::kCue, other.cue}));
    EXPECT_TRUE(WaitFor([&] { return d.Rows().size() == 2; }));
    // The check made on the old disc's second row must not carry over to the new disc, which has a
    // second row too.
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_NEW_WINDOW));
    // A drive that comes refills the list and keeps the chosen one.
    d.ChooseDrive(1);
    // Two rows, not one: this drive has held the other disc since the swap above.
    EXPECT_EQ(d.Rows().size(), 2u);
    // Added while the dialog is open, so the dialog has to notice the drive by itself.
    const Disc third = AddDisc("third", {75});
    EXPECT_TRUE(WaitFor([&] { return d.Drives().size() == 3; }));
    EXPECT_EQ(::SendMessage(d.Item(IDC_CD_EXTRACT_DRIVES), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(d.Rows().size(), 2u);
  });
}

TEST_F(CdExtractTest, EachCheckedTrackGoesIntoANewWindowOfItsOwnWithTheDiscsSamples) {
  const Disc disc = AddDisc("separate", {75, 90, 60}, true);
  Run([&](ScriptedExtract& d) {
    d.ClickBox(0);
    // Row 2 is disc track 4, since the data track has no row.
    d.ClickBox(2);
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
  });
  const std::vector<CQnMultiTrackDoc*> documents = Documents();
  ASSERT_EQ(documents.size(), 2u);
  const struct {
    const char* title;
    int track;
    int blocks;
  } expected[] = {{"Track01", 1, 75}, {"Track04", 4, 60}};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(expected[i].title);
    EXPECT_EQ(std::string(documents[i]->GetTitle().GetString()), expected[i].title);
    // Compared without Head: in a window of its own the track is as long as the document, so the
    // lengths must match exactly as well.
    EXPECT_EQ(TrackSamples(documents[i], 0), BinSamples(disc, expected[i].track, expected[i].blocks));
  }
  for (CQnMultiTrackDoc* document : documents) {
    // The flag is cleared so that the document closes as one with nothing to save. The pointer is
    // not used after the close.
    document->m_bModified = FALSE;
    document->OnCloseDocument();
  }
}

TEST_F(CdExtractTest, AsOneTrackTheLaterTracksAreAppendedWithAMarkerAtEachJointOneUndoStepEach) {
  const Disc disc = AddDisc("joined", {75, 90, 60});
  Run([&](ScriptedExtract& d) {
    // The tracks are checked before the box is ticked, because the box is enabled only with two or
    // more of them checked.
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    d.Tick(IDC_CD_EXTRACT_AS_ONE_TRACK);
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
  });
  const std::vector<CQnMultiTrackDoc*> documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  CQnMultiTrackDoc* document = documents[0];
  // The joined document keeps the title of the first track.
  EXPECT_EQ(std::string(document->GetTitle().GetString()), "Track01");
  std::vector<int16_t> joined;
  for (const auto& [track, blocks] : {std::pair{1, 75}, {2, 90}, {3, 60}}) {
    const std::vector<int16_t> part = BinSamples(disc, track, blocks);
    joined.insert(joined.end(), part.begin(), part.end());
  }
  EXPECT_EQ(TrackSamples(document, 0), joined);
  std::vector<int64_t> joints;
  for (LONG i = 0; i < document->Markers().Size(); ++i) {
    MarkerRecord record;
    if (document->Markers().GetAt(i, &record) && record.id > 0 && (record.type & 1)) joints.push_back(record.start);
  }
  // Markers stand at frames 44100 and 97020, where tracks 2 and 3 begin; there is none at the
  // start or at the end, 132300.
  EXPECT_EQ(joints, (std::vector<int64_t>{75 * 588, 165 * 588}));
  // The appends are undone one at a time, then the import.
  for (int64_t length : {165 * 588, 75 * 588}) {
    // From 225 blocks, the first undo takes off the 60 of track 3 and leaves 165; the second takes
    // off the 90 of track 2 and leaves 75.
    ASSERT_GE(document->GetHistory()->Undo(), 0);
    EXPECT_EQ(document->GetTotalLength(), length);
  }
  document->m_bModified = FALSE;
  document->OnCloseDocument();
}

TEST_F(CdExtractTest, ImportIntoTheActiveWindowAddsTheTracksToItAndAsOneTrackAppendsToTheFirst) {
  const Disc disc = AddDisc("active", {75, 60});
  const std::string base = MakeSound("base.wav", "-r 44100 -b 16 -c 2", 0.1);
  ASSERT_FALSE(base.empty());
  auto* document = dynamic_cast<CQnMultiTrackDoc*>(winApp_->OpenDocumentFile(base.c_str()));
  ASSERT_NE(document, nullptr);
  // The sound file's own tracks come first, so the imported ones are counted from here.
  const LONG before = document->GetTrackCount();
  Run([&](ScriptedExtract& d) {
    d.ClickBox(0);
    EXPECT_TRUE(d.Enabled(IDC_CD_EXTRACT_ACTIVE_WINDOW));
    d.ClickBox(1);
    d.Press(IDC_CD_EXTRACT_ACTIVE_WINDOW);
  });
  ASSERT_EQ(Documents().size(), 1u);
  ASSERT_EQ(document->GetTrackCount(), before + 2);
  EXPECT_EQ(Head(TrackSamples(document, before), 75), BinSamples(disc, 1, 75));
  // The 60-block track reads on to the end of a document at least 75 blocks long, so just its own
  // blocks are compared.
  EXPECT_EQ(Head(TrackSamples(document, before + 1), 60), BinSamples(disc, 2, 60));
  Run([&](ScriptedExtract& d) {
    // A new dialog starts with nothing checked, although both tracks were imported a moment ago.
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    d.Tick(IDC_CD_EXTRACT_AS_ONE_TRACK);
    d.Press(IDC_CD_EXTRACT_ACTIVE_WINDOW);
  });
  // Two tracks joined add one track, not two. It holds 75 + 60 = 135 blocks.
  ASSERT_EQ(document->GetTrackCount(), before + 3);
  std::vector<int16_t> joined = BinSamples(disc, 1, 75);
  const std::vector<int16_t> second = BinSamples(disc, 2, 60);
  joined.insert(joined.end(), second.begin(), second.end());
  EXPECT_EQ(Head(TrackSamples(document, before + 2), 135), joined);
  document->m_bModified = FALSE;
  document->OnCloseDocument();
}

TEST_F(CdExtractTest, PreviewPlaysTheSelectedTrackAndWithoutAPlaybackDeviceShowsTheMessage) {
  AddDisc("heard", {150});
  Run([&](ScriptedExtract& d) {
    // Preview needs a selected row, not a checked one.
    d.Select(0);
    d.Press(IDC_CD_EXTRACT_PREVIEW);
    EXPECT_TRUE(d.previewing);
    EXPECT_EQ(d.Label(IDC_CD_EXTRACT_PREVIEW), "Sto&p");
    d.Press(IDC_CD_EXTRACT_PREVIEW);
    EXPECT_FALSE(d.previewing);
    EXPECT_EQ(d.Label(IDC_CD_EXTRACT_PREVIEW), "&Preview");
    // The playback devices are hidden just for this one press and come back before the checks.
    VsNullHideDevices(VS_NULL_WAVE_OUT);
    d.Press(IDC_CD_EXTRACT_PREVIEW);
    VsNullHideDevices(0);
    EXPECT_FALSE(d.previewing);
    EXPECT_EQ(d.Label(IDC_CD_EXTRACT_PREVIEW), "&Preview");
  });
  // Exactly one report: starting and stopping the first preview gave none.
  ASSERT_EQ(app_->reported.size(), 1u);
  EXPECT_EQ(static_cast<uint32_t>(app_->reported[0].first), 0x83E80450u);
}

TEST_F(CdExtractTest, TheChosenDriveIsKeptAndChannelSplittingIsOffWhileTheDialogIsOpen) {
  const Disc first = AddDisc("one", {75});
  const Disc second = AddDisc("two", {75, 75});
  app_->host.channelSplit = 1;
  // The letter is stored in lower case, so finding the second drive also shows that case doesn't
  // matter.
  WriteSettingString("Settings", "LastCdDrive", std::string(1, static_cast<char>(std::tolower(second.letter))).c_str());
  Run([&](ScriptedExtract& d) {
    EXPECT_EQ(::SendMessage(d.Item(IDC_CD_EXTRACT_DRIVES), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(d.Rows().size(), 2u);
    // The dialog turns the host's setting off for as long as it is open and keeps the old value to
    // put back on closing.
    EXPECT_EQ(app_->host.channelSplit, 0);
    EXPECT_EQ(d.savedChannelSplit, 1);
    d.ChooseDrive(0);
  });
  EXPECT_EQ(app_->host.channelSplit, 1);
  std::string last;
  ReadSettingString("Settings", "LastCdDrive", "", last);
  // The stored letter is that of the drive chosen last, not of the one the dialog opened with.
  EXPECT_EQ(last, std::string(1, first.letter));
  // A drive no longer there gives the first one.
  WriteSettingString("Settings", "LastCdDrive", "Q");
  Run([&](ScriptedExtract& d) { EXPECT_EQ(::SendMessage(d.Item(IDC_CD_EXTRACT_DRIVES), CB_GETCURSEL, 0, 0), 0); });
}

TEST_F(CdExtractTest, ProgressRecordsShowCancelAndCarryTheCancelRequestBack) {
  AddDisc("progress", {75});
  // Manual reset, so that the wait below, which only looks at the event, doesn't clear it before
  // the dialog reads it for the next record.
  HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  // Built here instead of through Run because it needs the event, which is closed only after
  // DoModal has returned.
  ScriptedExtract dialog(nullptr, cancel);
  dialog.script = [&](ScriptedExtract& d) {
    ProgressRecord record{};
    // A record with flags 1 leaves Cancel disabled; the one with flags 0 further down enables it.
    record.flags = 1;
    EXPECT_EQ(::SendMessage(d.m_hWnd, kProgressRecordMessage, 2, reinterpret_cast<LPARAM>(&record)), 0);
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_CANCEL));
    EXPECT_EQ(record.cancelled, 0);
    record.flags = 0;
    // Cancel is still disabled at this point; Press sends its command all the same, and the
    // handler signals the event.
    d.Press(IDC_CD_EXTRACT_CANCEL);
    EXPECT_EQ(WaitForSingleObject(cancel, 0), WAIT_OBJECT_0);
    ::SendMessage(d.m_hWnd, kProgressRecordMessage, 2, reinterpret_cast<LPARAM>(&record));
    EXPECT_TRUE(d.Enabled(IDC_CD_EXTRACT_CANCEL));
    // The request travels back in the caller's own record, which the dialog writes through the
    // pointer in the message.
    EXPECT_EQ(record.cancelled, 1);
    // A message without a record is answered with 0.
    EXPECT_EQ(::SendMessage(d.m_hWnd, kProgressRecordMessage, 2, 0), 0);
  };
  dialog.DoModal();
  CloseHandle(cancel);
}

// The files in the program's temporary folder, but for the stream-instance store.
size_t TemporaryFiles() {
  PathPair pair;
  const std::string folder = GetProgramTempFolder(pair);
  size_t count = 0;
  // With an error code, a folder that can't be opened gives an empty range and a count of 0
  // instead of an exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    count += entry.is_regular_file() && entry.path().filename() != "VNSTREAM.dat";
  return count;
}

TEST_F(CdExtractTest, NoDriveAnEmptyDriveAndADataDiscShowNoRowsAndNothingToImport) {
  Run([&](ScriptedExtract& d) {
    EXPECT_TRUE(d.Drives().empty());
    // With no drive there is no selection to work from, and the buttons must cope with that.
    d.Press(IDC_CD_EXTRACT_REFRESH);
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    EXPECT_TRUE(d.Rows().empty());
    EXPECT_FALSE(d.Enabled(IDC_CD_EXTRACT_NEW_WINDOW));
  });
  cdt::AddDrive("empty", "disc = none\n");
  const auto data = cdt::MakeImage("data", {{.mode = "MODE1/2352", .blocks = 300}});
  cdt::AddDrive("data", "cue = " + data.cue + "\n");
  Run([&](ScriptedExtract& d) {
    ASSERT_EQ(d.Drives().size(), 2u);
    // Drive 0 has no disc and drive 1 has one with a single data track; both give an empty list,
    // and the import does nothing.
    for (int drive : {0, 1}) {
      d.ChooseDrive(drive);
      EXPECT_TRUE(d.Rows().empty()) << drive;
      d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
    }
  });
  EXPECT_TRUE(Documents().empty());
}

TEST_F(CdExtractTest, ADiscThatFailsWhileItIsReadEndsTheImportAndLeavesNoTemporaryFile) {
  const Disc disc = AddDisc("failing", {75, 90});
  // Taken before any import, so that a file left by a failed one shows up as a higher count.
  const size_t before = TemporaryFiles();
  // The first track reads, the second one's sectors do not: the append ends the import.
  std::vector<uint32_t> bad;
  // Blocks 10 to 19 of the second track, as sector numbers on the disc. The track starts well and
  // fails partway through.
  for (int b = 10; b < 20; ++b) bad.push_back(static_cast<uint32_t>(disc.image.starts[1] + b));
  vs::cd::sim::ScriptReadErrors(disc.drive, bad);
  Run([&](ScriptedExtract& d) {
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    d.Tick(IDC_CD_EXTRACT_AS_ONE_TRACK);
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
  });
  // The reader's failed block on a disc that is still there is a reading error, not a drive that
  // is not ready.
  ASSERT_FALSE(app_->reported.empty());
  EXPECT_EQ(static_cast<uint32_t>(app_->reported[0].first), 0x83EA000Au);
  EXPECT_EQ(app_->reported[0].second, "Open");
  std::vector<CQnMultiTrackDoc*> documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  // The append that failed leaves nothing behind: the document is still the 75 blocks of track 1.
  EXPECT_EQ(documents[0]->GetTotalLength(), 75 * 588);
  EXPECT_EQ(Head(TrackSamples(documents[0], 0), 75), BinSamples(disc, 1, 75));
  documents[0]->m_bModified = FALSE;
  documents[0]->OnCloseDocument();
  // A plain import of the failing track ends there too, and closes the window it opened for it.
  Run([&](ScriptedExtract& d) {
    d.ClickBox(1);
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
  });
  Pump();
  EXPECT_TRUE(Documents().empty());
  EXPECT_EQ(TemporaryFiles(), before);
  // Into a window of its own after one that took its track: only the failed one goes.
  Run([&](ScriptedExtract& d) {
    d.Press(IDC_CD_EXTRACT_SELECT_ALL);
    d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
  });
  Pump();
  documents = Documents();
  ASSERT_EQ(documents.size(), 1u);
  // The length tells which window stayed: 75 blocks are track 1, while the failing track has 90.
  EXPECT_EQ(documents[0]->GetTotalLength(), 75 * 588);
  documents[0]->m_bModified = FALSE;
  documents[0]->OnCloseDocument();
  Pump();
}

// The reader has one code for every failure of a track; the drive tells the message apart: a
// disc that fails while read (bad sectors, an image cut short), a drive whose disc was taken out,
// a disc whose table of contents no longer reads (a write cancelled on it).
TEST_F(CdExtractTest, EachFailureOfAnImportIsToldWithItsOwnText) {
  enum Kind { kBadSectors, kCutShort, kEjected, kSpoiled };
  const struct {
    const char* name;
    Kind kind;
    uint32_t code;
    const char* text;
  } cases[] = {
      {"read error", kBadSectors, 0x83EA000Au, "An error occurred during CD reading."},
      {"image cut short", kCutShort, 0x83EA000Au, "An error occurred during CD reading."},
      {"ejected", kEjected, 0x83E800D1u, "There was a hardware error."},
      {"spoiled", kSpoiled, 0x83E800D7u, "TOC information is not recognized."},
  };
  for (const auto& c : cases) {
    // Each case starts without the previous case's drive and reports, so the new drive is the only
    // one and the count below is this case's alone.
    vs::cd::sim::Reset();
    app_->reported.clear();
    const Disc disc = AddDisc(std::string("failure") + std::to_string(c.kind), {75, 90});
    if (c.kind == kBadSectors) {
      std::vector<uint32_t> bad;
      for (int b = 10; b < 20; ++b) bad.push_back(static_cast<uint32_t>(disc.image.starts[0] + b));
      vs::cd::sim::ScriptReadErrors(disc.drive, bad);
    }
    // Cuts the image 20 blocks into the first track; the cue still promises all 75.
    if (c.kind == kCutShort)
      std::filesystem::resize_file(disc.image.bin, static_cast<uintmax_t>(disc.image.starts[0] + 20) * 2352);
    Run([&](ScriptedExtract& d) {
      // Checked first, since the rows go once the dialog learns of the disc change. No messages
      // are pumped between that change and the import, so the import works from the old rows.
      d.Press(IDC_CD_EXTRACT_SELECT_ALL);
      // The disc goes while the rows still list it.
      if (c.kind == kEjected) vs::cd::sim::EjectDisc(disc.drive);
      // A blank disc in place of the recorded one: the drive has a disc, but no table of contents
      // to read.
      if (c.kind == kSpoiled) {
        vs::cd::sim::DiscSpec blank;
        blank.kind = vs::cd::sim::DiscSpec::kBlankCdr;
        vs::cd::sim::ReplaceDisc(disc.drive, blank);
      }
      d.Press(IDC_CD_EXTRACT_NEW_WINDOW);
    });
    Pump();
    // Both tracks are checked, yet there is one report: the first failure ends the import.
    ASSERT_EQ(app_->reported.size(), 1u) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(app_->reported[0].first), c.code) << c.name;
    EXPECT_STREQ(ResourceText().Load(ResourceText::ProgramCodeString(app_->reported[0].first)), c.text) << c.name;
    EXPECT_EQ(app_->reported[0].second, "Open") << c.name;
    EXPECT_TRUE(Documents().empty()) << c.name;
    // Finds documents only when the check above has failed, and closes them so that they don't
    // disturb the next case.
    for (CQnMultiTrackDoc* document : Documents()) {
      document->m_bModified = FALSE;
      document->OnCloseDocument();
    }
    Pump();
  }
}

TEST_F(CdExtractTest, TheDialogLooksAsItsReference) {
  // 4500 blocks are 60 seconds, so the picture includes a length with a minute in it, and the data
  // track leaves a gap in the numbers.
  AddDisc("looks", {75, 4500, 60}, true);
  Run([&](ScriptedExtract& d) {
    d.ClickBox(1);
    // The format without alpha leaves only the visible colours to compare.
    vs::ui::testing::CompareWithReference(
        vs::ui::WidgetOfWindow(d.m_hWnd)->grab().toImage().convertToFormat(QImage::Format_RGB32),
        VS_EDITOR_CD_TEST_DIR "/extract_dialog.png", "extract_dialog_actual.png", 0.01);
  });
}

}  // namespace
