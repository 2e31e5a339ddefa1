// The track property and mixing commands: the command table, the stored form of mix values, the
// document properties' record and the refusals of missing video files, tracks and mix indices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "editor/document/property_commands.h"
#include "editor/document/tests/command_table.h"
#include "testing/test_support.h"

using namespace vs::editortest;

namespace {

// The one code these tests expect both for a track index that names no track and for a mix index
// outside the track's values.
constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);

// The result of GetTrack is dropped, so callers must pass an index that exists.
ComPtr<ITrack> TrackAt(TestDocument& doc, LONG index) {
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

// Writes straight to the engine track and past the history, so the value belongs to the starting
// state and leaves no undo step.
void SetMix(TestDocument& doc, LONG track, LONG index, float value) {
  ComPtr<ITrackMixSource> mix;
  TrackAt(doc, track).As(&mix);
  mix->SetParam(index, value);
}

// Two tracks; track 0 carries its own mix values, cut-off and ids.
void Mixed(TestDocument& doc) {
  TwoTracks(doc);
  // In the record this becomes 7071: 0.70710678 * 10000 is 7071.0678, and the fraction is cut off.
  SetMix(doc, 0, 0, 0.70710678f);
  SetMix(doc, 0, 1, -0.25f);
  SetMix(doc, 0, 2, 0.5f);
  ComPtr<ITrack> track = TrackAt(doc, 0);
  track->SetLfeCutoff(90);
  track->SetLfeFilter(1);
  TrackProperties ids;
  ids.values[0] = 0x123456;
  ids.values[1] = 7;
  track->SetProperties(&ids);
}

// Each row gives the command's name, the document it starts from, a maker for the command, the
// exact record size in bytes and the checks on the record's fields. Offsets in the checks count
// from the start of the record. Both table tests walk all rows, so a new command needs just a row
// to be covered by them.
const CommandRow kRows[] = {
    {"trackproperty", Mixed,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> command = Make<TrackPropertyCommand>(&doc);
       // Track 0 is the source and track 1 the target. The cast is needed because the pointer is
       // held as IEditCommand.
       static_cast<TrackPropertyCommand*>(command.Get())->SetFromTrack(1, TrackAt(doc, 0).Get());
       return command;
     },
     960,
     [](const std::vector<BYTE>& r) {
       // The first entry starts at 264, and the bytes before it from 258 on must be zero. The two
       // entries take 344 bytes each: 264 + 344 = 608 for the old one, and 608 + 344 = 952 for the
       // words after them.
       EXPECT_TRUE(Zero(r, 258, 264));
       // The new entry: the source's mix values (truncated), the target's own label.
       EXPECT_EQ(I32(r, 264 + 284), 7071);
       // Mix values start at 284 within an entry and take four bytes each, so index 2 lies at 284
       // + 2 * 4 = 292. This index has its own stored form: 0.5 is kept as -5000, not as 5000.
       EXPECT_EQ(I32(r, 264 + 292), -5000);
       EXPECT_EQ(I32(r, 264 + 304), 90);
       EXPECT_EQ(I32(r, 264 + 320), 0x123456);
       EXPECT_TRUE(Zero(r, 264 + 340, 264 + 344));
       // Mixed leaves the mix values of track 1 alone, so its level is still 1.0, stored as 10000.
       EXPECT_EQ(I32(r, 608 + 284), 10000) << "the old entry: the target's level";
       EXPECT_EQ(I32(r, 952), 1);
       EXPECT_TRUE(Zero(r, 956, 960));
     }},
    {"changeproperty", Mixed,
     [](TestDocument& doc) {
       ComPtr<IEditCommand> command = Make<ChangePropertyCommand>(nullptr, &doc);
       // The new state starts out equal to the document, so a row sets just the fields it wants
       // changed.
       auto& state = static_cast<ChangePropertyCommand*>(command.Get())->NewState();
       state.masterVolume = 5000;
       // The state holds mix values in their stored integer form, so this is 2500 and not 0.25. It
       // lands at 284 + 3 * 4 = 296 of the second entry.
       state.tracks[1].entry.mix[3] = 2500;
       state.tracks[1].entry.startPosition = 300;
       std::snprintf(state.tracks[0].entry.label.name, 256, "Drums");
       return command;
     },
     528 + 2 * 344,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 520)) << "no video file";
       EXPECT_EQ(I32(r, 520), 5000);
       // The number of track entries that follow the fixed 528 bytes. With two tracks the record
       // is 528 + 2 * 344 = 1216 bytes long.
       EXPECT_EQ(I32(r, 524), 2);
       EXPECT_EQ(I32(r, 528 + 8), 0) << "the label's track field holds the index";
       EXPECT_STREQ(reinterpret_cast<const char*>(r.data() + 528 + 28), "Drums");
       EXPECT_EQ(I32(r, 528 + 344 + 8), 1);
       EXPECT_EQ(I32(r, 528 + 344 + 296), 2500);
       // The start position takes eight bytes. The second entry begins at 528 + 344 = 872, which
       // puts the field at 1184, a multiple of eight.
       EXPECT_EQ(I64(r, 528 + 344 + 312), 300);
     }},
    {"changemastervolume", TwoTracks,
     [](TestDocument& doc) { return Make<ChangeMasterVolumeCommand>("Master Volume", &doc, 2500, 10000); }, 268,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 260));
       // The new value comes before the old one, in the order of the constructor's arguments.
       EXPECT_EQ(I32(r, 260), 2500);
       EXPECT_EQ(I32(r, 264), 10000);
     }},
    {"changemixingparam", TwoTracks,
     [](TestDocument& doc) { return Make<ChangeMixingParamCommand>(nullptr, &doc, 1, 4, 0.3f, 0.0f); }, 276,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I32(r, 260), 1);
       EXPECT_EQ(I32(r, 264), 4);
       // This command records its values as floats, not in the integer form, so they must come
       // back bit for bit. Mix index 4 is the highest one accepted; index 5 is refused in
       // MissingTracksAndMixIndicesFail.
       EXPECT_EQ(F32(r, 268), 0.3f);
       EXPECT_EQ(F32(r, 272), 0.0f);
     }},
    {"changecutofffreqparam", TwoTracks,
     [](TestDocument& doc) { return Make<ChangeCutoffFreqParamCommand>(nullptr, &doc, 0, 100, 80, 1, 0); }, 280,
     [](const std::vector<BYTE>& r) {
       // Track first, then the new and old frequency, then the two filter values, again in
       // constructor order.
       EXPECT_EQ(I32(r, 260), 0);
       EXPECT_EQ(I32(r, 264), 100);
       EXPECT_EQ(I32(r, 268), 80);
       EXPECT_EQ(I32(r, 272), 1);
       EXPECT_EQ(I32(r, 276), 0);
     }},
};

class PropertyCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(PropertyCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(PropertyCommands, ShortRecordsFailTheirLoad) {
  for (const CommandRow& row : kRows) RunShortRecordRow(row);
}

TEST_F(PropertyCommands, StoredMixValues) {
  EXPECT_EQ(StoredMixValue(0, 0.70710678f), 7071);
  // Index 2 changes sign on its way into the record, while index 1 below keeps the sign it has.
  EXPECT_EQ(StoredMixValue(2, 0.5f), -5000);
  EXPECT_EQ(MixValueFromStored(2, -5000), 0.5f);
  EXPECT_EQ(StoredMixValue(1, -0.25f), -2500);
  // Rounding to six decimals first keeps a value just below a step on it.
  EXPECT_EQ(StoredMixValue(0, 0.29999998f), 3000);
}

// The stored form of 0.123456789 is 1234, so an undo built from the record's integers would bring
// back about 0.1234. The comparison passes when the command keeps the old values at full
// precision.
TEST_F(PropertyCommands, TrackPropertyUndoRestoresExactValues) {
  TestDocument doc;
  Mixed(doc);
  SetMix(doc, 1, 0, 0.123456789f);  // finer than the stored form
  const DocumentState before = TakeState(doc);
  ComPtr<IEditCommand> command = Make<TrackPropertyCommand>(&doc);
  ASSERT_EQ(static_cast<TrackPropertyCommand*>(command.Get())->SetFromTrack(1, TrackAt(doc, 0).Get()), S_OK);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

// A command with nothing to change still succeeds. Track 0 holds 0.70710678, which writing back
// the stored 7071 would alter, so unchanged fields must not be written at all.
TEST_F(PropertyCommands, ChangePropertyWithoutChangesTouchesNothing) {
  TestDocument doc;
  Mixed(doc);
  const DocumentState before = TakeState(doc);
  ComPtr<IEditCommand> command = Make<ChangePropertyCommand>(nullptr, &doc);
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  EXPECT_EQ(static_cast<ChangePropertyCommand*>(command.Get())->Changed(), 0);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

TEST_F(PropertyCommands, RecordOfADocumentWithoutTracks) {
  TestDocument doc;
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ComPtr<IEditCommand> command = Make<ChangePropertyCommand>(nullptr, &doc);
  static_cast<ChangePropertyCommand*>(command.Get())->NewState().masterVolume = 8000;
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  const std::vector<BYTE> record = LastRecord(doc.JournalPath());
  // 872 is 528 + 344: with a count of zero the record still has room for one entry, which stays
  // all zero.
  ASSERT_EQ(record.size(), 872u);
  EXPECT_EQ(I32(record, 524), 0);
  EXPECT_TRUE(Zero(record, 528, 872));
}

// The journal of one changeproperty with its count word replaced.
std::string WithCount(TestDocument& doc, int32_t count) {
  const std::string copy = vs::testing::TestPath("count.tmp");
  std::filesystem::copy_file(doc.JournalPath(), copy, std::filesystem::copy_options::overwrite_existing);
  const uint64_t size = std::filesystem::file_size(copy);
  // Opening for both input and output keeps the copied bytes; output alone would empty the file.
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  // The record is the last thing in the journal, so it starts 1216 bytes before the end, and its
  // count word lies 524 bytes further on.
  f.seekp(static_cast<std::streamoff>(size - (528 + 2 * 344) + 524));
  const char bytes[4] = {static_cast<char>(count), static_cast<char>(count >> 8), static_cast<char>(count >> 16),
                         static_cast<char>(count >> 24)};
  f.write(bytes, 4);
  // The stream closes as the function returns, so the new bytes are in the file before the caller
  // opens it.
  return copy;
}

TEST_F(PropertyCommands, ChangePropertyCountsBeyondTheirChunkAreRefused) {
  TestDocument doc;
  Mixed(doc);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<ChangePropertyCommand>(nullptr, &doc).Get(), 1), S_OK);
  // 3 is one more than the two entries present, -1 is negative, and the last two are the extremes
  // of the type, where count * 344 no longer fits in 32 bits.
  for (int32_t count : {3, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)}) {
    SCOPED_TRACE(count);
    TestDocument rebuilt;
    // The rebuilt document starts from the same state as the journaled one, which leaves the count
    // as the reason for the refusal.
    Mixed(rebuilt);
    EXPECT_EQ(rebuilt.ResumeJournal(WithCount(doc, count)), E_FAIL);
  }
}

TEST_F(PropertyCommands, MissingVideoFiles) {
  TestDocument doc;
  Mixed(doc);
  const std::string video = vs::testing::TestPath("clip.avi");
  vs::testing::WriteFile(video, "video");
  // Set directly on the document, past the command, so that the missing file becomes the old path
  // that the undo must restore.
  doc.SetVideoFile("/nonexistent/gone.avi", 0);
  ComPtr<IEditCommand> command = Make<ChangePropertyCommand>(nullptr, &doc);
  auto* change = static_cast<ChangePropertyCommand*>(command.Get());
  change->NewState().videoPath = video;
  change->NewState().masterVolume = 3000;
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  EXPECT_EQ(doc.GetVideoPath(), video);
  // Undo brings back a path that names no file: refused before anything changes.
  const DocumentState after = TakeState(doc);
  EXPECT_EQ(doc.GetHistory()->Undo(), VS_E_VIDEO_FILE_MISSING);
  EXPECT_EQ(Difference(after, TakeState(doc)), "");

  ComPtr<IEditCommand> missing = Make<ChangePropertyCommand>(nullptr, &doc);
  static_cast<ChangePropertyCommand*>(missing.Get())->NewState().videoPath = "/nonexistent/other.avi";
  // A valid change beside the bad path: it must not be applied either, so the path has to be
  // checked before the first write.
  static_cast<ChangePropertyCommand*>(missing.Get())->NewState().masterVolume = 100;
  EXPECT_EQ(doc.GetHistory()->Perform(missing.Get(), 1), VS_E_VIDEO_FILE_MISSING);
  EXPECT_EQ(Difference(after, TakeState(doc)), "");
}

TEST_F(PropertyCommands, CutoffIsKeptWithinItsRange) {
  TestDocument doc;
  TwoTracks(doc);
  LONG hertz = 0;
  // The new frequency comes first: 150 is brought down to 120, and below 50 is brought up to 80.
  // The command succeeds in both cases instead of refusing the value.
  ASSERT_EQ(doc.GetHistory()->Perform(Make<ChangeCutoffFreqParamCommand>(nullptr, &doc, 0, 150, 120, 1, 1).Get(), 1), S_OK);
  TrackAt(doc, 0)->GetLfeCutoff(&hertz);
  EXPECT_EQ(hertz, 120);
  ASSERT_EQ(doc.GetHistory()->Perform(Make<ChangeCutoffFreqParamCommand>(nullptr, &doc, 0, 50, 120, 1, 1).Get(), 1), S_OK);
  TrackAt(doc, 0)->GetLfeCutoff(&hertz);
  EXPECT_EQ(hertz, 80);
}

TEST_F(PropertyCommands, MissingTracksAndMixIndicesFail) {
  TestDocument doc;
  Mixed(doc);
  const DocumentState before = TakeState(doc);
  ComPtr<IEditCommand> orphan = Make<TrackPropertyCommand>(&doc);
  static_cast<TrackPropertyCommand*>(orphan.Get())->SetFromTrack(5, TrackAt(doc, 0).Get());
  // Mix indices just past either end of 0 to 4, a track index equal to the track count, commands
  // made without arguments, one never given a target, and one aimed at track 5 of two.
  const ComPtr<IEditCommand> commands[] = {
      Make<ChangeMixingParamCommand>(nullptr, &doc, 0, 5, 0.5f, 1.0f),
      Make<ChangeMixingParamCommand>(nullptr, &doc, 0, -1, 0.5f, 1.0f),
      Make<ChangeMixingParamCommand>(nullptr, &doc, 2, 0, 0.5f, 1.0f),
      Make<ChangeMixingParamCommand>(),
      Make<ChangeCutoffFreqParamCommand>(),
      Make<TrackPropertyCommand>(&doc),
      orphan,
  };
  for (const auto& command : commands) EXPECT_EQ(doc.GetHistory()->Perform(command.Get(), 1), kTrackOutOfRange);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

}  // namespace
