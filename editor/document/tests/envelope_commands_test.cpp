// The envelope commands on a real engine multitrack: the command table, and the point and range
// cases that catch faults in relative positions, saved values and the range ends.
#include <gtest/gtest.h>

#include "editor/document/edit_command_registry.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/tests/command_table.h"

using namespace vs::editortest;

namespace {

constexpr HRESULT kTrackOutOfRange = static_cast<HRESULT>(0x83E80001u);

// Two tracks with points: track 0 level at 100 (0.25) and 2000 (0.75), its pan at 3000 (-0.5);
// track 1 LFE at 500 (0.9).
void WithPoints(TestDocument& doc) {
  TwoTracks(doc);
  doc.GetTrackEnvelope(0, 0)->InsertPoint(100, 0.25f);
  doc.GetTrackEnvelope(0, 0)->InsertPoint(2000, 0.75f);
  doc.GetTrackEnvelope(0, 1)->InsertPoint(3000, -0.5f);
  doc.GetTrackEnvelope(1, 4)->InsertPoint(500, 0.9f);
}

std::vector<EnvelopePoint> Points(TestDocument& doc, LONG track, LONG envelope) {
  std::vector<EnvelopePoint> points;
  ReadEnvelopePoints(doc.GetTrackEnvelope(track, envelope), points);
  return points;
}

const CommandRow kRows[] = {
    {"insertenvelopepoint", WithPoints,
     [](TestDocument& doc) { return Make<InsertEnvelopePointCommand>("Envelope", &doc, 0, 0, 1500, 0.5f); },
     288,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 264));
       EXPECT_EQ(I64(r, 264), 1500);
       EXPECT_EQ(F32(r, 272), 0.5f);
       EXPECT_TRUE(Zero(r, 276, 280));
       EXPECT_EQ(I32(r, 280), 0);
       EXPECT_EQ(I32(r, 284), 0);
     }},
    {"deleteenvelopepoint", WithPoints,
     [](TestDocument& doc) { return Make<DeleteEnvelopePointCommand>("Envelope", &doc, 1, 4, 500); }, 280,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 500);
       EXPECT_EQ(I32(r, 272), 1);
       EXPECT_EQ(I32(r, 276), 4);
     }},
    {"moveenvelopepoint", WithPoints,
     [](TestDocument& doc) { return Make<MoveEnvelopePointCommand>("Envelope", &doc, 0, 0, 2000, 2500, 0.1f); }, 258,
     nullptr},
    {"insertenveloperange", WithPoints,
     [](TestDocument& doc) { return Make<InsertEnvelopeRangeCommand>(nullptr, &doc, 0, 1000, 500); }, 288,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 1000);
       EXPECT_EQ(I64(r, 272), 1500);
       EXPECT_EQ(I32(r, 280), 0);
       EXPECT_TRUE(Zero(r, 284, 288));
     }},
    {"deleteenveloperange", WithPoints,
     // From 2050 back to 50: both level points lie inside, the one at 2000 just inside the end.
     [](TestDocument& doc) { return Make<DeleteEnvelopeRangeCommand>(nullptr, &doc, 0, 2050, -2000); }, 288,
     [](const std::vector<BYTE>& r) {
       EXPECT_EQ(I64(r, 264), 50);
       EXPECT_EQ(I64(r, 272), 2050);
     }},
    {"deleteclearenvelope", WithPoints,
     [](TestDocument& doc) { return Make<DeleteClearEnvelopeCommand>("Envelope", &doc, 0, 0); }, 268,
     [](const std::vector<BYTE>& r) {
       EXPECT_TRUE(Zero(r, 258, 260));
       EXPECT_EQ(I32(r, 260), 0);
       EXPECT_EQ(I32(r, 264), 0);
     }},
};

class EnvelopeCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestCommands();
    Shared();
  }
};

TEST_F(EnvelopeCommands, PerformUndoRedoAndReplayGiveExactStates) {
  for (const CommandRow& row : kRows) RunCommandRow(row);
}

TEST_F(EnvelopeCommands, ShortRecordsFailTheirLoad) {
  for (const CommandRow& row : kRows) {
    if (std::string(row.name) != "moveenvelopepoint") RunShortRecordRow(row);
  }
}

TEST_F(EnvelopeCommands, PointCases) {
  TestDocument doc;
  WithPoints(doc);
  IEditHistory* history = doc.GetHistory();

  // A point set where one lies replaces its value; Undo removes the point altogether.
  ASSERT_EQ(history->Perform(Make<InsertEnvelopePointCommand>("Envelope", &doc, 0, 0, 2000, 0.3f).Get(), 1), S_OK);
  ASSERT_EQ(Points(doc, 0, 0).size(), 2u);
  EXPECT_EQ(Points(doc, 0, 0)[1].value, 0.3f);
  ASSERT_EQ(history->Undo(), S_OK);
  ASSERT_EQ(Points(doc, 0, 0).size(), 1u);
  EXPECT_EQ(Points(doc, 0, 0)[0].position, 100);

  // Removing where no point lies removes nothing; Undo then sets a point of value 0 there.
  ComPtr<IEditCommand> nothing = Make<DeleteEnvelopePointCommand>("Envelope", &doc, 0, 0, 700);
  ASSERT_EQ(history->Perform(nothing.Get(), 1), S_OK);
  EXPECT_EQ(Points(doc, 0, 0).size(), 1u);
  ASSERT_EQ(history->Undo(), S_OK);
  const auto points = Points(doc, 0, 0);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].position, 700);
  EXPECT_EQ(points[1].value, 0.0f);

  // A move to the same position removes the point and sets the new value; Undo sets the old one.
  ASSERT_EQ(history->Perform(Make<MoveEnvelopePointCommand>("Envelope", &doc, 0, 1, 3000, 3000, 0.8f).Get(), 1), S_OK);
  ASSERT_EQ(Points(doc, 0, 1).size(), 1u);
  EXPECT_EQ(Points(doc, 0, 1)[0].value, 0.8f);
  ASSERT_EQ(history->Undo(), S_OK);
  ASSERT_EQ(Points(doc, 0, 1).size(), 1u);
  EXPECT_EQ(Points(doc, 0, 1)[0].value, -0.5f);
}

TEST_F(EnvelopeCommands, PositionsAreRelativeToTheTrackStartAtConstruction) {
  TestDocument doc;
  WithPoints(doc);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->GetTrack(1, track.ReleaseAndGetAddressOf());
  track->SetStart(1000);
  ASSERT_EQ(doc.StartJournal(), S_OK);
  ComPtr<IEditCommand> command = Make<InsertEnvelopePointCommand>("Envelope", &doc, 1, 2, 1500, 0.4f);
  EXPECT_EQ(static_cast<InsertEnvelopePointCommand*>(command.Get())->Position(), 500);
  track->SetStart(4000);  // a later move does not move the edit
  ASSERT_EQ(doc.GetHistory()->Perform(command.Get(), 1), S_OK);
  EXPECT_EQ(I64(LastRecord(doc.JournalPath()), 264), 500);
  ASSERT_EQ(Points(doc, 1, 2).size(), 1u);
  EXPECT_EQ(Points(doc, 1, 2)[0].position, 500);

  // The range commands convert both ends; deleteenveloperange also cuts to the track's span.
  ComPtr<IEditCommand> insert = Make<InsertEnvelopeRangeCommand>(nullptr, &doc, 1, 4200, 100);
  EXPECT_EQ(static_cast<InsertEnvelopeRangeCommand*>(insert.Get())->Range(), (SampleRange{200, 300}));
  ComPtr<IEditCommand> cut = Make<DeleteEnvelopeRangeCommand>(nullptr, &doc, 1, 3000, 2000);
  EXPECT_EQ(static_cast<DeleteEnvelopeRangeCommand*>(cut.Get())->Range(), (SampleRange{0, 1000}));
}

TEST_F(EnvelopeCommands, DeleteRangeCases) {
  TestDocument doc;
  WithPoints(doc);
  const DocumentState before = TakeState(doc);

  // Wholly outside the track's span (track 0 holds 0 to 5000): empty, saves nothing, changes nothing.
  ComPtr<IEditCommand> outside = Make<DeleteEnvelopeRangeCommand>(nullptr, &doc, 0, 6000, 500);
  auto* empty = static_cast<DeleteEnvelopeRangeCommand*>(outside.Get());
  EXPECT_EQ(empty->Range(), (SampleRange{0, 0}));
  ASSERT_EQ(doc.GetHistory()->Perform(outside.Get(), 1), S_OK);
  for (LONG e = 0; e < 5; ++e) EXPECT_TRUE(empty->Saved(e).empty());
  EXPECT_EQ(Difference(before, TakeState(doc)), "");

  // The points at both ends are saved; the engine keeps the end point, moved to the start, and
  // Undo brings both back with their values.
  ComPtr<IEditCommand> ends = Make<DeleteEnvelopeRangeCommand>(nullptr, &doc, 0, 100, 1900);
  auto* range = static_cast<DeleteEnvelopeRangeCommand*>(ends.Get());
  ASSERT_EQ(doc.GetHistory()->Perform(ends.Get(), 1), S_OK);
  ASSERT_EQ(range->Saved(0).size(), 2u);
  EXPECT_EQ(range->Saved(0)[1].position, 2000);
  const auto after = Points(doc, 0, 0);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].position, 100);
  EXPECT_EQ(after[0].value, 0.75f);
  EXPECT_EQ(Points(doc, 0, 1)[0].position, 1100) << "every envelope of the track loses the range";
  ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

TEST_F(EnvelopeCommands, MissingTracksAndEnvelopesGiveTrackOutOfRange) {
  TestDocument doc;
  WithPoints(doc);
  const DocumentState before = TakeState(doc);
  const ComPtr<IEditCommand> commands[] = {
      Make<InsertEnvelopePointCommand>("Envelope", &doc, 0, 5, 10, 1.0f),
      Make<InsertEnvelopePointCommand>("Envelope", &doc, 0, -1, 10, 1.0f),
      Make<DeleteEnvelopePointCommand>("Envelope", &doc, 2, 0, 10),
      Make<DeleteClearEnvelopeCommand>("Envelope", &doc, -1, 0),
      Make<InsertEnvelopeRangeCommand>(nullptr, &doc, 7, 0, 10),
      Make<DeleteEnvelopeRangeCommand>(nullptr, &doc, 2, 0, 10),
      Make<InsertEnvelopePointCommand>(),
  };
  for (const auto& command : commands) EXPECT_EQ(doc.GetHistory()->Perform(command.Get(), 1), kTrackOutOfRange);
  EXPECT_EQ(Difference(before, TakeState(doc)), "");
}

}  // namespace
