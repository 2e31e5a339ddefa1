// The clip and track-insertion commands on a real engine multitrack: every command performed,
// undone, redone and rebuilt from its journal record, with exact state equality; their records'
// bytes; and their edge cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "common/format/audio_format.h"
#include "editor/document/clip_commands.h"
#include "editor/document/journal_chunks.h"
#include "editor/document/journal_files.h"
#include "editor/document/testing/document_state.h"
#include "editor/document/testing/test_document.h"
#include "editor/document/tests/command_table.h"
#include "editor/document/track_commands.h"
#include "testing/test_support.h"

using namespace vs::editortest;

namespace {

// Offsets count from the start of the record: size in bytes 0 and 1, name from 2, caption from
// 130, and the command's own fields from 258. The commands run on the two tracks of the fixture,
// 5000 stereo frames on track 0 and 3000 mono frames on track 1.
const CommandRow kRows[] = {
    {"insertclip", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       c.Attach(new InsertClipCommand("Paste", &doc, 0, 1000, 0, ClipOf(Shared().other.Get()).Get()));
       return c;
     },
     552,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       // The record stores start and end, not start and length; a length of 0 at 1000 gives 1000
       // twice.
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 1000);
       EXPECT_EQ(I32(r, 280), 0);
       EXPECT_EQ(static_cast<uint32_t>(I32(r, 284)), 0x80000000u);
       // The name of the clip file fills the 260 bytes from 288 to 547, and it must be one of the
       // program's own temporary files.
       EXPECT_TRUE(IsOwnTemporaryFile(reinterpret_cast<const char*>(r.data() + 288)));
       EXPECT_TRUE(Zero(r, 548, 552));
     }},
    {"deleteclip", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       // The length is negative, so the range runs back from 1000 to 600; the record holds it in
       // order, 600 then 1000.
       c.Attach(new DeleteClipCommand("Delete", &doc, 0, 1000, -400));
       return c;
     },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 600);
       EXPECT_EQ(I64(r, 272), 1000);
       EXPECT_EQ(I32(r, 280), 0);
       EXPECT_TRUE(Zero(r, 284, 288));
     }},
    {"trimclip", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       // Starting at 500 with a length of 2000, the stored end is 2500.
       c.Attach(new TrimClipCommand("Trim", &doc, 1, 500, 2000));
       return c;
     },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 500);
       EXPECT_EQ(I64(r, 272), 2500);
       EXPECT_EQ(I32(r, 280), 1);
     }},
    {"createclip", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       c.Attach(new CreateClipCommand("Record", &doc, 1, 100, 0, Shared().monoMerge.Get()));
       return c;
     },
     576,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 260));
       // The record refers to the stream by the path in its key, so the expected text is taken
       // from the instance itself.
       StreamInstanceKey key{};
       Shared().monoMerge->GetKey(&key);
       EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 260), key.path);
       EXPECT_EQ(I64(r, 552), 100);
       EXPECT_EQ(I64(r, 560), 100);
       EXPECT_EQ(I32(r, 568), 1);
       EXPECT_EQ(I32(r, 572), 0);
     }},
    {"mergeclip", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       // Same layout as createclip: 200 plus 300 gives the end 500 at byte 560, and the last
       // argument, 1, lands at byte 572, where createclip has 0.
       c.Attach(new MergeClipCommand("Merge", &doc, 1, 200, 300, Shared().monoMerge.Get(), 1));
       return c;
     },
     576,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 552), 200);
       EXPECT_EQ(I64(r, 560), 500);
       EXPECT_EQ(I32(r, 572), 1);
     }},
    {"inserttrack", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       c.Attach(new InsertTrackCommand("Insert Track", &doc, 1, 0));
       return c;
     },
     264,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(r[258] | r[259] << 8, 1);
       EXPECT_EQ(I32(r, 260), 0);
     }},
    {"appendtrack", TwoTracks,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> c;
       c.Attach(new AppendTrackCommand("Add Track", &doc, 2));
       return c;
     },
     260,
     [](const std::vector<BYTE>& r) { EXPECT_EQ(r[258] | r[259] << 8, 2); }},
};

// Calling Shared here sets the store folder before a test makes a stream instance of its own, as
// the format conversion test does.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

// One test covers the whole table, so the runner's trace names the row that failed. A failed
// ASSERT returns from the runner for that row, and the loop goes on with the next.
TEST_F(Commands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

// A range given backwards is put in order before the command runs: 1000 and -400 become 600 to
// 1000. Deleting those 400 frames shortens the track from 5000 to 4600, and the track is selected
// afterwards.
TEST_F(Commands, DeleteClipOrdersItsRange) {
  TestDocument doc;
  TwoTracks(doc);
  ComPtr<IEditCommand> command;
  command.Attach(new DeleteClipCommand("Delete", &doc, 0, 1000, -400));
  auto* clip = static_cast<DeleteClipCommand*>(command.Get());
  EXPECT_EQ(clip->Range().start, 600);
  EXPECT_EQ(clip->Range().end, 1000);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 4600);
  EXPECT_TRUE(doc.IsTrackSelected(0));
}

// Content at another sample rate is rendered before it goes in. The clip's 4800 frames at 48000 Hz
// last a tenth of a second, which is 4410 frames at 44100 Hz; pasted at 5000, the end of the
// track, they take it to 9410.
TEST_F(Commands, InsertClipConvertsToTheDocumentFormat) {
  TestDocument doc;
  TwoTracks(doc);
  ComPtr<IStreamInstance> high = MakeInstance(4800, 2, 48000, 16, 9);
  ComPtr<IClip> given = ClipOf(high.Get(), 48000, 16);
  ComPtr<IEditCommand> command;
  command.Attach(new InsertClipCommand("Paste", &doc, 0, 5000, 0, given.Get()));
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  auto* insert = static_cast<InsertClipCommand*>(command.Get());
  EXPECT_EQ(doc.host.renders, 1);
  EXPECT_NE(insert->Content(), given.Get()) << "a new container of rendered instances";
  ClipFormat format;
  insert->Content()->GetFormat(&format);
  EXPECT_EQ(format.sampleRate, 44100u);
  EXPECT_EQ(doc.GetTrackExtent(0, 0), 5000 + 4410);

  // Same format: the given container itself goes in, and nothing is rendered.
  ComPtr<IClip> same = ClipOf(Shared().other.Get());
  ComPtr<IEditCommand> plain;
  plain.Attach(new InsertClipCommand("Paste", &doc, 0, 0, 0, same.Get()));
  ASSERT_EQ(doc.GetHistory()->Perform(plain.Get(), 1), S_OK);
  EXPECT_EQ(static_cast<InsertClipCommand*>(plain.Get())->Content(), same.Get());
  EXPECT_EQ(doc.host.renders, 1);
}

// Undo and Redo save the command again, yet the file's name and write time stay as they were, and
// the newest record still names it at byte 288. The inner block destroys the document and the
// command, so the last check sees what they leave behind.
TEST_F(Commands, InsertClipWritesItsClipFileOnce) {
  std::string clipFile;
  {
    TestDocument doc;
    TwoTracks(doc);
    ASSERT_EQ(doc.StartJournal(), S_OK);
    ComPtr<IEditCommand> command;
    command.Attach(new InsertClipCommand("Paste", &doc, 0, 10, 0, ClipOf(Shared().other.Get()).Get()));
    ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
    auto* insert = static_cast<InsertClipCommand*>(command.Get());
    clipFile = insert->ClipFileName();
    ASSERT_FALSE(clipFile.empty());
    const auto written = std::filesystem::last_write_time(clipFile);
    doc.GetHistory()->Undo();
    doc.GetHistory()->Redo();  // saves the command a second time
    EXPECT_EQ(insert->ClipFileName(), clipFile);
    EXPECT_EQ(std::filesystem::last_write_time(clipFile), written);
    const std::vector<BYTE> record = LastRecord(doc.JournalPath());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 288)), clipFile);
  }
  EXPECT_FALSE(std::filesystem::exists(clipFile)) << "the command deletes its clip file";
}

TEST_F(Commands, InsertClipRecordsNamingForeignFilesAreRefused) {
  TestDocument doc;
  TwoTracks(doc);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ComPtr<IEditCommand> command;
  command.Attach(new InsertClipCommand("Paste", &doc, 0, 10, 0, ClipOf(Shared().other.Get()).Get()));
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  const std::string journal = doc.JournalPath();
  const std::string clipFile = static_cast<InsertClipCommand*>(command.Get())->ClipFileName();
  // A file outside the temporary folder, and a link inside it, named by the record instead.
  const std::string outside = vs::testing::TestPath("precious.dat");
  vs::testing::WriteFile(outside, "keep me");
  // The link sits beside the real clip file, so its folder does not tell it apart.
  const std::string link = std::filesystem::path(clipFile).parent_path().string() + "/QNlink.tmp";
  std::filesystem::create_symlink(outside, link);
  for (const std::string& name : {outside, link}) {
    SCOPED_TRACE(name);
    const std::string copy = vs::testing::TestPath("foreign.tmp");
    std::filesystem::copy_file(journal, copy, std::filesystem::copy_options::overwrite_existing);
    {
      const std::vector<BYTE> record = LastRecord(copy);
      std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(static_cast<std::streamoff>(std::filesystem::file_size(copy) - record.size() + 288));
      // The field is written at its full 260 bytes with zeros after the name, so nothing of the
      // old name remains behind a shorter one.
      std::string field(260, '\0');
      field.replace(0, name.size(), name);
      f.write(field.data(), 260);
    }
    {
      // A command deletes its clip file when it is destroyed, so the rebuilt document must be gone
      // before the two checks below mean anything.
      TestDocument rebuilt;
      TwoTracks(rebuilt);
      EXPECT_EQ(rebuilt.ResumeJournal(copy), E_FAIL);
    }
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
}

TEST_F(Commands, RangesBeyondTheEngineEndTheReadableJournal) {
  // One flipped bit of a range's start or end: the record before it replays, the file is cut back
  // to it, and the damaged command never runs.
  struct Field {
    const char* command;
    size_t at;
  };
  // In the deleteclip, trimclip and insertclip records the start is at 264 and the end at 272; in
  // createclip and mergeclip they are at 552 and 560.
  const Field fields[] = {{"deleteclip", 264}, {"deleteclip", 272}, {"trimclip", 264}, {"createclip", 552},
                          {"mergeclip", 560}, {"insertclip", 264}};
  for (const Field& field : fields) {
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kRows) {
      if (std::string(r.name) == field.command) row = &r;
    }
    ASSERT_NE(row, nullptr);
    RunBoundedPositionRow(*row, field.at);
  }
}

// The runner finds the last chunk from the row's recordSize, so a wrong size in the table would
// make it alter the wrong bytes.
TEST_F(Commands, ShortRecordsFailTheirLoad) {
  for (const CommandRow& row : kRows) RunShortRecordRow(row);
}

// The document has tracks 0 and 1, so 2 is one past the end and -1 lies before the first; a
// command with no document at all gives the same result. Execute is called directly, outside the
// history.
TEST_F(Commands, MissingTracksGiveTrackOutOfRange) {
  TestDocument doc;
  TwoTracks(doc);
  const HRESULT outOfRange = static_cast<HRESULT>(0x83E80001u);
  ComPtr<IEditCommand> command;
  command.Attach(new DeleteClipCommand("Delete", &doc, 2, 0, 10));
  EXPECT_EQ(command->Execute(), outOfRange);
  command.Attach(new TrimClipCommand("Trim", &doc, -1, 0, 10));
  EXPECT_EQ(command->Execute(), outOfRange);
  command.Attach(new CreateClipCommand("Record", nullptr, 0, 0, 10, Shared().mono.Get()));
  EXPECT_EQ(command->Execute(), outOfRange);
}

TEST_F(Commands, TrackInsertionCases) {
  struct Case {
    const char* name;
    bool surround;
    WORD channels;
    LONG index;  // -2: appendtrack
    HRESULT result;
  };
  const Case cases[] = {
      {"six channels on stereo", false, 6, -2, VS_E_TOO_MANY_TRACK_CHANNELS},
      {"six channels on 5.1", true, 6, -2, S_OK},
      {"three channels on 5.1", true, 3, -2, E_NOTIMPL},
      {"four channels on 5.1", true, 4, -1, E_NOTIMPL},
      {"mono insert at 0", false, 1, 0, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDocument doc(44100, 16, c.surround);
    TwoTracks(doc);
    ComPtr<IEditCommand> command;
    if (c.index == -2) command.Attach(new AppendTrackCommand("Add Track", &doc, c.channels));
    else command.Attach(new InsertTrackCommand("Insert", &doc, c.channels, c.index));
    EXPECT_EQ(doc.GetHistory()->Perform(command.Get(), 1), c.result);
    EXPECT_EQ(doc.GetTrackCount(), c.result == S_OK ? 3 : 2);
  }
}

TEST_F(Commands, InsertTrackSelectionAndLabels) {
  TestDocument doc;
  TwoTracks(doc);
  ComPtr<ITrack> third;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, third.ReleaseAndGetAddressOf(), -1);
  MarkerRecord label;
  doc.GetTrackLabel(2, &label);
  doc.Set(&label, 0);
  // With -1 for the index this selects the three tracks at once, so the loop below can tell
  // whether an insert clears the selection.
  doc.SelectTrack(-1, 1);

  // -1 behaves as appendtrack but keeps the other tracks selected.
  ComPtr<IEditCommand> atEnd;
  atEnd.Attach(new InsertTrackCommand("Insert", &doc, 2, -1));
  ASSERT_EQ(doc.GetHistory()->Perform(atEnd.Get(), 1), S_OK);
  for (LONG i = 0; i < 4; ++i) EXPECT_TRUE(doc.IsTrackSelected(i)) << i;
  doc.GetHistory()->Undo();

  ComPtr<IEditCommand> first;
  first.Attach(new InsertTrackCommand("Insert", &doc, 1, 0));
  // Counted after the undone insert, whose label is still there, so that label is not taken for
  // the new command's.
  const size_t markersBefore = doc.Markers().size();
  ASSERT_EQ(doc.GetHistory()->Perform(first.Get(), 1), S_OK);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(0, track.ReleaseAndGetAddressOf());
  EXPECT_EQ(track.Get(), static_cast<InsertTrackCommand*>(first.Get())->Track());
  EXPECT_TRUE(doc.IsTrackSelected(0));
  // Numbered after the label records (three, plus the undone insert's), not the position.
  ASSERT_EQ(doc.Markers().size(), markersBefore + 1);
  EXPECT_STREQ(doc.Markers().back().name, "Track5");
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc.GetTrackCount(), 3);
  // Track 0 ends up selected and track 1 not, although both were selected earlier: undoing this
  // insert does not bring that selection back.
  EXPECT_TRUE(doc.IsTrackSelected(0));
  EXPECT_FALSE(doc.IsTrackSelected(1));
  EXPECT_EQ(doc.Markers().size(), markersBefore + 1) << "the label stays when undone";
  ASSERT_EQ(doc.GetHistory()->Redo(), S_OK);
  EXPECT_EQ(doc.Markers().size(), markersBefore + 1) << "Redo adds none";

  // A track that already has a label gets no second one.
  ComPtr<IEditCommand> labelled;
  labelled.Attach(new AppendTrackCommand("Add Track", &doc, 2));
  // Executed directly rather than through the history, so Undo and Redo are called on the command
  // too. The count taken after Execute already includes the new track's label, and Redo must leave
  // it unchanged.
  ASSERT_EQ(labelled->Execute(), S_OK);
  const size_t count = doc.Markers().size();
  labelled->Undo();
  labelled->Redo();
  EXPECT_EQ(doc.Markers().size(), count);
  EXPECT_TRUE(doc.IsTrackSelected(doc.GetTrackCount() - 1));
  EXPECT_FALSE(doc.IsTrackSelected(0)) << "appendtrack deselects the others";
}

}  // namespace
