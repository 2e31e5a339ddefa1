// The Properties dialogs: the field rules and the session over a real engine document, then the
// two windows, run offscreen with the program's resources.
#include <gtest/gtest.h>

#include <map>

#include "editor/document/edit_interfaces.h"
#include "editor/document/tests/command_table.h"
#include "editor/kit/time_text.h"
#include "editor/document/dialog_ids.h"
#include "editor/view/properties_dialog.h"
#include "editor/view/property_fields.h"
#include "shell_test_support.h"
#include "ui/controls.h"

using namespace vs::editortest;

namespace {

// Checks the number and text rules of the property fields, then a PropertiesSession over a real
// document, then the two dialog windows. This table stands in for a dialog's controls: Show writes
// the snapshot into it, a test overwrites some texts, ReadBack parses them into the snapshot and
// Apply carries the snapshot to the document. The undo history is read only after the session's
// scope has closed or the window is destroyed, because the tests expect one combined step by then.
// The window tests drive the same path through messages, with a target object that supplies the
// document and counts the applies.
class TableTexts final : public PropertyFieldTexts {
 public:
  // Reading an id that was not set adds an empty entry, so an unknown field reads as an empty
  // text, and an unknown check as 0.
  std::string Text(UINT id) override { return texts[id]; }
  void SetText(UINT id, const std::string& text) override { texts[id] = text; }
  int Check(UINT id) override { return checks[id]; }
  void SetCheck(UINT id, int on) override { checks[id] = on; }
  std::map<UINT, std::string> texts;
  std::map<UINT, int> checks;
};

// Walks the undo list from its start and releases the previous command on each round. A null
// enumerator counts as 0. Tests compare with a count taken after their fixture is built, so steps
// pushed by the fixture itself do not matter.
LONG UndoCount(TestDocument& doc) {
  ComPtr<IEnumEditCommand> undo;
  doc.GetHistory()->EnumUndo(undo.ReleaseAndGetAddressOf());
  LONG count = 0;
  for (ComPtr<IEditCommand> command; undo && undo->Next(command.ReleaseAndGetAddressOf()) == S_OK;) ++count;
  return count;
}

// The first command the enumerator hands out is taken as the top of the undo stack. An empty
// history gives an empty string, which fails a comparison with "Properties".
std::string TopUndoName(TestDocument& doc) {
  ComPtr<IEnumEditCommand> undo;
  doc.GetHistory()->EnumUndo(undo.ReleaseAndGetAddressOf());
  ComPtr<IEditCommand> command;
  if (!undo || undo->Next(command.ReleaseAndGetAddressOf()) != S_OK) return {};
  char name[256] = {};
  command->GetName(name, sizeof(name));
  return name;
}

// The extent asked for with -1 is the track's start: it answers 1000 after the fixture's
// SetStart(1000).
int64_t TrackStart(TestDocument& doc, LONG track) { return doc.GetTrackExtent(track, -1); }

// The track is given by index but stored by id. The marker's own id is read from the record after
// Add, which has to fill it in; MarkerById then finds the marker by that id however far it has
// moved.
LONG AddMarker(TestDocument& doc, LONG track, LONG type, int64_t start, int64_t end) {
  MarkerRecord record{};
  record.type = type;
  record.track = doc.TrackIndexToId(track);
  record.start = start;
  record.end = end;
  doc.Add(&record, 0);
  return record.id;
}

// Null means the marker is gone, which is how the tests see a deletion. Look the marker up again
// after each change to the document instead of keeping the pointer.
const MarkerRecord* MarkerById(TestDocument& doc, LONG id) {
  for (const MarkerRecord& record : doc.Markers()) {
    if (record.id == id) return &record;
  }
  return nullptr;
}

// Track 0 (5000 frames) starts at 1000 with a cue at 500 and a section at 2000..3000.
struct OffsetFixture {
  // The cue lies before the track's start, so a large move to the left pushes it below 0, while
  // the section only shifts. The marker on track 1 shows that a move leaves other tracks alone.
  OffsetFixture() {
    TwoTracks(doc);
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
    track->SetStart(1000);
    cue = AddMarker(doc, 0, 1, 500, 500);
    section = AddMarker(doc, 0, 2, 2000, 3000);
    other = AddMarker(doc, 1, 1, 100, 100);
  }
  TestDocument doc;
  LONG cue = 0, section = 0, other = 0;
};

TEST(PropertyFields, ConversionsAndTexts) {
  // Values are held as whole hundredths: 352 prints as 3.52, and 5 needs a padded zero to print as
  // 0.05.
  EXPECT_EQ(FormatHundredths(352), "3.52");
  EXPECT_EQ(FormatHundredths(-8000), "-80.00");
  EXPECT_EQ(FormatHundredths(5), "0.05");
  struct Typed {
    const char* text;
    bool readable;
    LONG hundredths;
  };
  // Blanks around the number are accepted and halves round away from zero, so -0.005 gives -1 and
  // 0.005 gives 1. Trailing letters refuse the whole text instead of being cut off.
  for (const Typed& t : {Typed{"4", true, 400}, Typed{" -0.005 ", true, -1}, Typed{"0.005", true, 1}, Typed{"3.52", true, 352},
                         Typed{"abc", false, 0}, Typed{"", false, 0}, Typed{"1.5dB", false, 0}}) {
    LONG value = 0;
    EXPECT_EQ(ParseHundredths(t.text, &value), t.readable) << t.text;
    if (t.readable) EXPECT_EQ(value, t.hundredths) << t.text;
  }
  const PropertyField& volume = *FindPropertyField(IDC_PROP_VOLUME);
  const PropertyField& lfe = *FindPropertyField(IDC_PROP_LFE);
  const PropertyField& cutoff = *FindPropertyField(IDC_PROP_CUTOFF);
  // Stored 10000 is a gain of 1 and shows as 0 dB; 15000 is 1.5 times, and 20 * log10(1.5) = 3.52.
  // A stored 0 has no logarithm and shows as the floor of -80.00.
  EXPECT_EQ(ShownFromStored(volume, 10000), 0);
  EXPECT_EQ(ShownFromStored(volume, 15000), 352);
  EXPECT_EQ(ShownFromStored(volume, 0), -8000);
  // The top of the range must come back exactly. 3.52 dB is a factor of about 1.4997, so plain
  // conversion would store 14997; likewise 6.02 dB would store 19999 instead of 20000.
  EXPECT_EQ(StoredFromShown(volume, 352), 15000);
  EXPECT_EQ(StoredFromShown(lfe, 602), 20000);
  LONG whole = 0;
  // The cutoff is a whole number: a fraction is refused, not rounded, and 90 prints without
  // decimals.
  EXPECT_FALSE(ParseFieldText(cutoff, "90.5", &whole));
  EXPECT_TRUE(ParseFieldText(cutoff, "90", &whole));
  EXPECT_EQ(FieldText(cutoff, 90), "90");

  EXPECT_EQ(FormatSampleRateText(44100), "44,100Hz");
  EXPECT_EQ(FormatSampleRateText(8000), "8,000Hz");
  EXPECT_EQ(FormatSampleRateText(500), "500Hz");
  // 3723 seconds are 3600 + 120 + 3, and 22050 frames at 44100 are half a second.
  EXPECT_EQ(FormatDocumentLength(44100LL * 3723 + 22050, 44100), "01:02:03.500");
  EXPECT_EQ(FormatDocumentLength(0, 44100), "00:00:00.000");
  // The separator before the word, blank or comma, goes with it. A text without the word comes
  // back unchanged.
  EXPECT_EQ(CutAttributeText("44,100Hz 16 bit Stereo", "Stereo"), "44,100Hz 16 bit");
  EXPECT_EQ(CutAttributeText("PCM,Mono", "Mono"), "PCM");
  EXPECT_EQ(CutAttributeText("no word here", "Stereo"), "no word here");
  EXPECT_EQ(PathFileName("/home/u/a.wav"), "a.wav");
  EXPECT_EQ(PathFolder("/home/u/a.wav"), "/home/u/");
  // Of these units 4 and 8 are kept, while 1 and 0x20 fall back to 2.
  EXPECT_EQ(OffsetUnitFor(0x80104), 4u);
  EXPECT_EQ(OffsetUnitFor(0x80108), 8u);
  EXPECT_EQ(OffsetUnitFor(0x80101), 2u);
  EXPECT_EQ(OffsetUnitFor(0x80120), 2u);
}

TEST(PropertiesSession, ReadBackRefusesWhatIsOutOfRangeAndKeepsTheSnapshot) {
  TestDocument doc;
  TwoTracks(doc);
  // One session serves all rows, so accepted values add up in its snapshot and refused ones must
  // leave no trace in it. The checks after the loop rely on both.
  PropertiesSession session(&doc, kPropertiesDialogAll);
  ASSERT_GE(session.Open("Properties"), 0);
  TableTexts texts;
  session.Show(texts, 0, kTimeUnitSamples);
  EXPECT_EQ(texts.texts[IDC_PROP_VOLUME], "0.00");
  EXPECT_EQ(texts.texts[IDC_PROP_MASTER_VOLUME], "0.00");
  EXPECT_EQ(texts.texts[IDC_PROP_OFFSET], "0");

  struct Row {
    UINT field;
    const char* text;
    UINT invalid;  // 0: taken
  };
  // The rows sit on both sides of the limits: volume ends at 3.52, master volume at 0, pan at
  // -100, LFE at 6.02, and the offset runs from 0 to 4294967295, the largest 32-bit value.
  const Row rows[] = {
      {IDC_PROP_VOLUME, "4", IDC_PROP_VOLUME},          {IDC_PROP_VOLUME, "3.52", 0},
      {IDC_PROP_MASTER_VOLUME, "0.01", IDC_PROP_MASTER_VOLUME}, {IDC_PROP_PAN, "-100.01", IDC_PROP_PAN},
      {IDC_PROP_PAN, "-100", 0},                        {IDC_PROP_LFE, "6.03", IDC_PROP_LFE},
      {IDC_PROP_LFE, "6.02", 0},                        {IDC_PROP_CUTOFF, "79", IDC_PROP_CUTOFF},
      {IDC_PROP_CUTOFF, "120", 0},                      {IDC_PROP_VOLUME, "loud", IDC_PROP_VOLUME},
      {IDC_PROP_OFFSET, "-5", IDC_PROP_OFFSET},         {IDC_PROP_OFFSET, "4294967296", IDC_PROP_OFFSET},
      {IDC_PROP_OFFSET, "4294967295", 0},               {IDC_PROP_OFFSET, "ten", IDC_PROP_OFFSET},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    // A fresh table is filled from the snapshot for each row, so only the row's own field can be
    // wrong. Reusing one table would carry a bad text into the next row.
    TableTexts typed;
    session.Show(typed, 0, kTimeUnitSamples);
    // A copy, not a reference, since ReadBack changes the snapshot itself. Comparing the whole
    // entry also catches a refused field that altered a neighbour.
    const TrackPropertyEntry before = session.Snapshot().tracks[0].entry;
    const LONG masterBefore = session.Snapshot().masterVolume;
    typed.texts[row.field] = row.text;
    const bool changed = session.ReadBack(typed, 0, kTimeUnitSamples, false);
    EXPECT_EQ(session.InvalidField(), row.invalid);
    if (row.invalid) {
      EXPECT_FALSE(changed);
      EXPECT_EQ(std::memcmp(&before, &session.Snapshot().tracks[0].entry, sizeof(before)), 0);
      EXPECT_EQ(session.Snapshot().masterVolume, masterBefore);
    }
  }
  // The last accepted text of each field remains: 3.52, -100, 6.02, 120 and 4294967295, in stored
  // units.
  const TrackPropertyEntry& entry = session.Snapshot().tracks[0].entry;
  EXPECT_EQ(entry.mix[kParamVolume], 15000);
  EXPECT_EQ(entry.mix[kParamPan], -10000);
  EXPECT_EQ(entry.mix[kParamLfe], 20000);
  EXPECT_EQ(entry.cutoffFrequency, 120);
  EXPECT_EQ(entry.startPosition, 4294967295LL);
}

TEST(PropertiesSession, OffsetMovesTheTracksMarkersAsOneUndoStep) {
  for (const UINT dialog : {kPropertiesDialogAll, kPropertiesDialogTrack}) {
    SCOPED_TRACE(dialog);
    OffsetFixture f;
    const LONG steps = UndoCount(f.doc);
    {
      // The inner scope ends the session before the history is counted.
      PropertiesSession session(&f.doc, dialog);
      ASSERT_GE(session.Open("Properties"), 0);
      TableTexts texts;
      session.Show(texts, 0, kTimeUnitSamples);
      EXPECT_EQ(texts.texts[IDC_PROP_OFFSET], "1000");
      // Moving the start from 1000 to 0 shifts the track's markers by -1000: the section
      // 2000..3000 becomes 1000..2000, and the cue at 500 would land at -500.
      texts.texts[IDC_PROP_OFFSET] = "0";
      EXPECT_TRUE(session.ReadBack(texts, 0, kTimeUnitSamples, false));
      ASSERT_GE(session.Apply(0), 0);
    }
    EXPECT_EQ(TrackStart(f.doc, 0), 0);
    EXPECT_EQ(MarkerById(f.doc, f.cue), nullptr) << "the cue before the start is deleted";
    const MarkerRecord* section = MarkerById(f.doc, f.section);
    ASSERT_TRUE(section);
    EXPECT_EQ(section->start, 1000);
    EXPECT_EQ(section->end, 2000);
    EXPECT_EQ(MarkerById(f.doc, f.other)->start, 100) << "another track's marker stays";
    // The new start, the deleted cue and the moved section share one step, so a single Undo has to
    // bring back all three.
    EXPECT_EQ(UndoCount(f.doc), steps + 1);
    EXPECT_EQ(TopUndoName(f.doc), "Properties");

    ASSERT_GE(f.doc.GetHistory()->Undo(), 0);
    EXPECT_EQ(TrackStart(f.doc, 0), 1000);
    // The restored cue is found under its old id, so the undo puts back the same record and not a
    // new marker.
    ASSERT_TRUE(MarkerById(f.doc, f.cue));
    EXPECT_EQ(MarkerById(f.doc, f.cue)->start, 500);
    EXPECT_EQ(MarkerById(f.doc, f.section)->start, 2000);
    EXPECT_EQ(MarkerById(f.doc, f.section)->end, 3000);
  }
}

TEST(PropertiesSession, ApplyTwiceLeavesOneStepAndAFailedApplyLeavesTheMarkers) {
  OffsetFixture f;
  const LONG steps = UndoCount(f.doc);
  {
    PropertiesSession session(&f.doc, kPropertiesDialogAll);
    ASSERT_GE(session.Open("Properties"), 0);
    TableTexts texts;
    session.Show(texts, 0, kTimeUnitSamples);
    texts.texts[IDC_PROP_VOLUME] = "-6";
    session.ReadBack(texts, 0, kTimeUnitSamples, false);
    ASSERT_GE(session.Apply(0), 0);

    // A missing video file fails the change: this Apply's marker moves are taken back.
    texts.texts[IDC_PROP_OFFSET] = "500";
    texts.texts[IDC_PROP_VIDEO] = "/nonexistent/clip.avi";
    session.ReadBack(texts, 0, kTimeUnitSamples, true);
    EXPECT_LT(session.Apply(0), 0);
    // The document is as it was before the failed Apply, with the start, the section and the cue
    // all in their old places.
    EXPECT_EQ(TrackStart(f.doc, 0), 1000);
    EXPECT_EQ(MarkerById(f.doc, f.section)->start, 2000);
    ASSERT_TRUE(MarkerById(f.doc, f.cue));

    // The offset text still says 500, so this Apply makes the move that failed before. The shift
    // is -500: the section goes to 1500 and the cue to exactly 0, where it survives. Had the
    // failed moves stayed, the section would end at 1000.
    texts.texts[IDC_PROP_VIDEO] = "";
    session.ReadBack(texts, 0, kTimeUnitSamples, true);
    ASSERT_GE(session.Apply(0), 0);
    EXPECT_EQ(TrackStart(f.doc, 0), 500);
    EXPECT_EQ(MarkerById(f.doc, f.section)->start, 1500);
    EXPECT_EQ(MarkerById(f.doc, f.cue)->start, 0);
  }
  // Two successful applies and a failed one leave a single step.
  EXPECT_EQ(UndoCount(f.doc), steps + 1);
  EXPECT_EQ(TopUndoName(f.doc), "Properties");
  ASSERT_GE(f.doc.GetHistory()->Undo(), 0);
  EXPECT_EQ(TrackStart(f.doc, 0), 1000);
  EXPECT_EQ(MarkerById(f.doc, f.section)->start, 2000);
  EXPECT_EQ(MarkerById(f.doc, f.cue)->start, 500);
  ComPtr<ITrack> track;
  f.doc.GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
  ComPtr<ITrackMixSource> mix;
  track.As(&mix);
  float volume = 0;
  mix->GetParam(kParamVolume, &volume);
  // The volume went to -6 dB in the first Apply. Reading 1.0 again, which is 0 dB, shows that the
  // one Undo reaches back past both applies.
  EXPECT_FLOAT_EQ(volume, 1.0f);
}

TEST(PropertiesSession, NothingAppliedPushesNothing) {
  TestDocument doc;
  TwoTracks(doc);
  const LONG steps = UndoCount(doc);
  {
    // Open alone must not leave an empty step behind when the session closes.
    PropertiesSession session(&doc, kPropertiesDialogAll);
    ASSERT_GE(session.Open("Properties"), 0);
  }
  EXPECT_EQ(UndoCount(doc), steps);
}

// ---- the windows ----

class TestTarget final : public PropertiesTarget {
 public:
  explicit TestTarget(TestDocument& doc) : doc_(doc) {}
  EditDocument* Document() override { return &doc_; }
  std::string DocumentPath() override { return path; }
  std::string FormatName() override { return "PCM 16 bit"; }
  std::string AttributeText() override { return "44,100Hz 16 bit Stereo"; }
  UINT TimeUnit() override { return unit; }
  // Counts completed applies, so a test can tell a refused Apply, or an OK with no change, from a
  // real one.
  void AfterApply(LONG) override { ++applies; }
  std::string path;
  // The samples unit, so offsets show as plain frame counts.
  UINT unit = 0x80108;
  int applies = 0;

 private:
  TestDocument& doc_;
};

std::string ItemText(HWND dialog, UINT id) {
  char text[512] = {};
  ::GetWindowText(::GetDlgItem(dialog, static_cast<int>(id)), text, sizeof(text));
  return text;
}

bool ReadOnly(HWND dialog, UINT id) { return (::GetWindowLong(::GetDlgItem(dialog, static_cast<int>(id)), GWL_STYLE) & ES_READONLY) != 0; }
bool Enabled(HWND dialog, UINT id) { return ::IsWindowEnabled(::GetDlgItem(dialog, static_cast<int>(id))) != FALSE; }

void Type(HWND dialog, UINT id, const char* text) { ::SetWindowText(::GetDlgItem(dialog, static_cast<int>(id)), text); }
// The message goes straight to the dialog and is handled before the call returns, so results can
// be checked on the next line. It does not pass through the button, so a disabled button does not
// hold it back.
void Click(HWND dialog, UINT id) {
  ::SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, static_cast<int>(id))));
}
// Builds the notification an up-down control sends when its arrow is pressed. The dialog has to
// work out the new text from the delta itself. SendMessage returns after the handler, so the
// structure may live on the stack.
void SpinBy(HWND dialog, UINT spin, int delta) {
  HWND control = ::GetDlgItem(dialog, static_cast<int>(spin));
  NMUPDOWN change{};
  change.hdr.hwndFrom = control;
  change.hdr.idFrom = spin;
  change.hdr.code = UDN_DELTAPOS;
  change.iPos = static_cast<int>(::SendMessage(control, UDM_GETPOS32, 0, 0));
  change.iDelta = delta;
  ::SendMessage(dialog, WM_NOTIFY, spin, reinterpret_cast<LPARAM>(&change));
}

// The first grab is thrown away: it makes the widget lay itself out and paint, and the pump lets
// the events this raises run before the grab that counts. A window without a widget gives a null
// image.
QImage Shot(HWND hwnd) {
  shell_test::Pump();
  QWidget* widget = vs::ui::testing::TopLevelWidget(hwnd);
  if (!widget) return {};
  widget->grab();
  shell_test::Pump();
  return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class PropertiesWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The private folder comes before the start of the UI, so the tests work on their own settings
    // and not the user's. If StartUi fails, the test body is skipped.
    shell_test::UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    TwoTracks(doc);
    MarkerRecord label;
    // The label is read, changed and written back, so the fields other than its name keep their
    // values.
    doc.GetTrackLabel(1, &label);
    std::snprintf(label.name, sizeof(label.name), "Bass");
    doc.Set(&label, 0);
  }
  void TearDown() override { vs::ui::StopUi(); }
  // Declared before the target, which keeps a reference to it, and therefore destroyed after it.
  TestDocument doc;
  TestTarget target{doc};
};

TEST_F(PropertiesWindow, OpensWithTheDocumentsValuesAndStereoDisablesTheSurroundControls) {
  PropertiesDialog d;
  // The target and the track are set before Create, because the controls are expected to hold
  // their values as soon as it returns.
  d.SetTarget(&target, 1);
  ASSERT_TRUE(d.Create(IDD_PROPERTIES));
  HWND w = d.m_hWnd;
  EXPECT_EQ(ItemText(w, IDC_PROP_RATE), "44,100Hz");
  EXPECT_EQ(ItemText(w, IDC_PROP_BITS), "16Bit");
  EXPECT_EQ(ItemText(w, IDC_PROP_TRACKS), "2");
  // The target's path is empty here, so a fixed word stands in both boxes.
  EXPECT_EQ(ItemText(w, IDC_PROP_FILENAME), "Undecided");
  EXPECT_EQ(ItemText(w, IDC_PROP_FOLDER), "Undecided");
  EXPECT_EQ(ItemText(w, IDC_PROP_FORMAT), "PCM 16 bit");
  // The target's text ends in "Stereo", which is cut off here.
  EXPECT_EQ(ItemText(w, IDC_PROP_ATTRIBUTES), "44,100Hz 16 bit");
  // The longer track sets the length: 5000 frames at 44100 are 0.113 seconds. The sample count
  // below belongs to the chosen track alone.
  EXPECT_EQ(ItemText(w, IDC_PROP_LENGTH), "00:00:00.113");
  EXPECT_EQ(ItemText(w, IDC_PROP_LABEL), "Bass");
  EXPECT_EQ(ItemText(w, IDC_PROP_SAMPLES), "3000");
  EXPECT_EQ(ItemText(w, IDC_PROP_VOLUME), "0.00");
  EXPECT_EQ(ItemText(w, IDC_PROP_OFFSET), "0");
  EXPECT_EQ(::SendMessage(::GetDlgItem(w, IDC_PROP_TRACK), CB_GETCURSEL, 0, 0), 1);
  EXPECT_EQ(::SendMessage(::GetDlgItem(w, IDC_PROP_TRACK), CB_GETCOUNT, 0, 0), 2);
  EXPECT_FALSE(Enabled(w, IDC_PROP_APPLY));
  // For stereo the surround edits stay readable but refuse typing, while their spins and the LFE
  // switch are disabled.
  for (UINT spin : {IDC_PROP_FRONT_REAR_SPIN, IDC_PROP_CENTER_SPIN, IDC_PROP_LFE_SPIN, IDC_PROP_CUTOFF_SPIN, IDC_PROP_LFE_ON})
    EXPECT_FALSE(Enabled(w, spin)) << spin;
  for (UINT edit : {IDC_PROP_FRONT_REAR, IDC_PROP_CENTER, IDC_PROP_LFE, IDC_PROP_CUTOFF}) EXPECT_TRUE(ReadOnly(w, edit)) << edit;
  EXPECT_TRUE(Enabled(w, IDC_PROP_VOLUME_SPIN));
  EXPECT_FALSE(ReadOnly(w, IDC_PROP_VOLUME));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(w, IDC_PROP_COLOUR)));
  EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(w, IDC_PROP_MUTE)));
  d.DestroyWindow();
}

TEST_F(PropertiesWindow, TheSpinStopsAtTheTopAndAnInvalidFieldKeepsTheTrackAndRefusesApply) {
  shell_test::BoxRecorder boxes;
  PropertiesDialog d;
  d.SetTarget(&target, 0);
  ASSERT_TRUE(d.Create(IDD_PROPERTIES));
  HWND w = d.m_hWnd;
  // The text starts 0.02 below the top. Further steps must stop at 3.52, the largest value
  // ReadBack accepts, and not run past it.
  Type(w, IDC_PROP_VOLUME, "3.50");
  for (int i = 0; i < 4; ++i) SpinBy(w, IDC_PROP_VOLUME_SPIN, 1);
  EXPECT_EQ(ItemText(w, IDC_PROP_VOLUME), "3.52");

  // 4 is above the limit. CB_SETCURSEL sends no notification of its own, so the selection change
  // is sent by hand, as if the user had picked the second track.
  Type(w, IDC_PROP_VOLUME, "4");
  ::SendMessage(::GetDlgItem(w, IDC_PROP_TRACK), CB_SETCURSEL, 1, 0);
  ::SendMessage(w, WM_COMMAND, MAKEWPARAM(IDC_PROP_TRACK, CBN_SELCHANGE), reinterpret_cast<LPARAM>(::GetDlgItem(w, IDC_PROP_TRACK)));
  EXPECT_EQ(d.CurrentTrack(), 0) << "an invalid field keeps the current track";
  // The test itself moved the list to 1, so the dialog has to set it back to match the track it
  // kept.
  EXPECT_EQ(::SendMessage(::GetDlgItem(w, IDC_PROP_TRACK), CB_GETCURSEL, 0, 0), 0);
  EXPECT_TRUE(boxes.boxes.empty()) << "switching tracks shows no message";

  Click(w, IDC_PROP_APPLY);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "An invalid value was entered.");
  // The focus goes to the offending field, and the target hears nothing of the refused Apply.
  EXPECT_EQ(::GetFocus(), ::GetDlgItem(w, IDC_PROP_VOLUME));
  EXPECT_EQ(target.applies, 0);

  Type(w, IDC_PROP_VOLUME, "-6");
  Click(w, IDC_PROP_APPLY);
  EXPECT_EQ(target.applies, 1);
  // Nothing is left to apply, so the button is off again.
  EXPECT_FALSE(Enabled(w, IDC_PROP_APPLY));
  d.DestroyWindow();
  EXPECT_EQ(TopUndoName(doc), "Properties");
}

TEST_F(PropertiesWindow, ApplyTwiceThenCancelLeavesOnePropertiesStep) {
  const LONG steps = UndoCount(doc);

  PropertiesDialog d;
  d.SetTarget(&target, 0);
  ASSERT_TRUE(d.Create(IDD_PROPERTIES));
  HWND w = d.m_hWnd;
  Type(w, IDC_PROP_VOLUME, "-3");
  Click(w, IDC_PROP_APPLY);
  // A different field than before, so the second Apply has a change of its own to make.
  Type(w, IDC_PROP_PAN, "50");
  Click(w, IDC_PROP_APPLY);
  EXPECT_EQ(target.applies, 2);
  d.DestroyWindow();  // Cancel: the window goes, what was applied stays
  EXPECT_EQ(UndoCount(doc), steps + 1);
  EXPECT_EQ(TopUndoName(doc), "Properties");
}

TEST_F(PropertiesWindow, TrackDialogHasItsCaptionAndClosesWithoutApplyingWhenNothingChanged) {
  TrackPropertiesDialog d;
  d.SetTarget(&target, 1);
  ASSERT_TRUE(d.Create(IDD_TRACK_PROPERTIES));
  char caption[128] = {};
  ::GetWindowText(d.m_hWnd, caption, sizeof(caption));
  // The index is 1, but the caption counts from 1.
  EXPECT_STREQ(caption, "Properties of Track 2");
  EXPECT_FALSE(::GetDlgItem(d.m_hWnd, IDC_PROP_APPLY));
  EXPECT_FALSE(::GetDlgItem(d.m_hWnd, IDC_PROP_MASTER_VOLUME));
  // OK with no edits must not reach AfterApply.
  Click(d.m_hWnd, IDOK);
  EXPECT_EQ(target.applies, 0);
  d.DestroyWindow();
}

TEST_F(PropertiesWindow, Pictures) {
  // With a path, the file name and folder boxes show real text instead of the fixed word.
  target.path = "/home/user/Music/take.wav";
  {
    PropertiesDialog d;
    d.SetTarget(&target, 1);
    ASSERT_TRUE(d.Create(IDD_PROPERTIES));
    ::ShowWindow(d.m_hWnd, SW_SHOW);
    vs::ui::testing::CompareWithReference(Shot(d.m_hWnd), QStringLiteral(VS_VIEW_TEST_DIR "/properties_all.png"),
                                          "properties_all_actual.png", 0.02);
    d.DestroyWindow();
  }
  TrackPropertiesDialog d;
  d.SetTarget(&target, 0);
  ASSERT_TRUE(d.Create(IDD_TRACK_PROPERTIES));
  ::ShowWindow(d.m_hWnd, SW_SHOW);
  vs::ui::testing::CompareWithReference(Shot(d.m_hWnd), QStringLiteral(VS_VIEW_TEST_DIR "/properties_track.png"),
                                        "properties_track_actual.png", 0.02);
  d.DestroyWindow();
}

}  // namespace
