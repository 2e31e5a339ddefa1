// openfile, insertfile, importfile, recording and transaction on a real engine multitrack: each
// performed, undone, redone and rebuilt from its journal; their records; their edge cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "editor/document/command_steps.h"
#include "editor/document/document_commands.h"
#include "editor/document/edit_command_registry.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/file_commands.h"
#include "editor/document/testing/document_state.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/tests/command_table.h"
#include "editor/document/track_commands.h"
#include "engine/core/engine_exports.h"
#include "testing/test_support.h"

using namespace vs::editortest;

namespace {

// Checks the commands that place stream instances on tracks, and the group command that runs
// others. List pairs each instance with an id, which the recording command reads as the id of the
// take's track; the other commands are given 0. The rows of kRows go through RunCommandRow, which
// needs the commands registered and the shared instances made by the fixture's SetUp. The later
// tests look at placement, child commands, the selection and rollback on failure. The last part
// writes a real journal, changes bytes of its record and replays it into a second document that
// was prepared in the same way.
ComPtr<IEnumStreamInstance> List(std::vector<std::pair<IStreamInstance*, LONG>> items) {
  ComPtr<IEnumStreamInstance> list;
  VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  for (auto& [instance, id] : items) list->Add(instance, static_cast<DWORD>(id));
  return list;
}

// Gives -1 when the command offers no child list, which keeps that case apart from a list with no
// children.
LONG Children(IEditCommand* command) {
  ComPtr<IEditCommandList> list;
  command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  LONG count = -1;
  if (list) list->GetCount(&count);
  return count;
}

// Returns null when there is no list, the index is out of range or the child has another type. The
// pointer holds no reference, so it is good only while the parent command keeps the child.
template <typename T>
T* Child(IEditCommand* command, LONG index) {
  ComPtr<IEditCommandList> list;
  command->QueryInterface(IID_IEditCommandList, list.ReleaseAndGetVoidAddressOf());
  ComPtr<IEditCommand> child;
  if (!list || list->GetAt(index, child.ReleaseAndGetAddressOf()) < 0) return nullptr;
  return dynamic_cast<T*>(child.Get());
}

// Two tracks and an empty third one.
void TwoTracksAndEmpty(TestDocument& doc) {
  TwoTracks(doc);
  ComPtr<ITrack> empty;
  // Index -1 appends, so the empty stereo track becomes track 2.
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, empty.ReleaseAndGetAddressOf(), -1);
}

// Each row gives the command's name, the setup of the document, the maker of the command, the size
// of its journal record in bytes and a check of the record's fields, or nullptr where no fields
// are checked. A change to a record's layout must change the size and the offsets together.
const CommandRow kRows[] = {
    {"openfile", TwoTracks,
     [](TestDocument& doc) {
       return Make<OpenFileCommand>("Open", &doc, 1, 500, 200, Shared().monoMerge.Get());
     },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 500);
       // The record holds the end of the replaced range and not its length: 500 + 200 = 700.
       EXPECT_EQ(I64(r, 272), 700);
       EXPECT_EQ(I32(r, 280), 1);
       EXPECT_TRUE(Zero(r, 284, 288));
     }},
    {"insertfile",
     [](TestDocument& doc) {
       TwoTracks(doc);
       // Track -1 stands for all tracks, so this clears the track selection before track 1 alone
       // is selected.
       doc.SelectTrack(-1, 0);
       doc.SelectTrack(1, 1);
       doc.SetSelection(1000, 1000, 0);
     },
     [](TestDocument& doc) {
       return Make<InsertFileCommand>("Effect", &doc, 1000, 0,
                                      List({{Shared().monoMerge.Get(), 0}, {Shared().other.Get(), 0}}).Get());
     },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 1000);
       // The length of the longest instance: the two hold 800 and 1500 frames.
       EXPECT_EQ(I64(r, 280), 1500);
     }},
    {"importfile", TwoTracksAndEmpty,
     [](TestDocument& doc) {
       // One empty track lies at the end, so the first instance fills track 2 and the second needs
       // a new track.
       return Make<ImportFileCommand>("Import", &doc, List({{Shared().other.Get(), 0}, {Shared().mono.Get(), 0}}).Get(), 0);
     },
     258, nullptr},
    {"recording",
     [](TestDocument& doc) {
       TwoTracks(doc);
       doc.SetSelection(300, 300, 0);
     },
     [](TestDocument& doc) {
       // The second take's track has gone since the take started.
       const LONG first = doc.TrackIdOfIndex(1);
       return Make<RecordingCommand>(nullptr, &doc,
                                     List({{Shared().monoMerge.Get(), first}, {Shared().other.Get(), 9999}}).Get());
     },
     876,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 300);
       EXPECT_EQ(I64(r, 272), 300);
       EXPECT_EQ(I64(r, 280), 1500);
       // The number of takes. Each take then has 292 bytes, its key first and its track index at
       // offset 288, so two takes end at 292 + 2 * 292 = 876.
       EXPECT_EQ(I32(r, 288), 2);
       StreamInstanceKey key{};
       Shared().monoMerge->GetKey(&key);
       EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 292), key.path);
       EXPECT_EQ(I32(r, 580), 1);
       Shared().other->GetKey(&key);
       EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 584), key.path);
       // The id given to the command is stored as the track's index, here 1.
       EXPECT_EQ(I32(r, 872), -1);
     }},
    {"transaction", TwoTracks,
     [](TestDocument& doc) {
       auto group = Make<TransactionCommand>("Record");
       ComPtr<IEditCommandList> list;
       group.As(&list);
       list->Add(Make<InsertTrackCommand>(nullptr, &doc, 1, -1).Get());
       // The setup makes only tracks 0 and 1, so track 2 exists only after the insert before it
       // has run. The children must stay in this order.
       list->Add(Make<OpenFileCommand>(nullptr, &doc, 2, 0, 0, Shared().mono.Get()).Get());
       return group;
     },
     258, nullptr},
};

class FileCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registration must come before the tests that replay a journal or make a command by name.
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(FileCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
  for (const char* name : {"openfile", "insertfile", "importfile", "recording", "transaction"}) {
    ComPtr<IEditCommand> made;
    EXPECT_EQ(CreateEditCommand(name, made.ReleaseAndGetAddressOf()), S_OK) << name;
  }
}

TEST_F(FileCommands, OpenFileKeepsTheEnvelopesInStep) {
  TestDocument doc;
  TwoTracksAndEmpty(doc);
  // On an empty track only the clip is made.
  auto onEmpty = Make<OpenFileCommand>(nullptr, &doc, 2, 0, 0, Shared().other.Get());
  ASSERT_EQ(doc.GetHistory()->Perform(onEmpty.Get(), 1), S_OK);
  // The only child is the clip: a track without material has no envelope content to move.
  EXPECT_EQ(Children(onEmpty.Get()), 1);
  EXPECT_EQ(doc.GetTrackExtent(2, 0), 1500);

  // Before the start of a track with material: the envelopes move from that start by the new
  // length plus the distance to it.
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(1, track.ReleaseAndGetAddressOf());
  track->SetStart(1000);
  auto before = Make<OpenFileCommand>(nullptr, &doc, 1, 400, 0, Shared().monoMerge.Get());
  ASSERT_EQ(doc.GetHistory()->Perform(before.Get(), 1), S_OK);
  ASSERT_EQ(Children(before.Get()), 2);
  auto* shift = Child<InsertEnvelopeRangeCommand>(before.Get(), 1);
  ASSERT_NE(shift, nullptr);
  EXPECT_EQ(shift->Range().start, 0);
  // The clip goes in at 400 and the old start is 1000, so the shift is the 800 new frames plus the
  // distance of 600. It begins at 0 because envelope positions count from the old track start.
  EXPECT_EQ(shift->Range().Length(), 800 + 600);

  // Replacing a range inside the material: shift by the new length, cut the replaced length.
  auto replace = Make<OpenFileCommand>(nullptr, &doc, 0, 1000, 400, Shared().monoMerge.Get());
  ASSERT_EQ(doc.GetHistory()->Perform(replace.Get(), 1), S_OK);
  // The children are the clip, the shift and the cut, in that order. Together they move the later
  // points by 800 - 400 = 400 frames.
  ASSERT_EQ(Children(replace.Get()), 3);
  EXPECT_EQ(Child<InsertEnvelopeRangeCommand>(replace.Get(), 1)->Range().Length(), 800);
  EXPECT_EQ(Child<DeleteEnvelopeRangeCommand>(replace.Get(), 2)->Range().Length(), 400);

  ComPtr<IEditCommandTarget> target;
  replace.As(&target);
  ComPtr<ITrack> got;
  EXPECT_EQ(target->GetTarget(IID_ITrack, got.ReleaseAndGetVoidAddressOf()), S_OK);
  ComPtr<ITrack> first;
  doc.GetMultiTrack()->GetTrack(0, first.ReleaseAndGetAddressOf());
  EXPECT_EQ(got.Get(), first.Get());
  // The target can be asked for as a track only; another interface is refused, and so is a null
  // result pointer.
  EXPECT_EQ(target->GetTarget(IID_IClip, got.ReleaseAndGetVoidAddressOf()), E_INVALIDARG);
  EXPECT_EQ(target->GetTarget(IID_ITrack, nullptr), E_POINTER);
}

TEST_F(FileCommands, InsertFileFillsSelectedTracksThenAppends) {
  {
    // A stereo take split into two instances with one selected track.
    TestDocument doc;
    TwoTracks(doc);
    doc.SelectTrack(-1, 0);
    // With only track 1 selected, the first instance goes there and the second finds no selected
    // track left, so it gets a new one.
    doc.SelectTrack(1, 1);
    doc.SetSelection(2000, 2000, 0);
    const DocumentState before = TakeState(doc);
    auto insert = Make<InsertFileCommand>("Effect", &doc, 2000, 0,
                                          List({{Shared().monoMerge.Get(), 0}, {Shared().mono.Get(), 0}}).Get());
    ASSERT_EQ(doc.GetHistory()->Perform(insert.Get(), 1), S_OK);
    EXPECT_EQ(doc.GetTrackCount(), 3);
    EXPECT_EQ(doc.GetTrackExtent(0, 0), 5000) << "an unselected track is passed over";
    EXPECT_EQ(doc.GetTrackExtent(1, 0), 3000 + 800);
    // Extent -1 gives the track's start and 0 its length, so the new track covers 2000 to 5000.
    EXPECT_EQ(doc.GetTrackExtent(2, -1), 2000) << "a new track starts where its clip goes";
    EXPECT_EQ(doc.GetTrackExtent(2, 0), 3000);
    int64_t start = 0, end = 0;
    doc.GetOrderedSelection(&start, &end);
    EXPECT_EQ(start, 2000);
    // The selection afterwards covers the longest instance: 2000 + 3000 = 5000.
    EXPECT_EQ(end, 5000);
    ComPtr<IEditCommandTarget> target;
    insert.As(&target);
    ComPtr<ITrack> last, third;
    EXPECT_EQ(target->GetTarget(IID_ITrack, last.ReleaseAndGetVoidAddressOf()), S_OK);
    doc.GetMultiTrack()->GetTrack(2, third.ReleaseAndGetAddressOf());
    // The command's target is the track that took the last instance.
    EXPECT_EQ(last.Get(), third.Get());
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    // Markers that were not in the first state are left out of the comparison, so it covers the
    // rest of the document.
    EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(doc), before), false, true), "");
  }
  {
    // Three instances with no track selected: three new tracks. Empty instances are passed over.
    TestDocument doc;
    TwoTracks(doc);
    doc.SelectTrack(-1, 0);
    // An instance of no frames, put between the others to show that it takes up no track: the next
    // instance lands on track 3 directly after track 2.
    ComPtr<IStreamInstance> empty = MakeInstance(0, 1);
    auto insert = Make<InsertFileCommand>(
        nullptr, &doc, 0, 0,
        List({{Shared().mono.Get(), 0}, {empty.Get(), 0}, {Shared().other.Get(), 0}, {Shared().stereo.Get(), 0}}).Get());
    ASSERT_EQ(doc.GetHistory()->Perform(insert.Get(), 1), S_OK);
    ASSERT_EQ(doc.GetTrackCount(), 5);
    EXPECT_EQ(doc.GetTrackExtent(2, 0), 3000);
    EXPECT_EQ(doc.GetTrackChannels(2), 1);
    EXPECT_EQ(doc.GetTrackExtent(3, 0), 1500);
    EXPECT_EQ(doc.GetTrackExtent(4, 0), 5000);
    EXPECT_EQ(static_cast<InsertFileCommand*>(insert.Get())->Longest(), 5000);
  }
}

TEST_F(FileCommands, InsertFileFailureLeavesNoClipsAndNoTracks) {
  TestDocument doc;
  TwoTracks(doc);
  doc.SelectTrack(-1, 0);
  const DocumentState before = TakeState(doc);
  // The second instance needs a 5.1 track, which a stereo document refuses.
  ComPtr<IStreamInstance> surround = MakeInstance(100, 6);
  auto insert = Make<InsertFileCommand>(nullptr, &doc, 0, 0,
                                        List({{Shared().mono.Get(), 0}, {surround.Get(), 0}}).Get());
  EXPECT_EQ(doc.GetHistory()->Perform(insert.Get(), 1), VS_E_TOO_MANY_TRACK_CHANNELS);
  EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(doc), before), false, true), "");
  // The first instance was already placed when the second failed. Its child must be undone and
  // also dropped from the list, so that the failed command holds nothing to undo later.
  EXPECT_EQ(Children(insert.Get()), 0);
}

TEST_F(FileCommands, ImportFillsTheEmptyTracksAtTheEnd) {
  struct Case {
    const char* name;
    // A negative value leaves the document without tracks.
    int existing;     // tracks with material first, then two empty ones
    LONG appendOnly;
    LONG tracksAfter;
    // Index of the track that takes the first instance; the others follow on the next tracks.
    LONG firstPlaced;
  };
  // Three instances are imported in each case. With tracks 1 and 2 empty, two of them fill those
  // and the third makes track 3, four in all. Append only leaves the empty tracks alone and adds
  // 3, 4 and 5, six in all.
  const Case cases[] = {
      {"last two empty", 1, 0, 4, 1},
      {"append only", 1, 1, 6, 3},
      {"empty document", -1, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc;
    if (c.existing >= 0) {
      ComPtr<ITrack> track;
      doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
      track->InsertClip(ClipOf(Shared().stereo.Get()).Get(), 0, 0);
      for (int i = 0; i < 2; ++i) doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
    }
    // A range and a selected track are set here so that the check below can tell that the import
    // clears the selection.
    doc.SetSelection(100, 200, 0);
    doc.SelectTrack(0, 1);
    auto import = Make<ImportFileCommand>(
        "Open", &doc,
        List({{Shared().other.Get(), 0}, {Shared().mono.Get(), 0}, {Shared().monoMerge.Get(), 0}}).Get(), c.appendOnly);
    ASSERT_EQ(doc.GetHistory()->Perform(import.Get(), 1), S_OK);
    EXPECT_EQ(doc.GetTrackCount(), c.tracksAfter);
    const int64_t lengths[] = {1500, 3000, 800};
    for (LONG i = 0; i < 3; ++i) {
      EXPECT_EQ(doc.GetTrackExtent(c.firstPlaced + i, 0), lengths[i]);
      EXPECT_EQ(doc.GetTrackExtent(c.firstPlaced + i, -1), 0);
    }
    // In the first case this track was made with two channels, so an empty track takes over the
    // channel count of its instance.
    EXPECT_EQ(doc.GetTrackChannels(c.firstPlaced + 1), 1);
    EXPECT_FALSE(doc.HasSelection());
    ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
    // Undo removes only the tracks that the import added; the empty ones it filled must still be
    // there.
    EXPECT_EQ(doc.GetTrackCount(), c.existing >= 0 ? 3 : 0);
    ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
    EXPECT_EQ(doc.GetTrackExtent(c.firstPlaced + 2, 0), 800);
  }
}

TEST_F(FileCommands, RecordingPlacesTakesOnTheirTracks) {
  TestDocument doc;
  TwoTracks(doc);
  doc.SetSelection(1000, 1000, 0);
  // A removed track's id gets a new track; the existing track gets its take at the selection.
  const LONG mono = doc.TrackIdOfIndex(1);
  auto take = Make<RecordingCommand>(nullptr, &doc,
                                     List({{Shared().monoMerge.Get(), mono}, {Shared().other.Get(), 424242}}).Get());
  ASSERT_EQ(doc.GetHistory()->Perform(take.Get(), 1), S_OK);
  ASSERT_EQ(doc.GetTrackCount(), 3);
  // The track's 3000 frames and the take's 800: the take is inserted at 1000 and writes over
  // nothing.
  EXPECT_EQ(doc.GetTrackExtent(1, 0), 3800);
  EXPECT_EQ(doc.GetTrackExtent(2, -1), 1000);
  EXPECT_EQ(doc.GetTrackExtent(2, 0), 1500);
  int64_t start = 0, end = 0;
  doc.GetOrderedSelection(&start, &end);
  EXPECT_EQ(start, 1000);
  // The longer take decides the end of the selection: 1000 + 1500 = 2500.
  EXPECT_EQ(end, 2500);
  ComPtr<IEditCommandTarget> target;
  take.As(&target);
  ComPtr<ITrack> none;
  // Takes can land on several tracks, and the command names none of them as its target.
  EXPECT_EQ(target->GetTarget(IID_ITrack, none.ReleaseAndGetVoidAddressOf()), E_NOTIMPL);

  // A take whose files are all empty changes nothing.
  ComPtr<IStreamInstance> empty = MakeInstance(0, 2);
  const DocumentState before = TakeState(doc);
  auto nothing = Make<RecordingCommand>(nullptr, &doc, List({{empty.Get(), mono}}).Get());
  // Execute is called directly here, so the command's own S_FALSE is seen and the history takes no
  // part.
  EXPECT_EQ(nothing->Execute(), S_FALSE);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

TEST_F(FileCommands, RecordingFailureUndoesWhatItDid) {
  TestDocument doc;
  TwoTracks(doc);
  const DocumentState before = TakeState(doc);
  ComPtr<IStreamInstance> surround = MakeInstance(100, 6);
  // Neither id belongs to a track, so each take needs a new one. The first is made and filled
  // before the six channels of the second are refused, and it must be gone again afterwards.
  auto take = Make<RecordingCommand>(nullptr, &doc,
                                     List({{Shared().monoMerge.Get(), 1234}, {surround.Get(), 5678}}).Get());
  EXPECT_EQ(doc.GetHistory()->Perform(take.Get(), 1), VS_E_TOO_MANY_TRACK_CHANNELS);
  EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(doc), before), false, true), "");
}

}  // namespace

namespace {

// A journal holding one recording of two takes, the first on track 1, with its record's offset.
struct RecordingJournal {
  std::vector<BYTE> bytes;
  // Offset of the record's first byte within bytes; the field offsets used in kRows are added to
  // it.
  size_t record = 0;
};

// The tracks are made before the journal starts, so the journal doesn't hold them. A document that
// replays it must call TwoTracks first.
RecordingJournal JournalOfTake() {
  TestDocument doc;
  TwoTracks(doc);
  EXPECT_EQ(doc.StartJournal(), S_OK);
  auto take = Make<RecordingCommand>(nullptr, &doc, List({{Shared().monoMerge.Get(), doc.TrackIdOfIndex(1)},
                                                          {Shared().other.Get(), 9999}}).Get());
  EXPECT_EQ(doc.GetHistory()->Perform(take.Get(), 1), S_OK);
  RecordingJournal journal;
  std::ifstream in(doc.JournalPath(), std::ios::binary);
  journal.bytes.assign(std::istreambuf_iterator<char>(in), {});
  StreamInstanceKey key{};
  Shared().monoMerge->GetKey(&key);
  const std::string path(key.path);
  const auto at = std::search(journal.bytes.begin(), journal.bytes.end(), path.begin(), path.end());
  // The first take's path lies 292 bytes into the record, so the record starts that far before the
  // match.
  journal.record = static_cast<size_t>(at - journal.bytes.begin()) - 292;
  return journal;
}

}  // namespace

TEST_F(FileCommands, RecordingRecordsAreCheckedAgainstTheirChunk) {
  const RecordingJournal original = JournalOfTake();
  struct Case {
    const char* name;
    std::function<void(std::vector<BYTE>&, size_t)> change;
    // False when the whole replay must fail, as opposed to a take that is merely passed over.
    bool replays;
    LONG tracks;
  };
  // The count is a little-endian number at offset 288. A count of 3 would need 292 + 3 * 292 =
  // 1168 bytes where the record has 876. Setting the top byte to 0x7F gives 0x7F000002, and that
  // times 292 no longer fits in 32 bits. In both cases the replay must stop before it places a
  // take.
  const Case cases[] = {
      {"as written", [](std::vector<BYTE>&, size_t) {}, true, 3},
      {"count beyond the chunk", [](std::vector<BYTE>& b, size_t r) { b[r + 288] = 3; }, false, 2},
      {"huge count", [](std::vector<BYTE>& b, size_t r) { b[r + 291] = 0x7F; }, false, 2},
      // The first take's instance is no longer in the store: the second is still placed.
      {"missing instance", [](std::vector<BYTE>& b, size_t r) { b[r + 292 + 1] ^= 0x20; }, true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case changes its own copy, so that no change carries over into the next.
    std::vector<BYTE> bytes = original.bytes;
    c.change(bytes, original.record);
    const std::string path = vs::testing::TestPath("recording-journal.tmp");
    {
      // The inner block closes the stream, so the file is fully written before ResumeJournal opens
      // it.
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TestDocument rebuilt;
    TwoTracks(rebuilt);
    const HRESULT result = rebuilt.ResumeJournal(path);
    EXPECT_EQ(result >= 0, c.replays);
    EXPECT_EQ(rebuilt.GetTrackCount(), c.tracks);
    // Track 1 grows by 800 only when the first take is found. With its key changed the track stays
    // at 3000, while the second take still gets track 2.
    EXPECT_EQ(rebuilt.GetTrackExtent(1, 0), std::string(c.name) == "as written" ? 3800 : 3000);
    if (c.tracks == 3) EXPECT_EQ(rebuilt.GetTrackExtent(2, 0), 1500);
  }
}

TEST_F(FileCommands, AnUnreadableInstanceRollsTheImportBack) {
  TestDocument doc;
  TwoTracks(doc);
  ComPtr<IStreamInstance> broken = MakeInstance(400, 1, 44100, 16, 51);
  char data[MAX_PATH] = {};
  broken->GetDataFileName(data, MAX_PATH - 1);
  // Only the data file is deleted and the instance object lives on, so the failure comes when the
  // import uses it and not while the list is built. The assertion makes sure that there was a file
  // to delete.
  ASSERT_TRUE(std::filesystem::remove(data));
  const DocumentState before = TakeState(doc);
  // Append only gives each instance a new track, and the readable one comes first, so there is a
  // finished track to roll back when the second fails.
  auto import = Make<ImportFileCommand>("Open", &doc, List({{Shared().mono.Get(), 0}, {broken.Get(), 0}}).Get(), 1);
  EXPECT_LT(doc.GetHistory()->Perform(import.Get(), 1), 0);
  EXPECT_EQ(Difference(before, WithoutAddedMarkers(TakeState(doc), before), false, true), "");
}
