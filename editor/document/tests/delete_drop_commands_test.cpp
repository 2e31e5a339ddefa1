// delete and drop: the command table on two-track and two-document fixtures, the markers that go
// with the material, the children they build, and the drops that must change nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/document/clip_commands.h"
#include "editor/document/delete_drop_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/marker_commands.h"
#include "editor/document/tests/command_table.h"
#include "platform/testing/test_support.h"

using namespace vs::editortest;

namespace {

// The track argument is an index that gets turned into a track id, so the track must already
// exist; -1 is stored as it is and makes a marker for all tracks. The record is returned after Add
// has run, which lets a test compare it byte for byte with the stored one.
MarkerRecord AddMarker(TestDocument& doc, LONG type, LONG track, int64_t start, int64_t end) {
  MarkerRecord record;
  record.type = type;
  record.track = track == -1 ? -1 : doc.TrackIdOfIndex(track);
  record.start = start;
  record.end = end;
  std::snprintf(record.name, sizeof(record.name), "M%lld", static_cast<long long>(start));
  doc.Add(&record, 0);
  return record;
}

// Two tracks with a level point and a cue point each; the range 1000 to 2000 selected on both.
void DeleteFixture(TestDocument& doc) {
  TwoTracks(doc);
  doc.GetTrackEnvelope(0, 0)->InsertPoint(1500, 0.5f);
  doc.GetTrackEnvelope(1, 0)->InsertPoint(2500, 0.25f);
  // With 1000 to 2000 removed, the cue at 1200 goes, the cue at 2400 on the second track moves to
  // 1400, and the section 500 to 1500 shrinks to 500 to 1000: one deleted, one moved and one
  // shortened marker.
  AddMarker(doc, 1, 0, 1200, 1200);
  AddMarker(doc, 1, 1, 2400, 2400);
  AddMarker(doc, 2, 0, 500, 1500);
  doc.SelectTrack(-1, 1);
  // The range is passed end first. The delete row still expects 1000 at offset 264 and 2000 at
  // offset 272, so the command has to record it in order.
  doc.SetSelection(2000, 1000, 1);
}

// The source of the drops: three tracks (stereo 5000, mono 3000, stereo 1500) with their own mix
// settings, 500 to 1500 selected on tracks 0 and 2.
TestDocument& Source() {
  // Built on the first call and then shared by the tests of this process, never freed. A test that
  // changes its track selection must put tracks 0 and 2 back, or the drops that run later take
  // other material. A test that edits its audio needs a document of its own.
  static TestDocument* source = [] {
    auto* doc = new TestDocument();
    TwoTracks(*doc);
    ComPtr<ITrack> third;
    doc->GetMultiTrack()->CreateTrack(nullptr, 2, third.ReleaseAndGetAddressOf(), -1);
    third->InsertClip(ClipOf(Shared().other.Get()).Get(), 0, 0);
    ComPtr<ITrackMixSource> mix;
    third.As(&mix);
    mix->SetParam(0, 0.5f);
    // This cutoff is what DropIntoFewerTracksAppendsOne looks for on the appended track to prove
    // that the source track's properties were carried over.
    third->SetLfeCutoff(100);
    doc->SelectTrack(-1, 0);
    doc->SelectTrack(0, 1);
    doc->SelectTrack(2, 1);
    doc->SetSelection(500, 1500, 1);
    return doc;
  }();
  return *source;
}

// The drop target: two stereo tracks of 5000 and 1500 frames with their labels, an envelope point
// and a cue point after the drop position 1000 on track 1, its cursor at 1000 on track 1.
void DropTarget(TestDocument& doc) {
  IMultiTrack* multiTrack = doc.GetMultiTrack();
  ComPtr<ITrack> a, b;
  multiTrack->CreateTrack(nullptr, 2, a.ReleaseAndGetAddressOf(), -1);
  multiTrack->CreateTrack(nullptr, 2, b.ReleaseAndGetAddressOf(), -1);
  a->InsertClip(ClipOf(Shared().stereo.Get()).Get(), 0, 0);
  b->InsertClip(ClipOf(Shared().other.Get()).Get(), 0, 0);
  // Storing the two labels first gives them marker slots 0 and 1. The cue point and the section
  // added below therefore sit at Markers()[2] and Markers()[3], the indices the drop tests use.
  for (LONG i = 0; i < 2; ++i) {
    MarkerRecord label;
    doc.GetTrackLabel(i, &label);
    doc.Set(&label, 0);
  }
  doc.GetTrackEnvelope(1, 0)->InsertPoint(2000, 0.5f);
  AddMarker(doc, 1, 1, 2500, 2500);
  AddMarker(doc, 2, 1, 100, 400);
  doc.SelectTrack(-1, 0);
  doc.SelectTrack(1, 1);
  doc.SetSelection(1000, 1000, 1);
}

// Each row gives a name, the fixture that prepares the document, a factory for the command, a
// number, and a check on the bytes of its record. The factories run inside the test, not when the
// table is initialised, so Source() is not built before SetUp has run.
const CommandRow kRows[] = {
    {"delete", DeleteFixture, [](TestDocument& doc) { return Make<DeleteCommand>("Delete", &doc); }, 280,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 2000);
     }},
    // Source tracks 0 and 2 into target tracks 1 and 2 (a new one).
    {"drop", DropTarget, [](TestDocument& doc) { return Make<DropCommand>("Move", &Source(), &doc, 1, 1000); }, 288,
     [](const std::vector<BYTE>& r) {
       // The range comes from the source document's selection, 500 to 1500, not from the target's
       // cursor. It sits at the same offsets as in the delete row, and the drop position follows
       // it at 280.
       EXPECT_EQ(I64(r, 264), 500);
       EXPECT_EQ(I64(r, 272), 1500);
       EXPECT_EQ(I64(r, 280), 1000);
     }},
};

class DeleteDropCommands : public ::testing::Test {
 protected:
  // Runs before each test, so both calls must tolerate being repeated within one process.
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(DeleteDropCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

// Returns the type names of a group's children in list order. It is meant for a command that has
// been performed and that answers IID_IEditCommandList, because the list is used without a check.
std::vector<std::string> ChildNames(IEditCommand* group) {
  ComPtr<IEditCommandList> list;
  group->QueryInterface(IID_IEditCommandList, reinterpret_cast<void**>(list.ReleaseAndGetAddressOf()));
  LONG count = 0;
  list->GetCount(&count);
  std::vector<std::string> names;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IEditCommand> child;
    list->GetAt(i, child.ReleaseAndGetAddressOf());
    // One byte more than the size passed on, and zeroed, so the name stays terminated even if all
    // 128 characters are filled.
    char name[129] = {};
    child->GetTypeName(name, 128);
    names.push_back(name);
  }
  return names;
}

// The children come out grouped by track, and within a track as clip, envelope, then markers. A
// change to that order shows up here even when the resulting document is the same.
TEST_F(DeleteDropCommands, DeleteBuildsItsChildrenTrackByTrack) {
  TestDocument doc;
  DeleteFixture(doc);
  ComPtr<IEditCommand> command = Make<DeleteCommand>("Delete", &doc);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  // The first four belong to track 0, where the cue at 1200 is deleted and the section ending at
  // 1500 is shortened. The last three belong to track 1, where the cue at 2400 only has to move.
  const std::vector<std::string> expected = {"deleteclip", "deleteenveloperange", "delmark", "modmark",
                                             "deleteclip", "deleteenveloperange", "modmark"};
  EXPECT_EQ(ChildNames(command.Get()), expected);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 4000);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 2000);
  int64_t start = 0, end = 0;
  // The deleted range no longer exists, so the selection collapses to a cursor at its start.
  doc.GetSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(end, 1000);
}

TEST_F(DeleteDropCommands, CuePointsInAndAfterTheRange) {
  TestDocument doc;
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 1, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(MakeInstance(12000, 1, 44100, 16, 7).Get()).Get(), 0, 0);
  const MarkerRecord before = AddMarker(doc, 1, 0, 4000, 4000);
  AddMarker(doc, 1, 0, 5500, 5500);
  AddMarker(doc, 1, 0, 9000, 9000);
  doc.SelectTrack(0, 1);
  doc.SetSelection(5000, 6000, 1);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DeleteCommand>("Delete", &doc).Get(), 1), S_OK);
  // A cue in front of the range must not be touched in any field, hence the comparison of the
  // whole record and not just of its position.
  EXPECT_EQ(std::memcmp(&doc.Markers()[0], &before, sizeof(MarkerRecord)), 0);
  // A deleted marker keeps its slot and is recognised by a negative id. That is why index 2 below
  // still means the cue that was at 9000.
  EXPECT_LT(doc.Markers()[1].id, 0);
  EXPECT_EQ(doc.Markers()[2].start, 8000);
  EXPECT_EQ(doc.Markers()[2].end, 8000);
}

TEST_F(DeleteDropCommands, SectionsAndLoopsStayWithTheirMaterial) {
  // The expected values follow one mapping of both ends: a position up to 1000 stays, one inside
  // the range becomes 1000, and one from 2000 on loses 1000. So 1500 to 2500 becomes 1000 to 1500.
  // A marker whose two ends both land on 1000 has no length left and is deleted; newStart and
  // newEnd are not read for it.
  struct Case {
    const char* name;
    LONG type;
    int64_t start, end;
    bool deleted;
    int64_t newStart, newEnd;
  };
  // The range 1000 to 2000 (L = 1000) is deleted from the only track.
  const Case cases[] = {
      {"wholly inside", 2, 1200, 1800, true, 0, 0},
      {"the range itself", 2, 1000, 2000, true, 0, 0},
      {"ends inside", 2, 500, 1500, false, 500, 1000},
      {"begins inside", 2, 1500, 2500, false, 1000, 1500},
      {"contains it", 2, 500, 2500, false, 500, 1500},
      {"after it", 2, 2200, 2600, false, 1200, 1600},
      {"before it", 2, 200, 1000, false, 200, 1000},
      {"a loop after it", 4, 3000, 3500, false, 2000, 2500},
      {"a loop containing it", 4, 0, 4000, false, 0, 3000},
      {"a loop inside it", 4, 1100, 1900, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc;
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(Shared().stereo.Get()).Get(), 0, 0);
    // Loops are added for all tracks and sections for track 0. The loops still follow the deletion
    // because the only track of the document loses the range.
    const MarkerRecord marker = AddMarker(doc, c.type, c.type == 4 ? -1 : 0, c.start, c.end);
    doc.SelectTrack(0, 1);
    doc.SetSelection(1000, 2000, 1);
    ASSERT_EQ(doc.GetHistory()->Perform(Make<DeleteCommand>("Delete", &doc).Get(), 1), S_OK);
    const MarkerRecord& after = doc.Markers()[0];
    EXPECT_EQ(after.id < 0, c.deleted);
    if (!c.deleted) {
      EXPECT_EQ(after.start, c.newStart);
      EXPECT_EQ(after.end, c.newEnd);
    }
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    // Undo has to bring back the whole record, including the id that a deletion made negative.
    EXPECT_EQ(std::memcmp(&doc.Markers()[0], &marker, sizeof(MarkerRecord)), 0);
  }
}

// A marker with track -1 belongs to the common time line. Deleting from track 0 alone leaves track
// 1 where it was, so moving the marker would part it from that material; with both tracks selected
// it goes from 3000 to 2000.
TEST_F(DeleteDropCommands, AllTrackMarkersMoveOnlyWhenEveryTrackLosesTheRange) {
  TestDocument doc;
  TwoTracks(doc);
  AddMarker(doc, 1, -1, 3000, 3000);
  doc.SelectTrack(-1, 0);
  doc.SelectTrack(0, 1);
  doc.SetSelection(1000, 2000, 1);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DeleteCommand>("Delete", &doc).Get(), 1), S_OK);
  EXPECT_EQ(doc.Markers().back().start, 3000);
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  doc.SelectTrack(-1, 1);
  // The range is set again because the first delete collapsed the selection, and the second one
  // should not depend on what Undo left there.
  doc.SetSelection(1000, 2000, 1);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DeleteCommand>("Delete", &doc).Get(), 1), S_OK);
  EXPECT_EQ(doc.Markers().back().start, 2000);
}

TEST_F(DeleteDropCommands, DropIntoFewerTracksAppendsOne) {
  TestDocument doc;
  DropTarget(doc);
  ComPtr<IEditCommand> command = Make<DropCommand>("Move", &Source(), &doc, 1, 1000);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  // Source track 0 into target track 1 (which holds data: no properties); source track 2 would go
  // to target track 3, so a track is appended and takes the source track's properties.
  const std::vector<std::string> expected = {"insertenveloperange", "modmark",      "insertclip",
                                             "inserttrack",         "trackproperty", "insertclip"};
  EXPECT_EQ(ChildNames(command.Get()), expected);
  ASSERT_EQ(doc.GetTrackCount(), 3);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 1500 + 1000);
  // Asked with -1 the call gives the track's start, with 0 its length. The appended track starts
  // at the drop position 1000 and holds the 1000 dropped frames, so it ends at 2000 on the time
  // line.
  EXPECT_EQ(doc.GetTrackExtent(2, -1), 1000);
  EXPECT_EQ(doc.GetTrackExtent(2, 0), 1000);
  ComPtr<ITrack> added;
  doc.GetMultiTrack()->GetTrack(2, added.ReleaseAndGetAddressOf());
  LONG hertz = 0;
  added->GetLfeCutoff(&hertz);
  EXPECT_EQ(hertz, 100);
  EXPECT_EQ(doc.Markers()[3].start, 100) << "a section that begins before the position stays";
  EXPECT_EQ(doc.Markers()[2].start, 3500) << "the cue point after the position moves by the length";
  std::vector<EnvelopePoint> points;
  ReadEnvelopePoints(doc.GetTrackEnvelope(1, 0), points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].position, 3000);

  // Undo leaves the cursor at the drop position, not the selection before.
  doc.SetSelection(10, 20, 1);
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  int64_t start = 0, end = 0;
  doc.GetSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(end, 1000);
  EXPECT_EQ(doc.GetTrackCount(), 2);
}

// Source tracks 0 and 2 (track 1 unselected) dropped on target track 1 of four: the unselected
// track keeps its place, so the second lands on target track 3 and track 2 is left alone.
TEST_F(DeleteDropCommands, ADropKeepsTheGapBetweenTheSelectedTracks) {
  TestDocument doc;
  for (int i = 0; i < 4; ++i) {
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    track->InsertClip(ClipOf(Shared().other.Get()).Get(), 0, 0);
  }
  doc.SelectTrack(-1, 0);
  doc.SetSelection(1000, 1000, 1);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DropCommand>("Move", &Source(), &doc, 1, 1000).Get(), 1), S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 4);
  // The target index is the drop track plus the distance from the first selected source track: 1 +
  // 0 = 1 and 1 + 2 = 3. Those two grow by the 1000 dropped frames.
  const int64_t lengths[] = {1500, 1500 + 1000, 1500, 1500 + 1000};
  for (LONG t = 0; t < 4; ++t) EXPECT_EQ(doc.GetTrackExtent(t, 0), lengths[t]) << "track " << t;
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  for (LONG t = 0; t < 4; ++t) EXPECT_EQ(doc.GetTrackExtent(t, 0), 1500) << "undone, track " << t;
}

TEST_F(DeleteDropCommands, RefusedDropsChangeNothing) {
  TestDocument surround(44100, 16, true);
  ComPtr<ITrack> wide;
  surround.GetMultiTrack()->CreateTrack(nullptr, 6, wide.ReleaseAndGetAddressOf(), -1);
  wide->InsertClip(ClipOf(MakeInstance(2000, 6, 44100, 16, 11).Get()).Get(), 0, 0);
  surround.SelectTrack(0, 1);
  surround.SetSelection(0, 1000, 1);
  TestDocument stereo;
  DropTarget(stereo);
  // Both snapshots are taken before the first attempt and compared after the second, so a trace
  // left by either refusal in the target is caught.
  const DocumentState sourceBefore = TakeState(surround), targetBefore = TakeState(stereo);
  EXPECT_EQ(stereo.GetHistory()->Perform(Make<DropCommand>("Move", &surround, &stereo, 0, 0).Get(), 1),
            VS_E_TOO_MANY_TRACK_CHANNELS);
  // Declining the conversion of another format.
  TestDocument other(48000, 16);
  TwoTracks(other);
  other.SelectTrack(0, 1);
  other.SetSelection(0, 480, 1);
  stereo.host.messageBoxAnswers = {7};  // IDNO
  EXPECT_EQ(stereo.GetHistory()->Perform(Make<DropCommand>("Move", &other, &stereo, 0, 0).Get(), 1), VS_E_CANCELED);
  // Exactly one question over both attempts: the drop with too many channels was refused without
  // asking anything.
  EXPECT_EQ(stereo.host.messageBoxes, std::vector<UINT>{kStringConvertQuestion});
  EXPECT_EQ(Difference(sourceBefore, TakeState(surround)), "");
  EXPECT_EQ(Difference(targetBefore, TakeState(stereo)), "");
}

TEST_F(DeleteDropCommands, DropBeforeTheTrackStart) {
  TestDocument doc;
  DropTarget(doc);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
  track->SetStart(3000);
  // Envelope positions count from the track's start, so this point lies at 3100 on the time line.
  doc.GetTrackEnvelope(0, 0)->InsertPoint(100, 0.5f);
  Source().SelectTrack(2, 0);
  ComPtr<IEditCommand> command = Make<DropCommand>("Move", &Source(), &doc, 0, 1000);
  const HRESULT result = doc.GetHistory()->Perform(command.Get(), 1);
  // Put back before the result is asserted, because a failing ASSERT leaves the test at once and
  // the shared source would stay changed for the tests after it.
  Source().SelectTrack(2, 1);
  ASSERT_EQ(result, S_OK);
  ComPtr<IEditCommandList> list;
  command.As(&list);
  ComPtr<IEditCommand> first;
  list->GetAt(0, first.ReleaseAndGetAddressOf());
  // At the track's start (relative 0), for L plus the distance from the position to that start.
  EXPECT_EQ(static_cast<InsertEnvelopeRangeCommand*>(first.Get())->Range(), (SampleRange{0, 1000 + 2000}));
  // The track now starts where the material was dropped. Its old content, which began at 3000, is
  // pushed to 4000, which is 3000 frames after the new start.
  EXPECT_EQ(doc.GetTrackExtent(0, -1), 1000);
  std::vector<EnvelopePoint> points;
  ReadEnvelopePoints(doc.GetTrackEnvelope(0, 0), points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].position, 3100) << "the point keeps its place on the time line: 1000 + 3100 = 3000 + 100 + 1000";
}

// The samples come back interleaved, so a stereo track gives two values per frame: 1000 frames
// make 2000 values.
std::vector<int16_t> ReadTrack(TestDocument& doc, LONG index, int64_t start, int64_t frames) {
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return ReadTrackFrames(track.Get(), start, frames);
}

TEST_F(DeleteDropCommands, MonoDroppedOnAStereoTracksSecondChannelFillsOnlyThatChannel) {
  // The source's mono track alone, 500 to 1500, onto target track 1 with its insert mask on the
  // second channel.
  TestDocument& source = Source();
  source.SelectTrack(-1, 0);
  source.SelectTrack(1, 1);
  const std::vector<int16_t> mono = ReadTrack(source, 1, 500, 1000);
  ASSERT_EQ(mono.size(), 1000u);
  TestDocument doc;
  DropTarget(doc);
  ComPtr<ITrack> target;
  doc.GetMultiTrack()->GetTrack(1, target.ReleaseAndGetAddressOf());
  // The mask has one bit per channel, so 2 picks the second channel alone.
  target->SetInsertChannelMask(2);
  // The 500 frames between the drop point and the track's end at 1500. After 1000 frames are
  // inserted they must be found unchanged from 2000 on.
  const std::vector<int16_t> after = ReadTrack(doc, 1, 1000, 500);
  const HRESULT result = doc.GetHistory()->Perform(Make<DropCommand>("Move", &source, &doc, 1, 1000).Get(), 1);
  source.SelectTrack(-1, 0);
  source.SelectTrack(0, 1);
  source.SelectTrack(2, 1);
  ASSERT_EQ(result, S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 2);
  const std::vector<int16_t> dropped = ReadTrack(doc, 1, 1000, 1000);
  ASSERT_EQ(dropped.size(), 2 * mono.size());
  std::vector<int16_t> routed(2 * mono.size(), 0);
  // Frame i of a stereo track occupies values 2i and 2i + 1. Filling just the odd ones leaves the
  // first channel at zero.
  for (size_t i = 0; i < mono.size(); ++i) routed[2 * i + 1] = mono[i];
  EXPECT_TRUE(dropped == routed) << "the second channel holds the mono audio and the first stays silent";
  EXPECT_EQ(ReadTrack(doc, 1, 2000, 500), after) << "what stood at the drop point follows it";
  EXPECT_EQ(ReadTrack(source, 1, 500, 1000), mono) << "the source track keeps its own routing";
  WORD channels = 0;
  ComPtr<ITrack> from;
  source.GetMultiTrack()->GetTrack(1, from.ReleaseAndGetAddressOf());
  from->GetChannels(&channels);
  EXPECT_EQ(channels, 1);
}

// A pencilled frame of the dropped mono range plays in the second channel too, and the journal
// rebuilds it there.
TEST_F(DeleteDropCommands, APencilledMonoFrameDroppedOnTheSecondChannelReplaysThere) {
  // A document of its own instead of Source(), because SetSample changes the track's audio and no
  // later step takes that back.
  TestDocument source;
  TwoTracks(source);
  source.SelectTrack(-1, 0);
  source.SelectTrack(1, 1);
  source.SetSelection(500, 1500, 1);
  ComPtr<ITrack> mono;
  source.GetMultiTrack()->GetTrack(1, mono.ReleaseAndGetAddressOf());
  ASSERT_EQ(mono->SetSample(0, 600, 1234), S_OK);
  const std::vector<int16_t> around = ReadTrack(source, 1, 599, 3);
  ASSERT_EQ(around.size(), 3u);
  // The drop moves source frame 600 to 1000 + (600 - 500) = 1100, so source frames 599 to 601 are
  // compared with target frames 1099 to 1101.
  const std::vector<int16_t> routed = {0, around[0], 0, 1234, 0, around[2]};
  // Used for the edited document and for the rebuilt one. The mask is set before the journal
  // starts, so the replay needs a document prepared in the same way.
  auto target = [](TestDocument& doc) {
    DropTarget(doc);
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(1, track.ReleaseAndGetAddressOf());
    track->SetInsertChannelMask(2);
  };
  auto expectRouted = [&](TestDocument& doc) {
    EXPECT_EQ(ReadTrack(doc, 1, 1099, 3), routed);
    ComPtr<ITrack> track;
    doc.GetMultiTrack()->GetTrack(1, track.ReleaseAndGetAddressOf());
    // Starting at -1 keeps a result that was never written from passing for the silence expected
    // in the first channel.
    LONG first = -1, second = -1;
    ASSERT_EQ(track->GetSample(0, 1100, &first), S_OK);
    ASSERT_EQ(track->GetSample(1, 1100, &second), S_OK);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1234);
  };
  TestDocument doc;
  target(doc);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DropCommand>("Move", &source, &doc, 1, 1000).Get(), 1), S_OK);
  expectRouted(doc);
  const std::string journal = vs::testing::TestPath("routed-pencil.tmp");
  // The replay works on a copy because the document that wrote the journal is still alive.
  std::filesystem::copy_file(doc.JournalPath(), journal, std::filesystem::copy_options::overwrite_existing);
  TestDocument rebuilt;
  target(rebuilt);
  ASSERT_EQ(rebuilt.ResumeJournal(journal), S_OK);
  expectRouted(rebuilt);
}

TEST_F(DeleteDropCommands, ADropOfAnotherRateShiftsByTheConvertedLength) {
  TestDocument high(48000, 16);
  ComPtr<ITrack> track;
  high.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  track->InsertClip(ClipOf(MakeInstance(9600, 2, 48000, 16, 12).Get(), 48000, 16).Get(), 0, 0);
  high.SelectTrack(0, 1);
  // At 44100 these 4800 frames become 4800 * 44100 / 48000 = 4410. The track's length, the
  // envelope point and the cue must all move by 4410; a shift by 4800 would part them from the
  // audio.
  high.SetSelection(0, 4800, 1);  // 0.1 s
  TestDocument doc;
  DropTarget(doc);
  doc.host.messageBoxAnswers = {6};  // IDYES
  ASSERT_EQ(doc.GetHistory()->Perform(Make<DropCommand>("Move", &high, &doc, 1, 1000).Get(), 1), S_OK);
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 1500 + 4410);
  std::vector<EnvelopePoint> points;
  ReadEnvelopePoints(doc.GetTrackEnvelope(1, 0), points);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].position, 2000 + 4410);
  EXPECT_EQ(doc.Markers()[2].start, 2500 + 4410);
}

}  // namespace
