// The document's track steps as undo steps: Delete Track with the markers bound to the track, and
// Refresh Waveforms folded into the newest step.
#include <gtest/gtest.h>

#include "editor/document/edit_command_group.h"
#include "editor/document/tests/road_fixture.h"

namespace vs::doctest {
namespace {

// The buffer is zeroed and one byte longer than the length passed, so the text stays terminated
// even when all 128 characters are written, and is empty when nothing is.
std::string TypeOf(IEditCommand* command) {
  char name[129] = {};
  command->GetTypeName(name, 128);
  return name;
}

std::string NameOf(IEditCommand* command) {
  char name[261] = {};
  command->GetName(name, 260);
  return name;
}

// Takes the first item of the undo enumeration as the newest step. The result is empty when the
// history holds no step or can't be enumerated, so callers test it before use.
ComPtr<IEditCommand> Newest(CQnMultiTrackDoc* document) {
  ComPtr<IEnumEditCommand> steps;
  ComPtr<IEditCommand> first;
  if (document->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) >= 0) steps->Next(first.ReleaseAndGetAddressOf());
  return first;
}

// Answers -1 when the enumeration fails, which keeps a failure apart from an empty history's 0.
int UndoSteps(CQnMultiTrackDoc* document) {
  ComPtr<IEnumEditCommand> steps;
  int count = 0;
  if (document->GetHistory()->EnumUndo(steps.ReleaseAndGetAddressOf()) < 0) return -1;
  for (ComPtr<IEditCommand> step; steps->Next(step.ReleaseAndGetAddressOf()) == S_OK;) ++count;
  return count;
}

// The children's type names of a group.
std::vector<std::string> Children(IEditCommand* command) {
  std::vector<std::string> types;
  ComPtr<IEditCommandList> list;
  // A command that isn't a list gives the same empty result as a group without children.
  if (command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf()) < 0) return types;
  LONG count = 0;
  list->GetCount(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IEditCommand> child;
    list->GetAt(i, child.ReleaseAndGetAddressOf());
    // The placeholder keeps the later children at their positions when one can't be fetched.
    types.push_back(child ? TypeOf(child.Get()) : "?");
  }
  return types;
}

// The tracks of the live cue points and sections, in order.
std::vector<LONG> Live(const MarkerCollection& markers) {
  // Records of other types are skipped, so the lists the tests compare hold cue points and
  // sections only.
  std::vector<MarkerRecord> all;
  markers.GetAll(&all);
  std::vector<LONG> tracks;
  for (const MarkerRecord& record : all) {
    if (record.type == kFileMarkerCue || record.type == kFileMarkerSection) tracks.push_back(record.track);
  }
  return tracks;
}

ProbeCmdUI Update(CQnMultiTrackDoc* document, UINT id) {
  ProbeCmdUI ui(id);
  ui.DoUpdate(document, FALSE);
  return ui;
}

// A group that takes no further child.
class SealedGroup final : public EditCommandGroup {
  // Refusing Add makes a merge into this group fail, which the last part of the refresh test
  // needs.
  DECLARE_EDIT_COMMAND_TYPE()
  explicit SealedGroup(const char* caption) : EditCommandGroup(caption) {}
  STDMETHODIMP Add(IEditCommand*) override { return E_OUTOFMEMORY; }
};
std::string SealedGroup::typeName = "sealedgroup";

class TrackStepsTest : public DocumentTest {
 protected:
  // Two stereo tracks with audio.
  CQnMultiTrackDoc* TwoTracks() {
    // The new document's own track is removed first, so the two added tracks get the indexes 0 and
    // 1. This goes straight to the multitrack rather than through DeleteTrack, and the refresh
    // test relies on the undo history still being empty afterwards.
    CQnMultiTrackDoc* doc = NewDocument();
    if (!doc) return nullptr;
    doc->GetMultiTrack()->RemoveTrack(0);
    AddTrack(doc, 2, 3000);
    AddTrack(doc, 2, 2000);
    return doc;
  }
  // Indexes shift when tracks are moved or deleted, while the id stays with its track, so the
  // tests follow a track by id. The answer is 0 when there is no track at the index.
  static LONG TrackIdAt(CQnMultiTrackDoc* document, LONG index) {
    ComPtr<ITrack> track;
    LONG id = 0;
    if (document->GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf()) >= 0)
      track->GetTrackId(&id);
    return id;
  }
};

TEST_F(TrackStepsTest, DeletingATrackTakesItsMarkersAndOneUndoBringsAllBack) {
  // Through the view's DeleteTrack and through the menu's Delete Track on the selected track.
  for (bool menu : {false, true}) {
    SCOPED_TRACE(menu ? "menu" : "view");
    CQnMultiTrackDoc* doc = TwoTracks();
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->GetTrackCount(), 2);
    // Read before the deletion, since index 1 names no track afterwards.
    const LONG deletedId = TrackIdAt(doc, 1);
    MarkerCollection& markers = doc->Markers();
    auto add = [&](LONG type, LONG track, int64_t start, int64_t end) {
      MarkerRecord record{};
      record.type = type;
      record.track = track;
      record.start = start;
      record.end = end;
      std::snprintf(record.name, sizeof(record.name), "marker %lld", static_cast<long long>(start));
      // A failed assertion here leaves only the lambda, not the test. The count of three below
      // then catches a missing marker.
      ASSERT_TRUE(markers.Add(&record));
    };
    add(kFileMarkerCue, deletedId, 100, 100);
    add(kFileMarkerCue, deletedId, 1500, 1500);
    add(kFileMarkerSection, deletedId, 200, 900);
    add(kFileMarkerCue, -1, 300, 300);  // of all tracks: stays
    std::vector<MarkerRecord> bound;
    // Three of the four markers are found: the cues at 100 and 1500 and the section from 200 to
    // 900. The one with track -1 isn't counted.
    ASSERT_EQ(markers.FindOverlapping(1, &bound, 0, -1, -1), 3);
    const int stepsBefore = UndoSteps(doc);

    if (menu) {
      // The menu command works on the selection, so everything is deselected first and then only
      // the second track is selected.
      doc->GetEditTool()->SelectTrack(-1, 0);
      doc->GetEditTool()->SelectTrack(1, 1);
      doc->OnCmdMsg(kCommandDeleteTrack, 0, nullptr, nullptr);
    } else {
      EXPECT_EQ(doc->DeleteTrack(1), 1);
    }
    ASSERT_EQ(doc->GetTrackCount(), 1);
    EXPECT_EQ(UndoSteps(doc), stepsBefore + 1) << "one step";
    EXPECT_EQ(Newest(doc) ? NameOf(Newest(doc).Get()) : "", "Delete Track");
    EXPECT_EQ(Live(markers), (std::vector<LONG>{-1})) << "only the marker of all tracks is left";
    EXPECT_TRUE(doc->IsModified());

    doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
    ASSERT_EQ(doc->GetTrackCount(), 2);
    EXPECT_EQ(TrackIdAt(doc, 1), deletedId);
    EXPECT_EQ(markers.FindOverlapping(1, &bound, 0, -1, -1), 3) << "the track's markers are back";
    // The -1 marker comes last although its start, 300, lies before 1500, so this order isn't by
    // start position.
    EXPECT_EQ(Live(markers), (std::vector<LONG>{deletedId, deletedId, deletedId, -1}));
    doc->m_bModified = FALSE;
    doc->OnCloseDocument();
  }
}

TEST_F(TrackStepsTest, DeleteTrackAnswersZeroAndRecordsNothingWhenItFails) {
  CQnMultiTrackDoc* doc = TwoTracks();
  ASSERT_NE(doc, nullptr);
  const int steps = UndoSteps(doc);
  // With two tracks the valid indexes are 0 and 1, so these are the first one past the end, one
  // far beyond it and a negative one. The -1 matters because SelectTrack takes it to mean all
  // tracks, and a deletion must not.
  for (LONG index : {2, 7, -1}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(doc->DeleteTrack(index), 0);
    EXPECT_EQ(doc->GetTrackCount(), 2);
    EXPECT_EQ(UndoSteps(doc), steps);
  }
  EXPECT_TRUE(app_->host.errors.empty()) << "silent like Move and Copy";
}

TEST_F(TrackStepsTest, RefreshWaveformsJoinsTheNewestStepUnderItsName) {
  CQnMultiTrackDoc* doc = TwoTracks();
  ASSERT_NE(doc, nullptr);
  EXPECT_FALSE(Update(doc, kCommandRefreshWaveforms).enabled) << "nothing to undo";

  // A single step becomes a transaction of its name holding it and the refresh.
  const LONG first = TrackIdAt(doc, 0);
  // Before the gap of the third place: to the end.
  ASSERT_EQ(doc->MoveTrack(0, 2), 1);
  ASSERT_EQ(TrackIdAt(doc, 1), first);
  const int steps = UndoSteps(doc);
  EXPECT_TRUE(Update(doc, kCommandRefreshWaveforms).enabled);
  doc->OnCmdMsg(kCommandRefreshWaveforms, 0, nullptr, nullptr);
  // The streamed part is evaluated only when the expectation fails, so front() isn't reached on an
  // empty list.
  EXPECT_TRUE(app_->host.errors.empty()) << std::hex << app_->host.errors.front();
  // The count stays the same because the transaction takes the place of the move step instead of
  // being pushed on top of it.
  ASSERT_EQ(UndoSteps(doc), steps);
  ComPtr<IEditCommand> merged = Newest(doc);
  ASSERT_TRUE(merged);
  EXPECT_EQ(TypeOf(merged.Get()), "transaction");
  EXPECT_EQ(NameOf(merged.Get()), "Move Track");
  EXPECT_EQ(Children(merged.Get()), (std::vector<std::string>{"movetrack", "refreshpeak"}));
  doc->OnCmdMsg(kCommandUndo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackIdAt(doc, 0), first) << "one undo takes the move back";
  // The redo puts the merged step back as a whole, and the move with it.
  doc->OnCmdMsg(kCommandRedo, 0, nullptr, nullptr);
  EXPECT_EQ(TrackIdAt(doc, 1), first);

  // A group step takes the refresh as its last child and stays the same step.
  ASSERT_EQ(doc->DeleteTrack(0), 1);
  // Holding this reference lets the pointer comparison after the refresh prove that the same group
  // object is still the newest step, not a rebuilt copy.
  ComPtr<IEditCommand> group = Newest(doc);
  // The children are recorded rather than spelled out, so the check doesn't depend on which
  // commands a track deletion is made of.
  const std::vector<std::string> before = Children(group.Get());
  doc->OnCmdMsg(kCommandRefreshWaveforms, 0, nullptr, nullptr);
  EXPECT_EQ(Newest(doc).Get(), group.Get());
  std::vector<std::string> after = before;
  after.push_back("refreshpeak");
  EXPECT_EQ(Children(group.Get()), after);
  EXPECT_EQ(NameOf(group.Get()), "Delete Track");

  // A merge that fails keeps the newest step as it was and says why.
  ComPtr<IEditCommand> sealed;
  // Attach takes over the reference the new object starts with, so no extra one is left to
  // release.
  sealed.Attach(new SealedGroup("Sealed"));
  ASSERT_GE(doc->GetHistory()->Push(sealed.Get(), 1), 0);
  const int withSealed = UndoSteps(doc);
  doc->OnCmdMsg(kCommandRefreshWaveforms, 0, nullptr, nullptr);
  EXPECT_EQ(Newest(doc).Get(), sealed.Get());
  EXPECT_EQ(UndoSteps(doc), withSealed);
  EXPECT_TRUE(Children(sealed.Get()).empty());
  // The list isn't cleared during the test, so exactly one entry also shows that the refresh into
  // the Delete Track group reported nothing.
  EXPECT_EQ(app_->host.errors.size(), 1u);
  doc->m_bModified = FALSE;
}

}  // namespace
}  // namespace vs::doctest
