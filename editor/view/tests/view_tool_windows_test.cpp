// The Selection Control and the Marker List in the program: View > Selection Control and View >
// Marker List make them in skinned mini frames over the active document, typed values reach the
// selection, the list's edits are undo steps, and Edit Markers previews its marker.
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_test_support.h"
#include "common/registry/settings_store.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/testing/test_document.h"
#include "editor/effecthost/launcher/effect_launcher_view.h"
#include "editor/effecthost/launcher/qn_effect_frame.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/qn_mini_frame.h"
#include "editor/kit/resource.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/view/edit_markers_dialog.h"
#include "editor/view/marker_label_edit.h"
#include "editor/view/marker_list_wnd.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/selection_control.h"
#include "editor/document/wave_edit_tool.h"
#include "engine/core/track_interfaces.h"
#include "engine/devices/device_interfaces.h"
#include "testing/test_support.h"
#include "user/message_beep_hook.h"

using namespace shell_test;

namespace {

// Fixture that starts the program and swaps the new document's own track for two tracks of ten
// seconds of silence. Marker and selection positions in the tests are sample counts at 44100 a
// second, so 22050 is half a second.
class ToolWindowsTest : public AppTest {
 protected:
  // The Marker List's stored column widths; empty: none stored yet.
  virtual const char* StoredColumnWidths() const { return "0:60:50:x:-5"; }
  // The settings are written first because InitInstance starts the program that reads them. Each
  // ASSERT leaves SetUp at once, so doc_ and view_ may still be null in TearDown.
  void SetUp() override {
    AppTest::SetUp();
    WriteSettingString(kSettingsSection, "Position", "0:1:-1:-1:-1:-1:0:0:1000:700");
    WriteSettingString(kSettingsSection, "LabelWndHeaderWidth", StoredColumnWidths());
    InstallMultiTrackView();
    InstallMarkerLabelEditor(&NewApp());
    ASSERT_TRUE(app_->InitInstance());
    app_->NewDocument();
    Pump();
    auto documents = app_->m_pDocManager->Templates().front()->Documents();
    ASSERT_EQ(documents.size(), 1u);
    doc_ = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
    ASSERT_NE(doc_, nullptr);
    view_ = dynamic_cast<CQnMultiTrackView*>(doc_->GetMultiTrackView());
    ASSERT_NE(view_, nullptr);
    // The new document's own track goes, so that track indexes 0 and 1 are exactly the two tracks
    // made below.
    ASSERT_GE(doc_->GetMultiTrack()->RemoveTrack(0), 0);
    for (int t = 0; t < 2; ++t) {
      ComPtr<ITrack> track;
      ASSERT_GE(doc_->GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), 0);
      vs::editortest::UseStoreFolder();
      // Two channels of 16 bits take 4 bytes a frame: 441000 frames are 1764000 bytes, ten seconds
      // at 44100.
      std::vector<BYTE> silence(static_cast<size_t>(441000) * 4, 0);
      ComPtr<IStreamInstance> instance = vs::editortest::MakeInstanceOf(silence, 2, 44100, 16);
      ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get()).Get(), 0, 0), 0);
    }
    // The tracks were changed directly in the engine, so the edit tool has to catch up on its row
    // count before rows are selected.
    doc_->GetEditTool()->SyncRowCount();
    doc_->GetEditTool()->SelectChannelRows(0, -1, 0);
    // With this unit the controls write one second as "00 : 00 : 01.000", the form the expected
    // texts use.
    doc_->Header().Set32(ProjectHeader::kTimeUnit, 0x80101);
    Pump();
  }
  // The modified flag is cleared before the base class shuts the program down, so that closing the
  // document finds no changes to ask about. The null check covers a SetUp that stopped early.
  void TearDown() override {
    if (doc_) doc_->m_bModified = FALSE;
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
  }
  CMainFrame* Main() { return app_->MainFrame(); }
  // SendMessage returns once the command has been handled; Pump then lets messages posted by it
  // run, so a test can check the result on its next line.
  void Command(UINT id) {
    Main()->SendMessage(WM_COMMAND, id, 0);
    Pump();
  }
  // Takes a track index, but the record holds a track id, so the index is converted; a negative
  // one becomes -1, which stands for all tracks. The tests use type 1 with equal start and end for
  // a cue point and type 2 for a section. The id returned is the one in the record after Add.
  LONG AddMarker(LONG track, LONG type, int64_t start, int64_t end, const char* name) {
    MarkerRecord record{};
    record.type = type;
    record.track = track < 0 ? -1 : doc_->Markers().TrackIndexToId(track);
    record.start = start;
    record.end = end;
    std::snprintf(record.name, sizeof(record.name), "%s", name);
    doc_->Markers().Add(&record, 0);
    return record.id;
  }
  // Walks the undo history into a list of step names, newest first, so front() is the last edit. A
  // failing EnumUndo gives an empty list, the same as no steps. Tests compare sizes before and
  // after an edit to prove it made exactly one step.
  std::vector<std::string> UndoSteps() {
    std::vector<std::string> out;
    ComPtr<IEnumEditCommand> steps;
    if (doc_->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) < 0) return out;
    ComPtr<IEditCommand> step;
    while (steps->Next(step.ReleaseAndGetAddressOf()) == S_OK && step) {
      char name[256] = {};
      step->GetName(name, sizeof(name));
      out.emplace_back(name);
    }
    return out;
  }
  // Texts over 255 characters are cut. The zeroed buffer makes a missing control read as an empty
  // string.
  static std::string Text(HWND dialog, int id) {
    char text[256] = {};
    ::GetDlgItemText(dialog, id, text, sizeof(text));
    return text;
  }
  // Paints the window twice and keeps the second picture: the first grab makes the widget lay
  // itself out and paint, and Pump then handles what that set off. A window without a widget gives
  // a null image.
  static QImage Shot(HWND hwnd) {
    Pump();
    QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
    if (!widget) return {};
    widget->grab();
    Pump();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  CQnMultiTrackDoc* doc_ = nullptr;
  CQnMultiTrackView* view_ = nullptr;
};

TEST_F(ToolWindowsTest, SelectionControlShowsAndAppliesTheSelectionInItsSkinnedFrame) {
  // Samples 44100 to 88200 are seconds 1 to 2, the times expected in the fields below.
  doc_->GetEditTool()->SetSelection(44100, 88200, 1);
  Command(ID_VIEW_SELECTION_CONTROL);
  auto* control = dynamic_cast<SelectionControl*>(Main()->GetSelectionWnd());
  ASSERT_NE(control, nullptr);
  HWND frame = ::GetParent(control->m_hWnd);
  EXPECT_NE(dynamic_cast<CQnMiniFrame*>(CWnd::FromHandle(frame)), nullptr);
  // Shown by default at start-up: the command may have hidden it again.
  if (!::IsWindowVisible(frame)) Command(ID_VIEW_SELECTION_CONTROL);
  ASSERT_TRUE(::IsWindowVisible(frame));
  control->Refresh();
  HWND w = control->m_hWnd;
  EXPECT_EQ(Text(w, IDC_SEL_START), "00 : 00 : 01.000");
  EXPECT_EQ(Text(w, IDC_SEL_END), "00 : 00 : 02.000");
  EXPECT_EQ(Text(w, IDC_SEL_LENGTH), "00 : 00 : 01.000");
  EXPECT_TRUE((::GetWindowLong(::GetDlgItem(w, IDC_SEL_LENGTH), GWL_STYLE) & ES_READONLY) != 0) << "mode 0";

  // An end typed before the start, committed from outside the pair, swaps the two.
  std::vector<UINT> beeps;
  // The hook writes to the local vector, so it must be put back before the test returns. Between
  // here and there only EXPECT checks are used, since a failing ASSERT would leave the function
  // with the hook still set.
  auto previous = vs::user::SetMessageBeepHook([&](UINT type) { beeps.push_back(type); });
  ::SetDlgItemText(w, IDC_SEL_END, "0:0:0.5");
  ::SendDlgItemMessage(w, IDC_SEL_END, EM_SETMODIFY, TRUE, 0);
  // Text set by the program does not count as typed, hence the modify flag set by hand above. The
  // focus goes to the view first, so that the handler sees it outside the start and end fields.
  view_->SetFocus();
  control->OnEndKillFocus();
  int64_t start = 0, end = 0;
  // 0.5 seconds is sample 22050, before the start at 44100, so the ordered selection is 22050 to
  // 44100 and the start field now shows the typed time.
  doc_->GetEditTool()->GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 22050);
  EXPECT_EQ(end, 44100);
  EXPECT_EQ(Text(w, IDC_SEL_START), "00 : 00 : 00.500");
  EXPECT_TRUE(beeps.empty());

  // A start beyond the document beeps and keeps the focus in the field.
  ::SetFocus(::GetDlgItem(w, IDC_SEL_START));
  ::SetDlgItemText(w, IDC_SEL_START, "0:5:0");
  ::SendDlgItemMessage(w, IDC_SEL_START, EM_SETMODIFY, TRUE, 0);
  ::SetFocus(::GetDlgItem(w, IDC_SEL_FORMAT));
  Pump();
  // "0:5:0" is five minutes in a ten-second document. The entry is refused with one beep, and the
  // selection keeps its start at 22050.
  EXPECT_EQ(beeps, std::vector<UINT>{MB_OK});
  EXPECT_EQ(::GetFocus(), ::GetDlgItem(w, IDC_SEL_START));
  doc_->GetEditTool()->GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 22050);
  vs::user::SetMessageBeepHook(std::move(previous));

  // Ruler Units switches the document to samples: the control follows.
  doc_->Header().Set32(ProjectHeader::kTimeUnit, 0x80108);
  control->Refresh();
  // The selection has not moved: the same start, shown as 00.500 before, is now written as a plain
  // sample number.
  EXPECT_EQ(Text(w, IDC_SEL_START), "22050");
  control->Refresh();
  vs::ui::testing::CompareWithReference(Shot(frame), QStringLiteral(VS_VIEW_TEST_DIR "/selection_control.png"),
                                        "selection_control_actual.png", 0.02);
}

// An edit run by a worker (a generator, an effect) sets the selection on the worker's thread; the
// Selection Control shows it once the user-interface thread comes round.
TEST_F(ToolWindowsTest, TheSelectionControlFollowsASelectionSetOnAWorkerThread) {
  Command(ID_VIEW_SELECTION_CONTROL);
  auto* control = dynamic_cast<SelectionControl*>(Main()->GetSelectionWnd());
  ASSERT_NE(control, nullptr);
  if (!::IsWindowVisible(::GetParent(control->m_hWnd))) Command(ID_VIEW_SELECTION_CONTROL);
  ASSERT_TRUE(::IsWindowVisible(::GetParent(control->m_hWnd)));
  // Starts from an empty selection at 0, so the texts checked at the end can come only from the
  // worker's call.
  doc_->GetEditTool()->SetSelection(0, 0, 1);
  std::thread worker([this] { doc_->GetEditTool()->SetSelection(44100, 132300, 0); });
  // The join makes sure the selection is set before Pump runs on this thread. Refresh is
  // deliberately not called: the control has to update by itself. Sample 132300 is second 3, so
  // the length is 2 seconds.
  worker.join();
  Pump();
  HWND w = control->m_hWnd;
  EXPECT_EQ(Text(w, IDC_SEL_START), "00 : 00 : 01.000");
  EXPECT_EQ(Text(w, IDC_SEL_END), "00 : 00 : 03.000");
  EXPECT_EQ(Text(w, IDC_SEL_LENGTH), "00 : 00 : 02.000");
}

// SetUp calls StoredColumnWidths through the virtual, so this override changes the stored setting
// before the program starts and leaves the rest of the fixture as it is.
class FirstStartToolWindowsTest : public ToolWindowsTest {
 protected:
  const char* StoredColumnWidths() const override { return ""; }
};

// Until the user sizes its columns, the Marker List's times fit their columns.
TEST_F(FirstStartToolWindowsTest, TheMarkerListsTimeColumnsFitTheirTexts) {
  // A section rather than a cue point, because only a section fills the End and Length columns as
  // well as Start.
  AddMarker(1, 2, 22050, 66150, "Chorus");
  Command(ID_VIEW_MARKER_LIST);
  auto* list = dynamic_cast<MarkerListWnd*>(Main()->GetMarkerListWnd());
  ASSERT_NE(list, nullptr);
  list->RefreshList();
  ASSERT_EQ(list->Rows().Count(), 1u);
  HWND listView = ::GetDlgItem(list->m_hWnd, IDC_MARKER_LIST);
  EXPECT_EQ(::SendMessage(listView, LVM_GETCOLUMNWIDTH, kColumnName, 0), 150);
  EXPECT_EQ(::SendMessage(listView, LVM_GETCOLUMNWIDTH, kColumnTrack, 0), 60);
  // The list view measures each text itself, so the check holds for whatever font is in use. The
  // column must leave at least 12 pixels beyond the text.
  for (int column : {kColumnStart, kColumnEnd, kColumnLength}) {
    const std::string text = list->CellText(0, column);
    ASSERT_FALSE(text.empty()) << column;
    const LRESULT needed = ::SendMessage(listView, LVM_GETSTRINGWIDTH, 0, reinterpret_cast<LPARAM>(text.c_str()));
    EXPECT_GT(needed, 50) << "the text is wider than the old default";
    EXPECT_GE(::SendMessage(listView, LVM_GETCOLUMNWIDTH, column, 0), needed + 12) << column;
  }
}

TEST_F(ToolWindowsTest, MarkerListListsSortsDeletesAndMovesMarkersToAllTracksAsUndoSteps) {
  // The names are picked for the export and the sort: one has a comma, one has quotes and one
  // begins with a minus sign. The ids of the first two are kept, because row numbers change with
  // every sort.
  const LONG cue = AddMarker(0, 1, 44100, 44100, "Verse");
  const LONG section = AddMarker(1, 2, 22050, 66150, "Chorus, loud");
  AddMarker(-1, 1, 88200, 88200, "Say \"hi\"");
  AddMarker(1, 1, 1000, 1000, "-3dB");
  Command(ID_VIEW_MARKER_LIST);
  auto* list = dynamic_cast<MarkerListWnd*>(Main()->GetMarkerListWnd());
  ASSERT_NE(list, nullptr);
  HWND frame = ::GetParent(list->m_hWnd);
  EXPECT_NE(dynamic_cast<CQnMiniFrame*>(CWnd::FromHandle(frame)), nullptr);
  ASSERT_TRUE(::IsWindowVisible(frame));
  list->RefreshList();
  ASSERT_EQ(list->Rows().Count(), 4u);
  HWND listView = ::GetDlgItem(list->m_hWnd, IDC_MARKER_LIST);
  EXPECT_EQ(::SendMessage(listView, LVM_GETCOLUMNWIDTH, 0, 0), 50) << "a width of 0 is 50";
  // Column 3 was stored as "x", which is not a number, and falls back to 50 too.
  EXPECT_EQ(::SendMessage(listView, LVM_GETCOLUMNWIDTH, 3, 0), 50);
  // Name ascending at first.
  EXPECT_EQ(list->CellText(0, kColumnName), "-3dB");
  EXPECT_EQ(list->CellText(1, kColumnName), "Chorus, loud");
  // The marker is on track index 1; the list counts tracks from 1.
  EXPECT_EQ(list->CellText(1, kColumnTrack), "2");
  EXPECT_EQ(list->CellText(1, kColumnLength), "00 : 00 : 01.000");
  EXPECT_EQ(list->CellText(2, kColumnTrack), "All");
  EXPECT_EQ(list->CellText(3, kColumnEnd), "") << "a cue point has no end";

  // Start three times: ascending, descending, ascending.
  const char* expected[3][4] = {{"-3dB", "Chorus, loud", "Verse", "Say \"hi\""},
                                {"Say \"hi\"", "Verse", "Chorus, loud", "-3dB"},
                                {"-3dB", "Chorus, loud", "Verse", "Say \"hi\""}};
  // The starts are 1000, 22050, 44100 and 88200. Sorting by a new column begins ascending, and
  // sorting by the same column again turns the order round.
  for (int click = 0; click < 3; ++click) {
    list->SortBy(kColumnStart);
    for (int row = 0; row < 4; ++row) EXPECT_EQ(list->CellText(row, kColumnName), expected[click][row]) << click << " " << row;
  }
  // A marker added to the filled list comes last.
  AddMarker(0, 1, 10, 10, "Intro");
  // At sample 10 this marker would be first in the ascending order, yet it stands in row 4: a
  // refresh appends new markers and does not sort them in.
  list->RefreshList();
  EXPECT_EQ(list->CellText(4, kColumnName), "Intro");

  // The export: golden bytes, quoted where a cell needs it.
  const std::string path = vs::testing::TestPath("markers.csv");
  ASSERT_EQ(list->ExportTo(path), 0);
  // Read in binary mode so that the CR LF line ends are compared as they were written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string title = doc_->GetTitle().GetString();
  // Rows come in the order of the list, so Intro is last. Only cells with a comma or a quote are
  // quoted, with inner quotes doubled. Cue points leave End and Length empty, hence the closing
  // ",,". Sample 1000 is 0.0227 seconds and is written as 00.023.
  EXPECT_EQ(bytes.str(), title + ",hh:mm:ss\r\n"
                                 "Name,Track,Start,End,Length\r\n"
                                 "-3dB,2,00 : 00 : 00.023,,\r\n"
                                 "\"Chorus, loud\",2,00 : 00 : 00.500,00 : 00 : 01.500,00 : 00 : 01.000\r\n"
                                 "Verse,1,00 : 00 : 01.000,,\r\n"
                                 "\"Say \"\"hi\"\"\",All,00 : 00 : 02.000,,\r\n"
                                 "Intro,1,00 : 00 : 00.000,,\r\n");
  // The folder does not exist, so the file cannot be created and the result must not be 0.
  EXPECT_NE(list->ExportTo(vs::testing::TestPath("no-such-folder/markers.csv")), 0);

  // To All Tracks on the cue and the section: one step, undone at once.
  const size_t steps = UndoSteps().size();
  // Answers the question box with OK and keeps its text for the check below.
  BoxRecorder boxes(IDOK);
  list->SelectItem(-1);
  // stateMask names the bits to change and state gives their values. Setting the selected bit on
  // one row leaves the others alone, so each message adds a row to the selection.
  LVITEM select{};
  select.state = select.stateMask = LVIS_SELECTED;
  ::SendMessage(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(list->Rows().RowOf(cue)), reinterpret_cast<LPARAM>(&select));
  ::SendMessage(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(list->Rows().RowOf(section)), reinterpret_cast<LPARAM>(&select));
  list->OnToAllTracks();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Apply specified cue points and sections to all tracks?");
  MarkerRecord record{};
  ASSERT_TRUE(doc_->Markers().GetById(section, &record));
  EXPECT_EQ(record.track, -1);
  ASSERT_EQ(UndoSteps().size(), steps + 1);
  // One Undo must bring both markers back, each to the id of its own former track, which shows
  // that the two changes share a step.
  ASSERT_GE(doc_->GetHistory()->Undo(), 0);
  doc_->Markers().GetById(section, &record);
  EXPECT_EQ(record.track, doc_->Markers().TrackIndexToId(1));
  doc_->Markers().GetById(cue, &record);
  EXPECT_EQ(record.track, doc_->Markers().TrackIndexToId(0));

  // Deleting three is one step.
  list->RefreshList();
  list->SelectByMarkerId(-1);
  // Reuses the item state from above. Rows 0 to 2 of five are selected, so two must remain after
  // the delete.
  for (int row = 0; row < 3; ++row) ::SendMessage(listView, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&select));
  const size_t before = UndoSteps().size();
  list->OnDelete();
  // Counted without a RefreshList, so OnDelete has to update the rows itself.
  EXPECT_EQ(list->Rows().Count(), 2u);
  ASSERT_EQ(UndoSteps().size(), before + 1);
  EXPECT_EQ(UndoSteps().front(), "Cue");
  ASSERT_GE(doc_->GetHistory()->Undo(), 0);
  list->RefreshList();
  EXPECT_EQ(list->Rows().Count(), 5u);

  // Fixes the order and the selected row, so that the picture does not depend on the steps before.
  list->SortBy(kColumnName);
  list->SelectItem(0);
  vs::ui::testing::CompareWithReference(Shot(frame), QStringLiteral(VS_VIEW_TEST_DIR "/marker_list.png"), "marker_list_actual.png",
                                        0.02);
}

TEST_F(ToolWindowsTest, EditMarkersPreviewPlaysTheMarkersTrackAndGivesTheSelectionBack) {
  // The environment belongs to the whole process, so the variable is set before the first preview
  // and removed at the end, to keep it from later tests.
  setenv("VS_AUDIO", "null-fast", 1);
  ComPtr<IMultiTrackSelection> engine;
  ASSERT_GE(doc_->GetMultiTrack()->QueryInterface(IID_IMultiTrackSelection, engine.ReleaseAndGetVoidAddressOf()), 0);
  // Packs the engine's selection into four numbers, the flags of tracks 0 and 1, then start and
  // end, so that one comparison covers all of it.
  auto selected = [&] {
    std::vector<LONG> out;
    for (LONG t = 0; t < 2; ++t) {
      LONG on = 0;
      engine->IsSelected(t, &on);
      out.push_back(on);
    }
    int64_t start = -1, end = -1;
    engine->GetSelection(&start, &end);
    out.push_back(static_cast<LONG>(start));
    out.push_back(static_cast<LONG>(end));
    return out;
  };
  ASSERT_GE(engine->SelectAll(1), 0);
  // A range unlike the markers' own, so that a selection not given back would show.
  ASSERT_GE(engine->SetSelection(300, 700), 0);
  const std::vector<LONG> before = selected();
  // Loop mode starts at 0, so both the 1 during the preview and the return to 0 can be seen.
  ASSERT_GE(doc_->GetMultiTrack()->SetLoopMode(0), 0);

  const LONG section = AddMarker(1, 2, 22050, 66150, "Chorus");
  // Sample 900000 lies beyond the 441000 samples of sound, so a preview from there has nothing to
  // play.
  const LONG late = AddMarker(-1, 1, 900000, 900000, "After the end");
  struct Case {
    LONG id;
    bool plays;
    std::vector<LONG> during;  // the engine's track flags and range while it plays
  };
  for (const Case& c : {Case{section, true, {0, 1, 22050, 66150}}, Case{late, false, {}}}) {
    SCOPED_TRACE(c.id);
    EditMarkersDialog dialog(Main());
    // The record, view, sample rate and unit are filled in before Create, so that they are there
    // when the dialog sets up its controls.
    ASSERT_TRUE(doc_->Markers().GetById(c.id, &dialog.record));
    dialog.view = view_;
    dialog.sampleRate = 44100;
    dialog.unit = kTimeUnitSamples;
    ASSERT_TRUE(dialog.Create(EditMarkersDialog::kTemplate, Main()));
    HWND button = ::GetDlgItem(dialog.m_hWnd, IDC_EDIT_MARKER_PREVIEW);
    ASSERT_TRUE(::IsWindowEnabled(button));
    // Sends the button's click notification straight to the dialog. It is handled before the call
    // returns, so the state can be checked without Pump.
    auto click = [&] { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_EDIT_MARKER_PREVIEW, BN_CLICKED), reinterpret_cast<LPARAM>(button)); };
    click();
    LONG loop = 0;
    doc_->GetMultiTrack()->GetLoopMode(&loop);
    // Holds for both markers: loop mode is on even when nothing plays.
    EXPECT_EQ(loop, 1);
    EXPECT_EQ(dialog.Previewing(), c.plays);
    if (c.plays) {
      EXPECT_EQ(Text(dialog.m_hWnd, IDC_EDIT_MARKER_PREVIEW), "Sto&p");
      // The section is on track index 1, so only the second flag is set, and the range is the
      // marker's 22050 to 66150.
      EXPECT_EQ(selected(), c.during);
      // A message of the same number from anyone else ends nothing.
      dialog.SendMessage(EditMarkersDialog::kPreviewMessage, static_cast<WPARAM>(kNotifyEndOfData), 12345);
      EXPECT_TRUE(dialog.Previewing());
      // The same button stops a running preview.
      click();
      EXPECT_FALSE(dialog.Previewing());
      EXPECT_EQ(Text(dialog.m_hWnd, IDC_EDIT_MARKER_PREVIEW), "&Preview");
      EXPECT_EQ(selected(), before) << "the engine's selection is given back";
      // Started again so that the picture shows the "Stop" state and the Cancel below has a
      // preview to end.
      click();
      EXPECT_TRUE(dialog.Previewing());
      dialog.ShowWindow(SW_SHOW);
      vs::ui::testing::CompareWithReference(Shot(dialog.m_hWnd), QStringLiteral(VS_VIEW_TEST_DIR "/edit_markers.png"),
                                            "edit_markers_actual.png", 0.02);
    } else {
      EXPECT_EQ(selected(), before) << "nothing to play: nothing changes";
    }
    // Cancel ends a preview and gives the loop mode back.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_FALSE(dialog.Previewing());
    EXPECT_EQ(selected(), before);
    doc_->GetMultiTrack()->GetLoopMode(&loop);
    EXPECT_EQ(loop, 0);
    dialog.DestroyWindow();
  }
  unsetenv("VS_AUDIO");
}

// The Effect Launcher follows the document window at the front: its buttons show what that
// document can run, follow its edits, and a button runs its command on it.
// The program's launcher, made with the other tool windows before the first document opens.
class LauncherWindowTest : public ToolWindowsTest {
 protected:
  // The launcher must be installed before the base SetUp, because InitInstance, called there,
  // makes the tool windows.
  void SetUp() override {
    InstallEffectLauncher();
    ToolWindowsTest::SetUp();
  }
  // The hook is cleared only after the base class has shut the program down.
  void TearDown() override {
    ToolWindowsTest::TearDown();
    GetToolWindowHooks().effectLauncher = {};
  }
};

TEST_F(LauncherWindowTest, EffectLauncherFollowsTheActiveViewAndRunsItsCommandsThere) {
  // Selects all ten seconds of sound, so the delete further down leaves a document of length 0.
  doc_->GetEditTool()->SetSelection(0, 441000, 1);
  auto* launcher = dynamic_cast<EffectLauncherView*>(Main()->GetEffectLauncherView());
  ASSERT_NE(launcher, nullptr);
  if (!::IsWindowVisible(::GetParent(launcher->m_hWnd))) Command(ID_VIEW_EFFECT_LAUNCHER);
  ASSERT_TRUE(::IsWindowVisible(::GetParent(launcher->m_hWnd)));
  // GetAttachedView gives a link pointer. Converting the view to the same type first makes the
  // comparison one of like pointers, even where the two types have different addresses in one
  // object.
  MultiTrackViewLink* firstLink = view_;
  EXPECT_EQ(launcher->GetAttachedView(), firstLink) << "the document opened at the front";
  // A missing button is reported as a failure as well as returning false; otherwise the
  // EXPECT_FALSE checks would pass without a button.
  const auto enabled = [&](int command) {
    for (const auto& button : launcher->Group(0))
      if (button.command == command) return button.enabled;
    ADD_FAILURE() << "no button " << command;
    return false;
  };
  // Presses and releases the mouse 3 pixels inside the button's corner, so the click goes through
  // the launcher's own mouse handling and not around it.
  const auto click = [&](int command) {
    for (const auto& button : launcher->Group(0)) {
      if (button.command != command) continue;
      RECT r{};
      button.part->GetRect(&r);
      const LPARAM at = MAKELPARAM(r.left + 3, r.top + 3);
      launcher->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
      launcher->SendMessage(WM_LBUTTONUP, 0, at);
      Pump();
    }
  };

  // A second, empty document comes to the front: the launcher moves to its view.
  app_->NewDocument();
  Pump();
  auto documents = app_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), 2u);
  auto* second = dynamic_cast<CQnMultiTrackDoc*>(documents.back());
  ASSERT_NE(second, nullptr);
  auto* secondView = dynamic_cast<CQnMultiTrackView*>(second->GetMultiTrackView());
  ASSERT_NE(secondView, nullptr);
  MultiTrackViewLink* secondLink = secondView;
  EXPECT_EQ(launcher->GetAttachedView(), secondLink);
  EXPECT_FALSE(enabled(2000)) << "no sound to level";
  EXPECT_TRUE(enabled(2019)) << "a generator needs only a track";

  // Back to the first: every effect may run on its selected sound.
  Main()->MDIActivate(view_->GetParentFrame());
  Pump();
  ASSERT_EQ(launcher->GetAttachedView(), firstLink);
  for (int command : {2000, 2003, 2012, 2018, 2019}) EXPECT_TRUE(enabled(command)) << command;

  // Reverse runs on the first document as one undo step; the second is untouched.
  const size_t steps = UndoSteps().size();
  click(2003);
  EXPECT_EQ(UndoSteps().size(), steps + 1);
  EXPECT_FALSE(second->IsModified());

  // Deleting all the sound leaves nothing for the effects: the buttons follow the edit.
  view_->SendMessage(WM_COMMAND, kCommandDelete, 0);
  Pump();
  ASSERT_EQ(doc_->GetTotalLength(), 0);
  EXPECT_FALSE(enabled(2000));
  EXPECT_FALSE(enabled(2003));
  EXPECT_TRUE(enabled(2019));
  // A disabled button sends nothing.
  const size_t after = UndoSteps().size();
  click(2003);
  EXPECT_EQ(UndoSteps().size(), after);
  // TearDown clears the flag of doc_ only, so the second document's is cleared here.
  second->m_bModified = FALSE;
}

// A file given at start opens before the tool windows exist: the launcher binds its view when
// they are made, without waiting for another activation.
class LauncherAtStartTest : public AppTest {
 protected:
  // Writes one second of silent stereo sound as a WAV file and hands its path to the program as an
  // argument. InitInstance is left to the test, since opening the file at start is what it checks.
  void SetUp() override {
    AppTest::SetUp();
    wave_ = vs::testing::TestPath("start.wav");
    const uint32_t frames = 44100, data = frames * 4;
    std::ofstream out(wave_, std::ios::binary);
    // Writes the low byte first, as RIFF files need: 44100, which is hex AC44, goes out in four
    // bytes as 44 AC 00 00.
    auto le = [&](uint32_t value, int bytes) {
      for (int i = 0; i < bytes; ++i) out.put(static_cast<char>(value >> (8 * i)));
    };
    out << "RIFF";
    // The RIFF size counts what follows it: 4 bytes for "WAVE", 24 for the format chunk and 8 for
    // the data header make 36, plus 176400 bytes of sound.
    le(36 + data, 4);
    out << "WAVEfmt ";
    le(16, 4);
    // The format fields in their fixed order: PCM, 2 channels, 44100 frames a second, 176400 bytes
    // a second, 4 bytes a frame, 16 bits a sample.
    le(1, 2);
    le(2, 2);
    le(44100, 4);
    le(44100 * 4, 4);
    le(4, 2);
    le(16, 2);
    out << "data";
    le(data, 4);
    out << std::string(data, '\0');
    // Closing flushes the stream, so the file is complete before the program opens it.
    out.close();
    InstallMultiTrackView();
    InstallEffectLauncher();
    InstallMarkerLabelEditor(&NewApp({wave_}));
  }
  void TearDown() override {
    SetDocumentTemplateMaker({});
    AppTest::TearDown();
    GetToolWindowHooks().effectLauncher = {};
  }
  std::string wave_;
};

TEST_F(LauncherAtStartTest, TheDocumentOfTheCommandLineIsTheLaunchersFromTheStart) {
  ASSERT_TRUE(app_->InitInstance());
  Pump();
  auto documents = app_->m_pDocManager->Templates().front()->Documents();
  ASSERT_EQ(documents.size(), 1u);
  auto* doc = dynamic_cast<CQnMultiTrackDoc*>(documents.front());
  ASSERT_NE(doc, nullptr);
  auto* launcher = dynamic_cast<EffectLauncherView*>(app_->MainFrame()->GetEffectLauncherView());
  ASSERT_NE(launcher, nullptr);
  // No document is made or activated by the test, so the binding can come only from the start
  // itself.
  EXPECT_EQ(launcher->GetAttachedView(), doc->GetMultiTrackView());
  // Starts as false, so a missing button fails the check too.
  bool generator = false;
  for (const auto& button : launcher->Group(0))
    if (button.command == 2019) generator = button.enabled;
  EXPECT_TRUE(generator) << "a generator needs only a track";
  // This fixture keeps no document pointer, so the test clears the flag itself before TearDown.
  doc->m_bModified = FALSE;
}

}  // namespace
