// The marker commands: the command table, the names and ids they give, the loop rule and the
// refusals of ids that name no marker.
#include <gtest/gtest.h>

#include "editor/document/marker_commands.h"
#include "editor/document/tests/command_table.h"

using namespace vs::editortest;

namespace {

// The id is not set here: Add gives one in WithMarkers, and a test that needs a chosen id writes
// it afterwards. snprintf cuts a name that is too long and still ends it with a zero.
MarkerRecord Marker(LONG type, LONG track, int64_t start, int64_t end, const char* name) {
  MarkerRecord record;
  record.type = type;
  record.track = track;
  record.start = start;
  record.end = end;
  std::snprintf(record.name, sizeof(record.name), "%s", name);
  return record;
}

// Two tracks with their labels (ids 1, 2), a cue point on track 0 (id 3) and a section on all
// tracks (id 4); the selection runs from 100 to 400 on track 1.
void WithMarkers(TestDocument& doc) {
  // The tracks come first because their labels take ids 1 and 2. The rows and tests below rely on
  // 3 for the cue point, 4 for the section and 5 for the next marker made.
  TwoTracks(doc);
  MarkerRecord cue = Marker(1, doc.TrackIdOfIndex(0), 700, 700, "CUE-0001");
  doc.Add(&cue, 0);
  MarkerRecord section = Marker(2, -1, 1000, 2000, "SECTION-0001");
  doc.Add(&section, 0);
  doc.SetSelection(100, 400, 1);
  doc.SelectTrack(1, 1);
}

// Ids count from 1 and a deleted marker keeps its place, so id 3 is element 2. Pass the positive
// id even for a deleted marker, whose stored id is negative. There is no bounds check, and id 0
// would wrap to a huge index.
const MarkerRecord& MarkerAt(TestDocument& doc, LONG id) { return doc.Markers()[static_cast<size_t>(id - 1)]; }

// The marker begins at byte 258, which is the whole length of an addmarks record. Its numbers take
// 28 bytes up to 286, and the name has the 256 bytes that are left in a record of 542.
void ExpectMarker(const std::vector<BYTE>& r, LONG id, LONG type, LONG track, int64_t start, int64_t end, const char* name) {
  EXPECT_EQ(I32(r, 258), id);
  EXPECT_EQ(I32(r, 262), type);
  EXPECT_EQ(I32(r, 266), track);
  EXPECT_EQ(I64(r, 270), start);
  EXPECT_EQ(I64(r, 278), end);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 286), name);
}

// Each row gives a command name, a set-up, a maker, the record length and a check of the record's
// own bytes. The add commands take a start and a length, so 100 and 300 must be stored as 100 to
// 400.
const CommandRow kRows[] = {
    {"addmark", WithMarkers,
     [](TestDocument& doc) { return Make<AddMarkCommand>("Section", static_cast<EditMarkers*>(&doc), 1, 100, 300); },
     542,
     // The section's track field holds the index in the record, the engine id in the collection.
     [](const std::vector<BYTE>& r) { ExpectMarker(r, 5, 2, 1, 100, 400, "SECTION-0002"); }},
    {"addmarks", WithMarkers, [](TestDocument& doc) { return Make<AddMarksCommand>("Cue", &doc); }, 258, nullptr},
    {"delmark", WithMarkers, [](TestDocument& doc) { return Make<DelMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), 3); },
     264,
     [](const std::vector<BYTE>& r) {
       // Two zero bytes bring the id to offset 260, and its four bytes end the record at 264.
       EXPECT_TRUE(Zero(r, 258, 260));
       EXPECT_EQ(I32(r, 260), 3);
     }},
    {"modmark", WithMarkers,
     [](TestDocument& doc) {
       // The change is made on a copy, so the collection sees it only when the command runs.
       MarkerRecord moved = MarkerAt(doc, 3);
       moved.start = moved.end = 900;
       return Make<ModMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), moved);
     },
     542, [](const std::vector<BYTE>& r) { ExpectMarker(r, 3, 1, 0, 900, 900, "CUE-0001"); }},
    {"addloop", WithMarkers, [](TestDocument& doc) { return Make<AddLoopCommand>("Loop", static_cast<EditMarkers*>(&doc), 100, 300); },
     542, [](const std::vector<BYTE>& r) { ExpectMarker(r, 5, 4, -1, 100, 400, "LOOP"); }},
    {"addmarkinfo", WithMarkers,
     [](TestDocument& doc) {
       // The marker is given the engine id of track 1, while the check below expects the index 1
       // in the record.
       return Make<AddMarkInfoCommand>(nullptr, static_cast<EditMarkers*>(&doc),
                                       Marker(2, doc.TrackIdOfIndex(1), 10, 20, "from a project"));
     },
     542,
     // Engine track ids do not outlive the process: the record holds the index.
     [](const std::vector<BYTE>& r) { EXPECT_EQ(I32(r, 266), 1); }},
};

class MarkerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(MarkerCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(MarkerCommands, ShortRecordsFailTheirLoad) {
  for (const CommandRow& row : kRows) {
    // An addmarks record is 258 bytes long and has no fields of its own to cut short.
    if (std::string(row.name) != "addmarks") RunShortRecordRow(row);
  }
}

TEST_F(MarkerCommands, NamesCountDeletedMarkersAndIdsSurviveUndo) {
  TestDocument doc;
  WithMarkers(doc);
  IEditHistory* history = doc.GetHistory();
  // A second cue point, deleted since: the next one is number 3.
  ASSERT_EQ(history->Perform(Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), 0, 50, 0).Get(), 1), S_OK);
  // The set-up uses ids 1 to 4, so the cue point just added is 5.
  ASSERT_EQ(history->Perform(Make<DelMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), 5).Get(), 1), S_OK);
  ComPtr<IEditCommand> third = Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), -1, 60, 0);
  ASSERT_EQ(history->Perform(third.Get(), 1), S_OK);
  // This copy is taken before the Undo, to compare with what Redo brings back.
  const MarkerRecord made = static_cast<AddMarkCommand*>(third.Get())->Record();
  // CUE-0001 comes from the set-up and the deleted cue point still counts as the second, so the
  // number is 3. The id goes on in the same way, from the deleted 5 to 6.
  EXPECT_STREQ(made.name, "CUE-0003");
  EXPECT_EQ(made.track, -1);
  EXPECT_EQ(made.id, 6);

  ASSERT_EQ(history->Undo(), S_OK);
  // Undo of an add leaves the element in place and turns its id negative, which is why it can
  // still be read at its old position.
  EXPECT_LT(MarkerAt(doc, 6).id, 0);
  ASSERT_EQ(history->Redo(), S_OK);
  // The comparison takes in the whole record, even the bytes of the name after its closing zero.
  EXPECT_EQ(std::memcmp(&MarkerAt(doc, 6), &made, sizeof(MarkerRecord)), 0) << "the same id, place and name";
}

TEST_F(MarkerCommands, OnlyOneLiveLoop) {
  TestDocument doc;
  WithMarkers(doc);
  IEditHistory* history = doc.GetHistory();
  ComPtr<IEditCommand> first = Make<AddLoopCommand>("Loop", static_cast<EditMarkers*>(&doc), 0, 100);
  ASSERT_EQ(history->Perform(first.Get(), 1), S_OK);
  EXPECT_EQ(doc.currentMarkerId, 5);
  const size_t count = doc.Markers().size();
  // The loop with id 5 is still live, so this one is refused. The unchanged size shows that it
  // took no place in the collection either.
  EXPECT_EQ(history->Perform(Make<AddLoopCommand>("Loop", static_cast<EditMarkers*>(&doc), 200, 100).Get(), 1), E_FAIL);
  EXPECT_EQ(doc.Markers().size(), count);
  // This must take back the first loop. Had the refused command entered the history, Undo would
  // have met that one and loop 5 would still block the next.
  ASSERT_EQ(history->Undo(), S_OK);
  ComPtr<IEditCommand> again = Make<AddLoopCommand>("Loop", static_cast<EditMarkers*>(&doc), 200, 100);
  ASSERT_EQ(history->Perform(again.Get(), 1), S_OK);
  // The undone loop keeps id 5, so the new one gets 6.
  EXPECT_EQ(doc.currentMarkerId, 6);
  EXPECT_EQ(MarkerAt(doc, 6).start, 200);
}

TEST_F(MarkerCommands, AddMarksPerSelectedTrackOrForAll) {
  struct Case {
    const char* name;
    bool allRows;
    bool playing;
    std::vector<LONG> tracks;  // of the markers made, in order
    int64_t start, end;
  };
  const Case cases[] = {
      {"each selected track", false, false, {0, 1}, 100, 400},
      {"all rows selected", true, false, {-1}, 100, 400},
      {"during playback", false, true, {0, 1}, 777, 777},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc;
    WithMarkers(doc);
    // The selection is given backwards, and the markers must still run from 100 to 400.
    doc.SetSelection(400, 100, 1);
    // The set-up has already selected track 1, so both tracks are selected now.
    doc.SelectTrack(0, 1);
    doc.allRowsFlag = c.allRows;
    // A document that cannot be edited stands for playback here. The play position is 777 in each
    // case, but only the playback case may use it.
    doc.canEdit = !c.playing;
    doc.playPosition = 777;
    // New markers are appended, so those made by the command start at this index.
    const size_t before = doc.Markers().size();
    ASSERT_EQ(doc.GetHistory()->Perform(Make<AddMarksCommand>("Cue", &doc).Get(), 1), S_OK);
    ASSERT_EQ(doc.Markers().size(), before + c.tracks.size());
    for (size_t i = 0; i < c.tracks.size(); ++i) {
      const MarkerRecord& made = doc.Markers()[before + i];
      // The case lists track indices while the collection holds engine ids. The -1 for all tracks
      // is the same in both.
      EXPECT_EQ(made.track, c.tracks[i] == -1 ? -1 : doc.TrackIdOfIndex(c.tracks[i]));
      EXPECT_EQ(made.start, c.start);
      EXPECT_EQ(made.end, c.end);
      // The length decides the type, not the name passed in: 777 to 777 is a cue point (1), and
      // 100 to 400 is a section (2) although the command was called "Cue".
      EXPECT_EQ(made.type, c.start == c.end ? 1 : 2);
    }
  }
}

TEST_F(MarkerCommands, TheLabelEditorOpensOnlyOverAView) {
  TestDocument doc;
  WithMarkers(doc);
  ASSERT_EQ(Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), 0, 5, 0)->Execute(), S_OK);
  EXPECT_TRUE(doc.host.labelEdits.empty());
  doc.attachedToView = true;
  // The last argument is the show-label flag. The other calls leave it out and get the default,
  // which is on.
  ASSERT_EQ(Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), 0, 6, 0, 0)->Execute(), S_OK);
  EXPECT_TRUE(doc.host.labelEdits.empty()) << "the show-label flag is off";
  ASSERT_EQ(Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), 0, 7, 0)->Execute(), S_OK);
  // The two commands before made markers 5 and 6, so the editor opens on 7.
  EXPECT_EQ(doc.host.labelEdits, std::vector<LONG>{7});
  doc.canEdit = FALSE;
  // With editing locked the marker is still made and the command succeeds, but no second label
  // edit is asked for.
  ASSERT_EQ(Make<AddMarkCommand>("Cue", static_cast<EditMarkers*>(&doc), 0, 8, 0)->Execute(), S_OK);
  EXPECT_EQ(doc.host.labelEdits.size(), 1u);
}

TEST_F(MarkerCommands, DeletedAndMissingMarkers) {
  TestDocument doc;
  WithMarkers(doc);
  IEditHistory* history = doc.GetHistory();
  ASSERT_EQ(history->Perform(Make<DelMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), 3).Get(), 1), S_OK);
  // The state with marker 3 deleted is what every later step of this test must leave behind.
  const DocumentState deleted = TakeState(doc);
  // A second delmark finds the deleted marker and changes nothing; its Undo writes it back, deleted.
  ASSERT_EQ(history->Perform(Make<DelMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), 3).Get(), 1), S_OK);
  EXPECT_EQ(Difference(deleted, TakeState(doc)), "");
  ASSERT_EQ(history->Undo(), S_OK);
  EXPECT_EQ(Difference(deleted, TakeState(doc)), "");
  EXPECT_EQ(MarkerAt(doc, 3).id, -3);

  MarkerRecord absent = Marker(1, -1, 0, 0, "none");
  // No marker has id 0, -4 is the negated id of the live section 4, and 99 lies past the four
  // markers of the set-up.
  for (LONG id : {0, -4, 99}) {
    SCOPED_TRACE(id);
    absent.id = id;
    EXPECT_EQ(history->Perform(Make<DelMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), id).Get(), 1), E_FAIL);
    EXPECT_EQ(history->Perform(Make<ModMarkCommand>(nullptr, static_cast<EditMarkers*>(&doc), absent).Get(), 1), E_FAIL);
  }
  EXPECT_EQ(Difference(deleted, TakeState(doc)), "");
}

}  // namespace
